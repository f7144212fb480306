#include "base/sha256.h"

// libcrypto's EVP interface keeps its state hidden, and a hash taken up again from the ledger
// needs it: the low-level SHA256_CTX shows it (h, Nl, Nh, num) and runs the same block code,
// with the processor's SHA instructions. OpenSSL 3 marks it deprecated, not gone; the warning
// is silenced for this file only.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <stdexcept>

namespace vqrlog {

struct Sha256State {
    SHA256_CTX context;
};

namespace {

void start(SHA256_CTX& context) {
    if (SHA256_Init(&context) != 1) throw std::runtime_error("SHA-256 is not available");
}

std::string hexOf(SHA256_CTX& context) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    if (SHA256_Final(digest, &context) != 1) throw std::runtime_error("SHA-256 failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * SHA256_DIGEST_LENGTH);
    for (const unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xF];
    }
    return hex;
}

}  // namespace

Sha256::Sha256() : m_state(new Sha256State) {
    try {
        start(m_state->context);
    } catch (...) {
        delete m_state;
        throw;
    }
}

Sha256::Sha256(const Sha256Checkpoint& checkpoint) : Sha256() {
    for (std::size_t i = 0; i < checkpoint.words.size(); ++i)
        m_state->context.h[i] = checkpoint.words[i];
    const std::uint64_t bits = checkpoint.size * 8;
    m_state->context.Nl = static_cast<SHA_LONG>(bits & 0xFFFFFFFFu);
    m_state->context.Nh = static_cast<SHA_LONG>(bits >> 32);
    m_state->context.num = 0;
    m_size = checkpoint.size;
}

Sha256::~Sha256() {
    delete m_state;
}

void Sha256::update(const void* data, std::size_t size) {
    if (size == 0) return;
    if (SHA256_Update(&m_state->context, data, size) != 1)
        throw std::runtime_error("SHA-256 failed");
    m_size += size;
}

std::string Sha256::hexDigest() {
    std::string hex = hexOf(m_state->context);
    start(m_state->context);
    m_size = 0;
    return hex;
}

std::string Sha256::hexDigestSoFar() const {
    SHA256_CTX copy = m_state->context;
    return hexOf(copy);
}

Sha256Checkpoint Sha256::checkpoint() const {
    // h holds the state after every whole block given; num bytes wait for the next one.
    Sha256Checkpoint checkpoint;
    for (std::size_t i = 0; i < checkpoint.words.size(); ++i)
        checkpoint.words[i] = m_state->context.h[i];
    checkpoint.size = m_size - m_state->context.num;
    return checkpoint;
}

}  // namespace vqrlog
