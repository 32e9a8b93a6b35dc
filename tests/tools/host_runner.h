#pragma once
// Runs the host program as a separate process (modules are loaded only there) and collects
// its exit code and output.

#include <map>
#include <string>
#include <vector>

namespace hushwell::host::testing_support {

struct host_run {
  int exit_code = -1;  // 128 + signal number when the host was killed by a signal
  std::string out;
  std::string err;
};

// `environment` entries are set (an empty value unsets) in the child only.
host_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment = {});

}  // namespace hushwell::host::testing_support
