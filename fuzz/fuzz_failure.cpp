/*
 * Sends a fixed prefix, the printf-style message and a newline to standard error, then aborts, so
 * callers need no error path.
 */
#include "fuzz_failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace hushwell::fuzz {

void fuzz_failure(const char* format, ...) {
  std::fputs("fuzz invariant broken: ", stderr);
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace hushwell::fuzz
