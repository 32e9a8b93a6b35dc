#pragma once
// The C interface of hushwell_libsamplerate_engine: the channel engine built once more on
// libsamplerate's best converter, in a module of its own so that its classes, named as the
// engine's, stay inside it. The benchmark loads it beside the engine to compare the two.

#include <cstdint>

extern "C" {

// Binds `runtime_library` (a dlopen handle) as the module's runtime, its folder as the sdk
// directory. False when a function is missing.
using hushwell_libsamplerate_engine_bind_fn = bool (*)(void* runtime_library,
                                                       const char* runtime_file);
// An engine set up for the rate and block, or null when construction or setup fails.
using hushwell_libsamplerate_engine_create_fn = void* (*)(std::uint32_t rate_hz,
                                                          std::uint32_t max_block);
using hushwell_libsamplerate_engine_process_fn = bool (*)(void* engine, std::uint32_t samples,
                                                          const float* input, float* output);
using hushwell_libsamplerate_engine_destroy_fn = void (*)(void* engine);
}
