#pragma once
// The whole program once the platform's entry point (main_linux.cpp, main_windows.cpp) has the
// command line as UTF-8 text: runs the command and answers the exit code.

#include <string>
#include <vector>

namespace hushwell::host {

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

// `arguments` without the program's own name.
int run_host(const std::vector<std::string>& arguments);

}  // namespace hushwell::host
