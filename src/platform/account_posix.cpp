/*
 * Names the account by the effective user id, falling back to USER and then to the bare number
 * when the account database has no entry.
 */
#include <errno.h>  // program_invocation_short_name
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/account.h"

namespace vqrlog::platform {

std::string loginName() {
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return entry->pw_name;
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return std::to_string(::geteuid());
}

std::string programName() {
    return program_invocation_short_name;
}

}  // namespace vqrlog::platform
