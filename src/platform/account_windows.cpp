/*
 * Asks Windows for the account and the executable's path, with the environment or a fixed text
 * when a call fails.
 */
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "platform/account.h"
#include "platform/paths.h"
#include "platform/wide_text.h"

namespace vqrlog::platform {

std::string loginName() {
    wchar_t name[256 + 1] = {};  // UNLEN + 1
    DWORD size = static_cast<DWORD>(std::size(name));
    // On success the size counts the terminating null, so 1 would be an empty name.
    if (GetUserNameW(name, &size) && size > 1) return utf8FromWide(name);
    if (const char* user = std::getenv("USERNAME"); user && *user) return user;
    return "?";
}

std::string programName() {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0) return "vqrlog";
    return utf8FromPath(std::filesystem::path(std::wstring(path, length)).stem());
}

}  // namespace vqrlog::platform
