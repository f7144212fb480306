// HMAC-SHA-256 against the test cases of RFC 4231: keys shorter than, as long as and longer
// than a block, and data longer than a block.

#include "base/hmac_sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace vqrlog {
namespace {

struct HmacCase {
    const char* name;
    std::string key;
    std::string data;
    const char* mac;
};

std::string bytesOf(std::size_t count, char byte) {
    return std::string(count, byte);
}

// 0x01, 0x02 ... 0x19: the key of the fourth case.
std::string countingKey() {
    std::string key;
    for (char c = 1; c <= 0x19; ++c) key += c;
    return key;
}

class HmacSha256Rfc4231 : public ::testing::TestWithParam<HmacCase> {};

TEST_P(HmacSha256Rfc4231, GivesThePublishedMac) {
    const auto& c = GetParam();
    EXPECT_EQ(hmacSha256Hex(c.key, c.data), c.mac);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, HmacSha256Rfc4231,
    ::testing::Values(
        HmacCase{"case1", bytesOf(20, '\x0b'), "Hi There",
                 "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        HmacCase{"case2_short_key", "Jefe", "what do ya want for nothing?",
                 "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        HmacCase{"case3", bytesOf(20, '\xaa'), bytesOf(50, '\xdd'),
                 "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        HmacCase{"case4", countingKey(), bytesOf(50, '\xcd'),
                 "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        // Case 5 (a truncated MAC) checks nothing the others do not.
        HmacCase{"case6_key_longer_than_block", bytesOf(131, '\xaa'),
                 "Test Using Larger Than Block-Size Key - Hash Key First",
                 "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        HmacCase{"case7_long_key_and_data", bytesOf(131, '\xaa'),
                 "This is a test using a larger than block-size key and a larger than "
                 "block-size data. The key needs to be hashed before being used by the HMAC "
                 "algorithm.",
                 "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        HmacCase{"key_of_exactly_a_block", bytesOf(64, 'k'), "",
                 // As Python's hmac module gives it: the key used as it is, not hashed.
                 "83026a325aaee70e36cfe607536aa1054104ad1077c36134810d4ccded1ccd3b"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vqrlog
