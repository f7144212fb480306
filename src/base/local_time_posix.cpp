/*
 * localtime_r fills the caller's own std::tm, not a shared one.
 */
#include "base/local_time.h"

namespace vqrlog {

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

}  // namespace vqrlog
