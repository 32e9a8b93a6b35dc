#pragma once
// The host's two commands. Both report on `out` and throw host_error on failure.

#include <ostream>

#include "host/command_line.h"

namespace hushwell::host {

// Factory, classes, buses, parameters and latency of a module.
void run_info(const info_options& options, std::ostream& out);

// Denoises (runs the plugin over) a sound file into another.
void run_process(const process_options& options, std::ostream& out);

}  // namespace hushwell::host
