// Windows entry point: wmain (linked with -municode) gets the command line as UTF-16, which the
// ANSI main would lose for names outside the code page; the host takes it as UTF-8.

#include <string>
#include <vector>

#include "host/host_main.h"
#include "host/wide_text.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int index = 1; index < argc; ++index)
    arguments.push_back(hushwell::host::utf8_of_wide(argv[index]));
  return hushwell::host::run_host(arguments);
}
