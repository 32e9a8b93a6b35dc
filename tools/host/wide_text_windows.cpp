/*
 * Converts UTF-16 to UTF-8 in two passes, the first measuring and the second filling.
 */
#include "host/wide_text.h"

#include <windows.h>

namespace hushwell::host {

std::string utf8_of_wide(std::wstring_view text) {
  // WideCharToMultiByte treats a zero input length as an error.
  if (text.empty()) return {};
  const int wide_length = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), wide_length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), wide_length, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

}  // namespace hushwell::host
