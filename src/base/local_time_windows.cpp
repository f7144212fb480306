/*
 * localtime_s takes the result first, unlike the POSIX localtime_r.
 */
#include <time.h>

#include "base/local_time.h"

namespace vqrlog {

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

}  // namespace vqrlog
