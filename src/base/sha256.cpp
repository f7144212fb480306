#include "base/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <new>
#include <stdexcept>

namespace vqrlog {

struct Sha256State {
    EVP_MD_CTX* context = nullptr;
};

namespace {
void start(EVP_MD_CTX* context) {
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}
}  // namespace

Sha256::Sha256() : m_state(new Sha256State{EVP_MD_CTX_new()}) {
    try {
        if (!m_state->context) throw std::bad_alloc();
        start(m_state->context);
    } catch (...) {
        EVP_MD_CTX_free(m_state->context);
        delete m_state;
        throw;
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(m_state->context);
    delete m_state;
}

void Sha256::update(const void* data, std::size_t size) {
    if (size == 0) return;
    if (EVP_DigestUpdate(m_state->context, data, size) != 1)
        throw std::runtime_error("SHA-256 failed");
    m_size += size;
}

namespace {
std::string finish(EVP_MD_CTX* context) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1)
        throw std::runtime_error("SHA-256 failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}
}  // namespace

std::string Sha256::hexDigest() {
    std::string hex = finish(m_state->context);
    start(m_state->context);
    m_size = 0;
    return hex;
}

std::string Sha256::hexDigestSoFar() const {
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> copy(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), m_state->context) != 1)
        throw std::runtime_error("SHA-256 failed");
    return finish(copy.get());
}

}  // namespace vqrlog
