/*
 * Hashes the first and last window of a log's bytes up to `end` in one forward pass, seeking only
 * when the windows leave a gap. The tail's bytes are kept beside the hashes, so resumedHash can
 * bring a checkpoint up to `end` from memory, without opening the log again. Both functions derive
 * the tail's start by the same formula, and the offsets fit only while the two agree.
 */
#include "importers/read_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vqrlog {

namespace {

// Up to `size` bytes from where `bytes` stands; fewer only at the file's end.
std::string readUpTo(LogBytes& bytes, std::uint64_t size) {
    std::string text(static_cast<std::size_t>(size), '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const std::size_t got = bytes.read(text.data() + have, text.size() - have);
        if (got == 0) break;
        have += got;
    }
    text.resize(have);
    return text;
}

std::string hashOf(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.hexDigest();
}

}  // namespace

ReadCheck readCheck(const std::string& path, const LogAccess& access, std::uint64_t end) {
    auto opened = openLog(path, access);
    if (!opened) throw FileError(fmt::format("{}: cannot open: {}", path, std::strerror(ENOENT)));
    LogBytes bytes(std::move(opened->file), path);
    ReadCheck check;
    const std::uint64_t headEnd = std::min(end, kCheckWindowBytes);
    const std::string head = readUpTo(bytes, headEnd);
    check.headSha256 = hashOf(head);
    // The inner min keeps the unsigned difference from wrapping: an end of 100000 gives 34464, one
    // of 5000 gives 0.
    const std::uint64_t tailStart = end - std::min(end, kCheckWindowBytes);
    if (tailStart < head.size()) {
        // The windows overlap: the head's bytes hold the tail's start.
        check.tail = head.substr(static_cast<std::size_t>(tailStart));
        // A short head means the file has ended, so there is nothing more to add.
        if (head.size() == headEnd) check.tail += readUpTo(bytes, end - headEnd);
    } else if (head.size() == headEnd) {
        bytes.seek(tailStart);
        check.tail = readUpTo(bytes, end - tailStart);
    }
    check.tailSha256 = hashOf(check.tail);
    return check;
}

std::unique_ptr<Sha256> resumedHash(const Sha256Checkpoint& checkpoint, const ReadCheck& check,
                                    std::uint64_t end) {
    const std::uint64_t tailStart = end - std::min(end, kCheckWindowBytes);
    // A short tail means the file ended before `end`; the bounds on the checkpoint keep the offset
    // below from wrapping or passing the tail's end.
    if (check.tail.size() != end - tailStart || checkpoint.size > end ||
        checkpoint.size < tailStart)
        return nullptr;
    auto hash = std::make_unique<Sha256>(checkpoint);
    hash->update(
        std::string_view(check.tail).substr(static_cast<std::size_t>(checkpoint.size - tailStart)));
    return hash;
}

}  // namespace vqrlog
