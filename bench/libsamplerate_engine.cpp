// hushwell_libsamplerate_engine's exports: see libsamplerate_engine.h.

#include "libsamplerate_engine.h"

#include <filesystem>
#include <stdexcept>

#include "denoiser_channel.h"
#include "loading/bound_runtime.h"
#include "loading/module_paths.h"
#include "runtime_functions.h"

using hushwell::denoiser_channel;

// C linkage keeps the names unmangled, so they can be looked up by their plain spelling.
#define HUSHWELL_EXPORT extern "C" __attribute__((visibility("default")))

// Call this before creating engines, which take their effect source from the bound runtime. A
// failed binding returns before the sdk directory is changed.
HUSHWELL_EXPORT bool hushwell_libsamplerate_engine_bind(void* runtime_library,
                                                        const char* runtime_file) {
  if (!hushwell::bind_runtime_functions(runtime_library)) return false;
  hushwell::set_sdk_directory(std::filesystem::path(runtime_file).parent_path());
  return true;
}

// The caller owns the returned engine and gives it back through
// hushwell_libsamplerate_engine_destroy.
HUSHWELL_EXPORT void* hushwell_libsamplerate_engine_create(std::uint32_t rate_hz,
                                                           std::uint32_t max_block) {
  // Standard exceptions stop here and become null instead of crossing the C interface.
  try {
    auto* engine = new denoiser_channel(hushwell::bound_effect_source());
    if (engine->setup(rate_hz, max_block)) return engine;
    delete engine;
  } catch (const std::exception&) {
  }
  return nullptr;
}

// `engine` must be a live pointer from the create function; the cast checks nothing.
HUSHWELL_EXPORT bool hushwell_libsamplerate_engine_process(void* engine, std::uint32_t samples,
                                                           const float* input, float* output) {
  return static_cast<denoiser_channel*>(engine)->process(samples, input, output);
}

HUSHWELL_EXPORT void hushwell_libsamplerate_engine_destroy(void* engine) {
  delete static_cast<denoiser_channel*>(engine);
}
