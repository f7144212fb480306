/*
 * Copies argv unchanged, taking its bytes as UTF-8 already.
 */
#include "platform/arguments.h"

namespace vqrlog::platform {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace vqrlog::platform
