// The CPU runtime's C interface: the seven NvAFX_* functions over cpu_effect. No C++
// exception crosses it.

#include <new>
#include <string_view>

#include "cpu_effect.h"
#include "hushwell_runtime_status.h"
#include "hushwell_sample_guard.h"
#include "nvafx_abi.h"

namespace {

using hushwell::cpu_runtime::cpu_effect;

cpu_effect* as_effect(NvAFX_Handle handle) {
  return static_cast<cpu_effect*>(handle);
}

// Runs `call` on the effect, answering a status for a null handle or a failed allocation.
template <typename Call>
NvAFX_Status with_effect(NvAFX_Handle handle, Call call) {
  auto* effect = as_effect(handle);
  if (effect == nullptr) return HUSHWELL_STATUS_INVALID_ARGUMENT;
  try {
    return call(*effect);
  } catch (const std::bad_alloc&) {
    return HUSHWELL_STATUS_OUT_OF_MEMORY;
  }
}

}  // namespace

extern "C" {

NvAFX_Status NvAFX_CreateEffect(const char* selector, NvAFX_Handle* effect) {
  if (selector == nullptr || effect == nullptr) return HUSHWELL_STATUS_INVALID_ARGUMENT;
  *effect = nullptr;
  if (std::string_view(selector) != NVAFX_EFFECT_DENOISER) return HUSHWELL_STATUS_UNKNOWN_NAME;
  *effect = new (std::nothrow) cpu_effect();
  return *effect != nullptr ? NVAFX_STATUS_SUCCESS : HUSHWELL_STATUS_OUT_OF_MEMORY;
}

NvAFX_Status NvAFX_DestroyEffect(NvAFX_Handle effect) {
  if (effect == nullptr) return HUSHWELL_STATUS_INVALID_ARGUMENT;
  delete as_effect(effect);
  return NVAFX_STATUS_SUCCESS;
}

NvAFX_Status NvAFX_SetU32(NvAFX_Handle effect, const char* name, uint32_t value) {
  return with_effect(effect, [&](cpu_effect& e) { return e.set_u32(name, value); });
}

NvAFX_Status NvAFX_SetString(NvAFX_Handle effect, const char* name, const char* value) {
  return with_effect(effect, [&](cpu_effect& e) { return e.set_string(name, value); });
}

NvAFX_Status NvAFX_GetU32(NvAFX_Handle effect, const char* name, uint32_t* value) {
  return with_effect(effect, [&](cpu_effect& e) { return e.get_u32(name, value); });
}

NvAFX_Status NvAFX_Load(NvAFX_Handle effect) {
  return with_effect(effect, [](cpu_effect& e) { return e.load(); });
}

NvAFX_Status NvAFX_Run(NvAFX_Handle effect, const float** input, float** output,
                       uint32_t samples_per_frame, uint32_t channel_count) {
  // Near-silent input must not cost more than loud input: no subnormal arithmetic in a frame.
  const hushwell::scoped_flush_denormals flush;
  return with_effect(effect, [&](cpu_effect& e) {
    return e.run(input, output, samples_per_frame, channel_count);
  });
}

}  // extern "C"
