// SHA-256 through Windows' own CNG (bcrypt.dll): Debian has no libcrypto for Windows.

#include <bcrypt.h>  // after windows.h, which it needs
#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "base/sha256.h"

namespace vqrlog {

// The provider handle stays open as long as the object lives, while the hash handle is replaced
// after each hexDigest().
struct Sha256State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {
void check(NTSTATUS status) {
    if (!BCRYPT_SUCCESS(status)) throw std::runtime_error("SHA-256 failed");
}
void start(Sha256State* context) {
    check(BCryptCreateHash(context->algorithm, &context->hash, nullptr, 0, nullptr, 0, 0));
}
}  // namespace

// A constructor that throws runs no destructor, so each failure path frees by hand what was
// acquired up to that point.
Sha256::Sha256() : m_state(new Sha256State) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&m_state->algorithm, BCRYPT_SHA256_ALGORITHM,
                                                    nullptr, 0))) {
        delete m_state;
        throw std::runtime_error("SHA-256 is not available");
    }
    try {
        start(m_state);
    } catch (...) {
        BCryptCloseAlgorithmProvider(m_state->algorithm, 0);
        delete m_state;
        throw;
    }
}

Sha256::~Sha256() {
    // The handle is null when hexDigest() destroyed the old hash and could not create the next
    // one.
    if (m_state->hash) BCryptDestroyHash(m_state->hash);
    BCryptCloseAlgorithmProvider(m_state->algorithm, 0);
    delete m_state;
}

void Sha256::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    m_size += size;
    while (size > 0) {  // CNG takes at most a ULONG's worth at a time
        // 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB.
        const auto piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        // CNG's parameter is not const, though the data is only read.
        check(BCryptHashData(m_state->hash, const_cast<PUCHAR>(bytes), piece, 0));
        bytes += piece;
        size -= piece;
    }
}

namespace {
std::string hexOf(const unsigned char (&digest)[32]) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (const unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xF];
    }
    return hex;
}
}  // namespace

std::string Sha256::hexDigest() {
    unsigned char digest[32] = {};
    check(BCryptFinishHash(m_state->hash, digest, sizeof digest, 0));
    BCryptDestroyHash(m_state->hash);
    // Cleared before start(), which may throw: the destructor would otherwise destroy the same
    // handle again.
    m_state->hash = nullptr;
    start(m_state);
    m_size = 0;
    return hexOf(digest);
}

std::string Sha256::hexDigestSoFar() const {
    BCRYPT_HASH_HANDLE copy = nullptr;
    // Finishing a hash ends it, so a duplicate is finished and the running one can take more
    // bytes.
    check(BCryptDuplicateHash(m_state->hash, &copy, nullptr, 0, 0));
    unsigned char digest[32] = {};
    const NTSTATUS status = BCryptFinishHash(copy, digest, sizeof digest, 0);
    // The duplicate is released before the status is checked, so that a failure does not leak it.
    BCryptDestroyHash(copy);
    check(status);
    return hexOf(digest);
}

}  // namespace vqrlog
