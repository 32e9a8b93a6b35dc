#pragma once
// Shared owner of one runtime effect instance: the last owner's release destroys it.

#include <memory>

#include "runtime_functions.h"

namespace hushwell {

using effect_handle = std::shared_ptr<void>;

// Takes ownership of `handle` (may be null: an empty owner), to be destroyed by `destroy`, the
// function of the runtime that created it. Should the owner itself fail to be made, the effect
// is destroyed before the exception leaves.
inline effect_handle adopt_effect(NvAFX_Handle handle, NvAFX_DestroyEffect_fn destroy) {
  if (handle == nullptr) return {};
  // The destroy function's status is ignored: the handle is never used again either way.
  return effect_handle(handle, [destroy](NvAFX_Handle owned) { destroy(owned); });
}

}  // namespace hushwell
