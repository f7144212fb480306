#pragma once
// SHA-256 of a stream of bytes given piece by piece, so that a file's hash comes with reading
// it once. Backed by libcrypto, which uses the processor's SHA instructions where there are
// any: every byte of every log passes through here, so its speed is part of the import's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vqrlog {

// The hash's state in the system's library, defined by each implementation: libcrypto's
// context on Linux, CNG's handles on Windows.
struct Sha256State;

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // The 64 lower-case hex digits of the bytes given so far; starts over afterwards.
    std::string hexDigest();
    // The same, going on afterwards: more bytes extend the same stream.
    std::string hexDigestSoFar() const;
    // The bytes given since the start.
    std::uint64_t size() const { return m_size; }

  private:
    Sha256State* m_state;      // owned
    std::uint64_t m_size = 0;  // bytes given since the start
};

}  // namespace vqrlog
