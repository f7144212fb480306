#pragma once
// UTF-8 inside, UTF-16 at the Windows API.

#include <string>
#include <string_view>

namespace vqrlog::platform {

std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

}  // namespace vqrlog::platform
