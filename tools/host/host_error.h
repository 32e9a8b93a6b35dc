#pragma once
// A failure that ends a command: its message is the one line the user sees on stderr.

#include <stdexcept>

namespace hushwell::host {

struct host_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Wrong use of the command line: reported with the usage text and its own exit code.
struct usage_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace hushwell::host
