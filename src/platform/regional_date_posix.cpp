/*
 * setlocale must come first: nl_langinfo reads the program's current locale, not the environment.
 */
#include <langinfo.h>

#include <clocale>

#include "platform/regional_date.h"

namespace vqrlog::platform {

DateOrder systemDateOrder() {
    std::setlocale(LC_TIME, "");
    return dateOrderOfDateFormat(nl_langinfo(D_FMT));
}

}  // namespace vqrlog::platform
