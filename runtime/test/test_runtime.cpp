// The test runtime's C interface: the seven NvAFX_* functions over identity_effect, and the
// controls that tests use to shape and observe them.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "hushwell_runtime_status.h"
#include "hushwell_test_runtime.h"
#include "identity_effect.h"
#include "nvafx_abi.h"

namespace {

using hushwell::test_runtime::effect_settings;
using hushwell::test_runtime::failing_call;
using hushwell::test_runtime::identity_effect;

// The one rate NvAFX_SetU32 accepts.
constexpr std::uint32_t model_sample_rate_hz = 48000;

// Written by configure and NvAFX_SetString, read by NvAFX_CreateEffect, possibly on several
// test threads; none of these calls is on a real-time path, so a mutex is fine.
std::mutex state_mutex;
std::optional<effect_settings> configured_settings;  // empty until the first configure
std::string last_model_path;

// These two counters are changed without the mutex, hence atomic. configure resets run_calls but
// not live_effects, so an effect left over from before it still shows.
std::atomic<int> live_effects{0};
std::atomic<unsigned> run_calls{0};

// Ends the process, so a test with bad settings stops at once and does not go on with others.
[[noreturn]] void refuse_settings(const std::string& error) {
  std::fprintf(stderr, "hushwell test runtime: %s\n", error.c_str());
  std::abort();
}

effect_settings parse_or_abort(const char* text) {
  // Null, as getenv gives for an unset variable, is parsed as empty text.
  auto parsed = hushwell::test_runtime::parse_effect_settings(text == nullptr ? "" : text);
  if (!parsed.settings) refuse_settings(parsed.error);
  return *parsed.settings;
}

// Configured settings win over the environment, which is read again at each creation until the
// first configure. The result is a copy, so a later configure does not alter it.
effect_settings settings_for_new_effect() {
  std::lock_guard lock(state_mutex);
  if (configured_settings) return *configured_settings;
  return parse_or_abort(std::getenv("HUSHWELL_TEST_RUNTIME"));
}

// The cast checks nothing: the handle must be null or come from NvAFX_CreateEffect and not yet
// have been destroyed. Null stays null, which the callers test for.
identity_effect* as_effect(NvAFX_Handle handle) {
  return static_cast<identity_effect*>(handle);
}

bool is(const char* name, const char* expected) {
  return std::strcmp(name, expected) == 0;
}

// The array itself must be non-null and hold channel_count entries, so NvAFX_Run checks both
// before it calls this.
bool channel_pointers_present(const void* const* pointers, std::uint32_t channel_count) {
  for (std::uint32_t channel = 0; channel < channel_count; ++channel) {
    if (pointers[channel] == nullptr) return false;
  }
  return true;
}

}  // namespace

