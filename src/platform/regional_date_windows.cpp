#include <windows.h>

#include "platform/regional_date.h"
#include "platform/wide_text.h"

namespace vqrlog::platform {

DateOrder systemDateOrder() {
    // The user's own short-date picture, as the control panel sets it: a custom picture
    // counts, not only the default of the user's region.
    wchar_t picture[LOCALE_NAME_MAX_LENGTH * 2] = {};
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SSHORTDATE, picture,
                                       static_cast<int>(std::size(picture)));
    if (length <= 0) return DateOrder::MonthDayYear;  // unknown: the check then refuses
    return dateOrderOfShortDatePicture(utf8FromWide(picture));
}

}  // namespace vqrlog::platform
