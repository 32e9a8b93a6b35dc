#pragma once
// Runs the host program as a separate process (modules are loaded only there) and collects
// its exit code and output. One implementation per platform: host_runner_posix.cpp (fork,
// exec) and host_runner_windows.cpp (CreateProcessW).

#include <map>
#include <string>
#include <vector>

namespace hushwell::host::testing_support {

struct host_run {
  int exit_code = -1;  // 128 + signal number when the host was killed by a signal
  std::string out;
  std::string err;
};

// `program` and `arguments` in UTF-8. `environment` entries are set (an empty value unsets) in
// the child only.
host_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment = {});

// This process's id as text, for names of scratch folders that parallel test runs keep apart.
std::string current_process_id();

}  // namespace hushwell::host::testing_support
