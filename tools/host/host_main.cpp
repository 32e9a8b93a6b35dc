// hushwell-host: a command-line VST 3 host that shows a module's classes and runs its audio
// effect over sound files.

#include "host/host_main.h"

#include <exception>
#include <iostream>
#include <type_traits>
#include <variant>

#include "host/command_line.h"
#include "host/commands.h"
#include "host/host_error.h"

namespace hushwell::host {

namespace {

// The type held in the variant selects the command; a type that is neither options struct prints
// the usage text.
int run(const host_command& command) {
  return std::visit(
      [](const auto& options) {
        using options_type = std::decay_t<decltype(options)>;
        // The test has to be constexpr: the lambda is instantiated for each alternative, and a
        // call with the wrong options type would not compile.
        if constexpr (std::is_same_v<options_type, info_options>)
          run_info(options, std::cout);
        else if constexpr (std::is_same_v<options_type, process_options>)
          run_process(options, std::cout);
        else
          std::cout << usage_text;
        return exit_success;
      },
      command);
}

}  // namespace

// Parsing happens inside the try so that its errors are reported too. usage_error derives from
// std::exception, so its handler must come first or misuse would exit with 1 instead of 2.
int run_host(const std::vector<std::string>& arguments) {
  try {
    return run(parse_command_line(arguments));
  } catch (const usage_error& error) {
    std::cerr << "hushwell-host: " << error.what() << " (see hushwell-host --help)\n";
    return exit_usage;
  } catch (const std::exception& error) {
    std::cerr << "hushwell-host: " << error.what() << "\n";
    return exit_failure;
  }
}

}  // namespace hushwell::host
