#pragma once
// HMAC-SHA-256 (RFC 2104) on the project's SHA-256, for keyed pseudonyms: without the key
// nobody can tell which name a pseudonym stands for, not even by hashing a list of likely
// names, which a plain hash would allow.

#include <string>
#include <string_view>

namespace vqrlog {

// The 64 lower-case hex digits of HMAC-SHA-256 of `message` under `key` (any length; a key
// longer than a block is hashed first, as the construction says).
std::string hmacSha256Hex(std::string_view key, std::string_view message);

}  // namespace vqrlog
