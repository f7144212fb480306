#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace vqrlog {
namespace {

struct Vector {
    const char* name;
    std::string message;
    const char* digest;
};

class Sha256Vectors : public ::testing::TestWithParam<Vector> {};

// The published test vectors, each given whole and given in pieces of odd sizes that straddle
// the 64-byte blocks: the importer gives its read buffer, whatever its fill.
TEST_P(Sha256Vectors, GivesThePublishedDigest) {
    const Vector& v = GetParam();
    Sha256 whole;
    whole.update(v.message);
    EXPECT_EQ(whole.size(), v.message.size());
    EXPECT_EQ(whole.hexDigest(), v.digest);

    Sha256 pieces;
    for (std::size_t pos = 0, step = 1; pos < v.message.size(); pos += step, step = step * 3 + 7)
        pieces.update(std::string_view(v.message).substr(pos, step));
    EXPECT_EQ(pieces.hexDigest(), v.digest);
    EXPECT_EQ(pieces.size(), 0u);  // started over
    EXPECT_EQ(pieces.hexDigest(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Put down after any number of bytes and taken up from the checkpoint, through its text as
// the ledger keeps it, with the bytes behind the checkpoint given again: the same digest as
// hashing in one go, whether the stop lies on a block boundary or not.
TEST_P(Sha256Vectors, TakenUpAtACheckpointGivesTheSameDigest) {
    const Vector& v = GetParam();
    for (const std::size_t stop : {std::size_t{0}, std::size_t{3}, std::size_t{64}, std::size_t{65},
                                   std::size_t{127}, v.message.size()}) {
        if (stop > v.message.size()) continue;
        SCOPED_TRACE(stop);
        Sha256 first;
        first.update(std::string_view(v.message).substr(0, stop));
        const Sha256Checkpoint checkpoint = first.checkpoint();
        EXPECT_EQ(checkpoint.size, stop / 64 * 64);
        const auto text = toText(checkpoint);
        ASSERT_EQ(checkpointFromText(text), checkpoint) << text;
        Sha256 resumed(*checkpointFromText(text));
        EXPECT_EQ(resumed.size(), checkpoint.size);
        resumed.update(std::string_view(v.message).substr(checkpoint.size));
        EXPECT_EQ(resumed.hexDigestSoFar(), v.digest);
        EXPECT_EQ(resumed.hexDigest(), v.digest);
    }
}

TEST(Sha256Checkpoint, TextThatIsNoCheckpointIsRefused) {
    const std::string words(64, 'a');
    for (const std::string& text :
         {std::string(), words, words + ":", words + ":65", words + ":x", words + ":64 ",
          std::string(63, 'a') + "g:64", std::string(64, 'z') + ":64"})
        EXPECT_FALSE(checkpointFromText(text)) << text;
    EXPECT_TRUE(checkpointFromText(words + ":128"));
}

INSTANTIATE_TEST_SUITE_P(
    Published, Sha256Vectors,
    ::testing::Values(
        Vector{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Vector{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Vector{"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Vector{"million_a", std::string(1000000, 'a'),
               "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    testing::CaseName());

}  // namespace
}  // namespace vqrlog
