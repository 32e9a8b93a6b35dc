#pragma once
// Runs the host program as a separate process (modules are loaded only there) and collects
// its exit code and output. One implementation per platform: host_runner_posix.cpp (fork,
// exec) and host_runner_windows.cpp (CreateProcessW).

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace hushwell::host::testing_support {

struct host_run {
  int exit_code = -1;  // 128 + signal number when the host was killed by a signal
  std::string out;
  std::string err;
};

// One command-line argument as UTF-8 text. Words and paths convert implicitly, so that a test
// lists them alike; a path converts whole on every platform (Windows paths are UTF-16).
struct argument : std::string {
  argument(const char* text) : std::string(text) {}
  argument(std::string text) : std::string(std::move(text)) {}
  argument(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    assign(text.begin(), text.end());
  }
};

inline void PrintTo(const argument& word, std::ostream* out) {
  *out << '"' << static_cast<const std::string&>(word) << '"';
}

// `program` and `arguments` in UTF-8. `environment` entries are set (an empty value unsets) in
// the child only.
host_run run_program(const argument& program, const std::vector<argument>& arguments,
                     const std::map<std::string, std::string>& environment = {});

// How libsndfile words a file that does not exist (the C library's text on Linux, the system's
// on Windows).
#if defined(_WIN32)
inline constexpr const char* missing_file_reason = "File not found";
#else
inline constexpr const char* missing_file_reason = "No such file";
#endif

// This process's id as text, for names of scratch folders that parallel test runs keep apart.
std::string current_process_id();

}  // namespace hushwell::host::testing_support
