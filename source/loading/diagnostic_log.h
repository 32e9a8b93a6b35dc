#pragma once
// The module's diagnostic log: one line per message on standard error.

namespace hushwell {

// Writes "[Murmex] ", the printf-formatted message (never cut), a line feed and a flush.
// A message that cannot be formatted leaves the prefix alone on its line.
void log_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace hushwell
