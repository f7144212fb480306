#pragma once
// Pseudonyms for the names of users and client hosts: HMAC-SHA-256 of the name under a secret
// key kept in a file. The same name under the same key gives the same pseudonym in every month
// and on every page, so a pseudonym can be followed through the months; without the key it
// cannot be traced back, not even by trying every login of a company.

#include <string>
#include <string_view>

#include "base/result.h"

namespace vqrlog::report {

// Fewer bytes make a key that can be guessed; the package writes 32.
inline constexpr std::size_t kLeastKeyBytes = 16;
// Anything larger is no key file but a file named by mistake.
inline constexpr std::size_t kMostKeyBytes = 4096;
// Hex digits of the MAC a pseudonym keeps: 64 bits, so that two of a company's names share one
// with a chance far below one in a billion.
inline constexpr std::size_t kPseudonymDigits = 16;

class Pseudonyms {
  public:
    explicit Pseudonyms(std::string key) : m_key(std::move(key)) {}

    // The name's pseudonym: "p-" and kPseudonymDigits lower-case hex digits, which are a file
    // stem as they are (page_names.h). The empty name stays empty: it stands for rows without
    // a name, which have none to hide.
    std::string of(std::string_view name) const;

  private:
    std::string m_key;  // the key file's bytes, as they are
};

// The key in `file`, its bytes taken as they are (a final line end too). A missing, unreadable,
// empty, too short or too large file is refused with the reason, in German.
Result<Pseudonyms> readPseudonymKey(const std::string& file);

}  // namespace vqrlog::report
