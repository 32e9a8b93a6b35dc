#include "diagnostic_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <vector>

namespace hushwell {

void log_message(const char* format, ...) {
  std::vector<char> text(0xFFFF, '\0');

  std::va_list arguments;
  va_start(arguments, format);
  std::va_list measuring_arguments;
  va_copy(measuring_arguments, arguments);
  // A measuring failure counts as length -1, which leaves no room for any text.
  const int length = std::max(std::vsnprintf(nullptr, 0, format, measuring_arguments), -1);
  va_end(measuring_arguments);
  text.resize(static_cast<std::size_t>(length + 1));
  if (!text.empty()) std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);

  std::cerr << "[Murmex] " << (text.empty() ? "" : text.data()) << std::endl;
}

}  // namespace hushwell
