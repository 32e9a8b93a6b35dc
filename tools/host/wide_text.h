#pragma once
// Windows' UTF-16 text (command line, system messages) as UTF-8 for the rest of the host
// (wide_text_windows.cpp).

#include <string>
#include <string_view>

namespace hushwell::host {

std::string utf8_of_wide(std::wstring_view text);

}  // namespace hushwell::host
