/*
 * Computes the keyed hash in two passes: the inner one takes the padded key and the message, the
 * outer one the padded key and the inner digest. Both pads come from the same key block.
 */
#include "base/hmac_sha256.h"

#include <array>
#include <cstddef>

#include "base/sha256.h"

namespace vqrlog {

namespace {

constexpr std::size_t kBlockBytes = 64;

int hexValue(char digit) {
    // Understands lower-case digits only, as 'a' is the base for letters.
    return digit <= '9' ? digit - '0' : digit - 'a' + 10;
}

// The raw bytes of a digest given as hex digits: the outer hash takes the inner one's bytes.
std::string digestBytes(Sha256& hash) {
    const std::string hex = hash.hexDigest();
    std::string bytes(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]));
    return bytes;
}

}  // namespace

std::string hmacSha256Hex(std::string_view key, std::string_view message) {
    // Zero-filled, so a key shorter than the block is padded with zeros.
    std::array<char, kBlockBytes> block{};
    std::string hashedKey;
    if (key.size() > kBlockBytes) {
        Sha256 keyHash;
        keyHash.update(key);
        // `key` is only a view, so the digest is kept in hashedKey, which outlives this block.
        hashedKey = digestBytes(keyHash);
        key = hashedKey;
    }
    for (std::size_t i = 0; i < key.size(); ++i) block[i] = key[i];

    std::array<char, kBlockBytes> pad{};
    for (std::size_t i = 0; i < kBlockBytes; ++i) pad[i] = static_cast<char>(block[i] ^ 0x36);
    Sha256 inner;
    inner.update(pad.data(), pad.size());
    inner.update(message);
    const std::string innerDigest = digestBytes(inner);

    // Starts again from `block`, not from `pad`, which still holds the inner key.
    for (std::size_t i = 0; i < kBlockBytes; ++i) pad[i] = static_cast<char>(block[i] ^ 0x5c);
    Sha256 outer;
    outer.update(pad.data(), pad.size());
    outer.update(innerDigest);
    return outer.hexDigest();
}

}  // namespace vqrlog
