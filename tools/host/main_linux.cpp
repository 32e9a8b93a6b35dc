// Linux entry point: the command line's bytes are taken as UTF-8, so any file name passes.

#include <string>
#include <vector>

#include "host/host_main.h"

int main(int argc, char** argv) {
  return hushwell::host::run_host(std::vector<std::string>(argv + 1, argv + argc));
}
