#pragma once
// The engine on the module's bound runtime (the test runtime, once test_runtime::use() bound
// it), as the engine's tests build it again and again.

#include "denoiser_channel.h"
#include "loading/bound_runtime.h"

namespace hushwell::test {

class bound_channel : public hushwell::denoiser_channel {
 public:
  bound_channel() : denoiser_channel(hushwell::bound_effect_source()) {}
};

}  // namespace hushwell::test
