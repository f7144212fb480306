/*
 * Microsoft's localtime_s takes the result first and fills the caller's struct.
 */
#include <time.h>

#include "platform/local_time.h"

namespace vqrlog::platform {

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

}  // namespace vqrlog::platform
