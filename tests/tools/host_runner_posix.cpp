/*
 * Runs a program with fork and execv, its two output streams sent to temporary files that are read
 * back and removed once it has ended. With files, unlike pipes, the child can write much without
 * blocking while the parent waits in waitpid.
 */
#include "host_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace hushwell::host::testing_support {

namespace {

std::string slurp_and_remove(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  std::remove(path.c_str());
  return text.str();
}

int temporary_file(std::string& path) {
  path = "/tmp/hushwell-host-run-XXXXXX";
  // mkstemp fills in the X's inside path itself, which gives the caller the real name.
  return mkstemp(path.data());
}

}  // namespace

host_run run_program(const argument& program, const std::vector<argument>& arguments,
                     const std::map<std::string, std::string>& environment) {
  std::string out_path, err_path;
  const int out_fd = temporary_file(out_path);
  const int err_fd = temporary_file(err_path);
  host_run run;
  if (out_fd < 0 || err_fd < 0) return run;

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    for (const auto& [name, value] : environment) {
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and buffered output copied from
    // the parent.
    _exit(127);
  }
  close(out_fd);
  close(err_fd);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child) {
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    // A child killed by signal 11 gives 139; when fork fails, exit_code stays -1.
    if (WIFSIGNALED(status)) run.exit_code = 128 + WTERMSIG(status);
  }
  run.out = slurp_and_remove(out_path);
  run.err = slurp_and_remove(err_path);
  return run;
}

std::string current_process_id() {
  return std::to_string(getpid());
}

}  // namespace hushwell::host::testing_support
