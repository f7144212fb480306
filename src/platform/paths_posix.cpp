#include "platform/paths.h"

namespace vqrlog::platform {

char folderSeparator() {
    return '/';
}

bool isFolderSeparator(char c) {
    return c == '/';
}

}  // namespace vqrlog::platform
