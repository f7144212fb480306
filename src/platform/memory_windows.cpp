#include "platform/memory.h"

namespace vqrlog::platform {

// The Windows heap keeps freed blocks for reuse by itself.
void keepFreedMemoryForReuse() {}

}  // namespace vqrlog::platform