extern "C" {

NvAFX_Status NvAFX_CreateEffect(const char* selector, NvAFX_Handle* effect) {
  if (selector == nullptr || effect == nullptr) return HUSHWELL_STATUS_INVALID_ARGUMENT;
  *effect = nullptr;
  // The handle was set to null just above, so each failure from here on leaves the caller with
  // null, not a stale value.
  if (!is(selector, NVAFX_EFFECT_DENOISER)) return HUSHWELL_STATUS_UNKNOWN_NAME;
  const auto settings = settings_for_new_effect();
  if (settings.fails(failing_call::create)) return HUSHWELL_STATUS_INJECTED_FAILURE;
  try {
    *effect = new identity_effect(settings);
  } catch (const std::exception&) {  // delay lines too long for memory
    return HUSHWELL_STATUS_OUT_OF_MEMORY;
  }
  // Counted only once the constructor has succeeded, so a failed creation needs no undoing.
  ++live_effects;
  return NVAFX_STATUS_SUCCESS;
}

// Frees the effect even when the fail switch makes it answer non-zero: the caller never uses
// the handle again either way.
NvAFX_Status NvAFX_DestroyEffect(NvAFX_Handle handle) {
  auto* effect = as_effect(handle);
  if (effect == nullptr) return HUSHWELL_STATUS_INVALID_ARGUMENT;
  // Read before the delete, as the settings live inside the effect.
  const bool fails = effect->settings().fails(failing_call::destroy);
  delete effect;
  --live_effects;
  return fails ? HUSHWELL_STATUS_INJECTED_FAILURE : NVAFX_STATUS_SUCCESS;
}

NvAFX_Status NvAFX_SetU32(NvAFX_Handle handle, const char* name, uint32_t value) {
  auto* effect = as_effect(handle);
  if (effect == nullptr || name == nullptr) return HUSHWELL_STATUS_INVALID_ARGUMENT;
  // The fail switch comes before the name check, so an injected failure hides an unknown name.
  if (effect->settings().fails(failing_call::set_u32)) return HUSHWELL_STATUS_INJECTED_FAILURE;
  if (!is(name, NVAFX_PARAM_SAMPLE_RATE)) return HUSHWELL_STATUS_UNKNOWN_NAME;
  // The rate is compared and not stored.
  return value == model_sample_rate_hz ? NVAFX_STATUS_SUCCESS : HUSHWELL_STATUS_INVALID_ARGUMENT;
}

NvAFX_Status NvAFX_SetString(NvAFX_Handle handle, const char* name, const char* value) {
  auto* effect = as_effect(handle);
  if (effect == nullptr || name == nullptr || value == nullptr) {
    return HUSHWELL_STATUS_INVALID_ARGUMENT;
  }
  if (effect->settings().fails(failing_call::set_string)) return HUSHWELL_STATUS_INJECTED_FAILURE;
  if (!is(name, NVAFX_PARAM_MODEL_PATH)) return HUSHWELL_STATUS_UNKNOWN_NAME;
  try {
    // The path is only stored, not opened. The effect's own copy is set before the lock is taken,
    // as the mutex guards just the shared last_model_path.
    effect->set_model_path(value);
    std::lock_guard lock(state_mutex);
    last_model_path = value;
  } catch (const std::bad_alloc&) {
    return HUSHWELL_STATUS_OUT_OF_MEMORY;
  }
  return NVAFX_STATUS_SUCCESS;
}

NvAFX_Status NvAFX_GetU32(NvAFX_Handle handle, const char* name, uint32_t* value) {
  auto* effect = as_effect(handle);
  if (effect == nullptr || name == nullptr || value == nullptr) {
    return HUSHWELL_STATUS_INVALID_ARGUMENT;
  }
  const auto& settings = effect->settings();
  // Gives each key its own fail switch and writes to value only on success, so a failed query
  // leaves the caller's variable as it was.
  const auto answer = [&](failing_call call, std::uint32_t answered) {
    if (settings.fails(call)) return HUSHWELL_STATUS_INJECTED_FAILURE;
    *value = answered;
    return NVAFX_STATUS_SUCCESS;
  };
  if (is(name, NVAFX_PARAM_FRAME_SIZE)) return answer(failing_call::frame, settings.frame_samples);
  if (is(name, NVAFX_PARAM_CHANNEL_COUNT)) {
    return answer(failing_call::channels, settings.channel_count);
  }
  // With answers_latency_key off, the query falls through to the unknown name status, like a
  // runtime that has no such key.
  if (is(name, NVAFX_PARAM_LATENCY_SAMPLES) && settings.answers_latency_key) {
    return answer(failing_call::latency, settings.delay_samples);
  }
  return HUSHWELL_STATUS_UNKNOWN_NAME;
}

NvAFX_Status NvAFX_Load(NvAFX_Handle handle) {
  auto* effect = as_effect(handle);
  if (effect == nullptr) return HUSHWELL_STATUS_INVALID_ARGUMENT;
  if (effect->settings().fails(failing_call::load)) return HUSHWELL_STATUS_INJECTED_FAILURE;
  // No model path is required, and loading twice merely sets the flag again.
  effect->mark_loaded();
  return NVAFX_STATUS_SUCCESS;
}

NvAFX_Status NvAFX_Run(NvAFX_Handle handle, const float** input, float** output,
                       uint32_t samples_per_frame, uint32_t channel_count) {
  // Counted before any check, so refused calls and null handles show in
  // hushwell_test_runtime_run_calls too.
  ++run_calls;
  auto* effect = as_effect(handle);
  if (effect == nullptr) return HUSHWELL_STATUS_INVALID_ARGUMENT;
  // Asked before the loaded and argument checks: an injected failure wins over both, and a call
  // they refuse still uses up a place in the run_fail_at window.
  if (effect->next_run_fails()) return HUSHWELL_STATUS_INJECTED_FAILURE;
  if (!effect->loaded()) return HUSHWELL_STATUS_NOT_LOADED;
  const auto& settings = effect->settings();
  // The order matters: the null and channel count tests must pass before channel_pointers_present
  // walks the arrays.
  if (input == nullptr || output == nullptr || samples_per_frame != settings.frame_samples ||
      channel_count != settings.channel_count ||
      !channel_pointers_present(reinterpret_cast<const void* const*>(input), channel_count) ||
      !channel_pointers_present(reinterpret_cast<const void* const*>(output), channel_count)) {
    return HUSHWELL_STATUS_INVALID_ARGUMENT;
  }
  effect->run(input, output, samples_per_frame);
  return NVAFX_STATUS_SUCCESS;
}

void hushwell_test_runtime_configure(const char* settings) {
  // Parsed before the lock is taken, so the mutex is held only for the swap. Effects that already
  // exist keep the settings they were created with.
  auto parsed = parse_or_abort(settings);
  std::lock_guard lock(state_mutex);
  configured_settings = parsed;
  last_model_path.clear();
  run_calls = 0;
}

int hushwell_test_runtime_live_effects(void) {
  return live_effects;
}

const char* hushwell_test_runtime_last_model_path(void) {
  // Each thread has its own copy, taken under the lock, so a later NvAFX_SetString on another
  // thread cannot change the text being read. The pointer holds until the same thread calls this
  // again or ends.
  thread_local std::string copy;
  std::lock_guard lock(state_mutex);
  copy = last_model_path;
  return copy.c_str();
}

unsigned hushwell_test_runtime_run_calls(void) {
  return run_calls;
}

}  // extern "C"
