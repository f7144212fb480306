// The import's buffers, a MiB or more each and freed after every log file, must be reused from
// the heap, not mapped afresh (and zeroed by the system) for the next file.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>

namespace vqrlog::platform {
namespace {

TEST(KeepFreedMemoryForReuse, AMiBBlockComesFromTheHeap) {
    keepFreedMemoryForReuse();
    const auto mappedBefore = mallinfo2().hblks;
    void* block = std::malloc(std::size_t{4} << 20);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore) << "the block got a mapping of its own";
    std::free(block);
}

}  // namespace
}  // namespace vqrlog::platform
#endif
