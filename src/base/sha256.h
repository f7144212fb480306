#pragma once
// SHA-256 of a stream of bytes given piece by piece, so that a file's hash comes with reading
// it once. Backed by libcrypto, which uses the processor's SHA instructions where there are
// any: every byte of every log passes through here, so its speed is part of the import's.
//
// A hash can be put down and taken up again: its running state after a whole number of
// 64-byte blocks (a checkpoint) is eight words and a byte count, which the import ledger
// keeps, so that an update hashes only the bytes a log gained.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vqrlog {

// The hash's state in the system's library, defined by each implementation: libcrypto's
// context on Linux, a portable one on Windows.
struct Sha256State;

// The running state of a hash after `size` bytes, `size` a multiple of 64.
struct Sha256Checkpoint {
    std::array<std::uint32_t, 8> words{};
    std::uint64_t size = 0;

    bool operator==(const Sha256Checkpoint&) const = default;
};

// "<64 hex digits of the words>:<size>", as the ledger keeps it; and back (none when `text`
// is not one).
std::string toText(const Sha256Checkpoint& checkpoint);
std::optional<Sha256Checkpoint> checkpointFromText(std::string_view text);

class Sha256 {
  public:
    Sha256();
    // Goes on from `checkpoint`: bytes given now follow its `size` bytes.
    explicit Sha256(const Sha256Checkpoint& checkpoint);
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // The 64 lower-case hex digits of the bytes given so far; starts over afterwards.
    std::string hexDigest();
    // The same, going on afterwards: more bytes extend the same stream.
    std::string hexDigestSoFar() const;
    // The state at the last block boundary at or before size(): taking it up again needs the
    // bytes from there to size() once more (fewer than 64).
    Sha256Checkpoint checkpoint() const;
    // The bytes given since the start.
    std::uint64_t size() const { return m_size; }

  private:
    Sha256State* m_state;      // owned
    std::uint64_t m_size = 0;  // bytes given since the start
};

}  // namespace vqrlog
