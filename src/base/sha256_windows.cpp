// SHA-256 through Windows' own CNG (bcrypt.dll): Debian has no libcrypto for Windows.

#include <windows.h>

#include <bcrypt.h>  // after windows.h, which it needs

#include <algorithm>
#include <stdexcept>

#include "base/sha256.h"

// The header names the hash's state by libcrypto's type, which this build does not link: the
// name is free here and holds CNG's handles instead.
struct evp_md_ctx_st {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace vqrlog {

namespace {
void check(NTSTATUS status) {
    if (!BCRYPT_SUCCESS(status)) throw std::runtime_error("SHA-256 failed");
}
void start(evp_md_ctx_st* context) {
    check(BCryptCreateHash(context->algorithm, &context->hash, nullptr, 0, nullptr, 0, 0));
}
}  // namespace

Sha256::Sha256() : m_context(new evp_md_ctx_st) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&m_context->algorithm, BCRYPT_SHA256_ALGORITHM,
                                                    nullptr, 0))) {
        delete m_context;
        throw std::runtime_error("SHA-256 is not available");
    }
    try {
        start(m_context);
    } catch (...) {
        BCryptCloseAlgorithmProvider(m_context->algorithm, 0);
        delete m_context;
        throw;
    }
}

Sha256::~Sha256() {
    if (m_context->hash) BCryptDestroyHash(m_context->hash);
    BCryptCloseAlgorithmProvider(m_context->algorithm, 0);
    delete m_context;
}

void Sha256::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    m_size += size;
    while (size > 0) {  // CNG takes at most a ULONG's worth at a time
        const auto piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        check(BCryptHashData(m_context->hash, const_cast<PUCHAR>(bytes), piece, 0));
        bytes += piece;
        size -= piece;
    }
}

std::string Sha256::hexDigest() {
    unsigned char digest[32] = {};
    check(BCryptFinishHash(m_context->hash, digest, sizeof digest, 0));
    BCryptDestroyHash(m_context->hash);
    m_context->hash = nullptr;
    start(m_context);
    m_size = 0;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (const unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xF];
    }
    return hex;
}

}  // namespace vqrlog
