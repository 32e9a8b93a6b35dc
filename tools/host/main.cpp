// hushwell-host: a command-line VST 3 host that shows a module's classes and runs its audio
// effect over sound files.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "host/command_line.h"
#include "host/commands.h"
#include "host/host_error.h"

namespace {

// Failure and misuse have different codes so that a calling script can tell them apart; success is
// the 0 returned by run.
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// Dispatches on the variant's current type. A command that fails throws, so any normal return
// means success, including that of the usage text.
int run(const hushwell::host::host_command& command) {
  return std::visit(
      [](const auto& options) {
        using options_type = std::decay_t<decltype(options)>;
        // Resolved at compile time, since each instantiation may contain only the call that
        // accepts its options type.
        if constexpr (std::is_same_v<options_type, hushwell::host::info_options>)
          hushwell::host::run_info(options, std::cout);
        else if constexpr (std::is_same_v<options_type, hushwell::host::process_options>)
          hushwell::host::run_process(options, std::cout);
        else
          std::cout << hushwell::host::usage_text;
        return 0;
      },
      command);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // argv + 1 leaves out the program's name.
    return run(hushwell::host::parse_command_line(std::vector<std::string>(argv + 1, argv + argc)));
  } catch (const hushwell::host::usage_error& error) {
    // Caught ahead of its base std::exception, which would otherwise take it and return the wrong
    // code.
    std::cerr << "hushwell-host: " << error.what() << " (see hushwell-host --help)\n";
    return exit_usage;
  } catch (const std::exception& error) {
    std::cerr << "hushwell-host: " << error.what() << "\n";
    return exit_failure;
  }
}
