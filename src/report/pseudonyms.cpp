/*
 * Turns names into keyed pseudonyms and loads the key they depend on. readPseudonymKey checks the
 * file step by step and builds a Pseudonyms only from a key within both size limits; of() then
 * hashes each name with it. The constructor checks no length itself.
 */
#include "report/pseudonyms.h"

#include <fmt/format.h>

#include "base/hmac_sha256.h"
#include "base/text.h"
#include "platform/small_file.h"

namespace vqrlog::report {

std::string Pseudonyms::of(std::string_view name) const {
    if (name.empty()) return {};
    return "p-" + hmacSha256Hex(m_key, name).substr(0, kPseudonymDigits);
}

Result<Pseudonyms> readPseudonymKey(const std::string& file) {
    const std::string shown = pathAsText(file);
    // Caught before the read, so that the message points to the setting rather than to an
    // unreadable file.
    if (file.empty())
        return fail(
            "ERROR: Pseudonyme sind eingeschaltet, aber keine Schlüsseldatei angegeben "
            "(PseudonymKey in der Einstellungsdatei oder --pseudonym-key); es wurde kein Bericht "
            "geschrieben.");
    auto key = platform::readSmallFile(file, kMostKeyBytes);
    if (!key) {
        using Cause = platform::SmallFileRefusal::Cause;
        // The last case of the chain below passes on the reader's own reason.
        const auto& refusal = key.error();
        const std::string why = refusal.cause == Cause::missing ? "es gibt sie nicht"
                                : refusal.cause == Cause::notRegular
                                    ? "sie ist keine gewöhnliche Datei"
                                : refusal.cause == Cause::tooLarge
                                    ? fmt::format("sie ist grösser als {} Bytes", kMostKeyBytes)
                                    : refusal.reason;
        return fail(fmt::format(
            "ERROR: Die Schlüsseldatei der Pseudonyme {} kann nicht gelesen werden: {}; es wurde "
            "kein Bericht geschrieben.",
            shown, why));
    }
    // Counts bytes, a final line end included: 15 characters and a newline make 16 and pass, while
    // an empty file has 0 and stops here.
    if (key->size() < kLeastKeyBytes)
        return fail(fmt::format(
            "ERROR: Die Schlüsseldatei der Pseudonyme {} hält {} Bytes, zu wenige für einen "
            "geheimen Schlüssel (mindestens {}); es wurde kein Bericht geschrieben.",
            shown, key->size(), kLeastKeyBytes));
    return Pseudonyms(std::move(*key));
}

}  // namespace vqrlog::report
