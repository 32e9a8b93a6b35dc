#pragma once
// One effect of the CPU runtime: its settings, its model and its denoiser, each call
// answering the status of the runtime's C interface.

#include <cstdint>
#include <memory>
#include <string>

#include "neural_denoiser.h"
#include "nvafx_abi.h"
#include "speex_denoiser.h"

namespace hushwell::cpu_runtime {

// Effect life: created, then "sample_rate" (48000) and "denoiser_model_path" set in any order,
// then Load, then Run. GetU32 answers at any time (its values do not depend on the model).
// A later Load starts the denoiser afresh; a failed Load leaves the effect unloaded.
class cpu_effect {
 public:
  NvAFX_Status set_u32(const char* name, std::uint32_t value);
  NvAFX_Status set_string(const char* name, const char* value);
  NvAFX_Status get_u32(const char* name, std::uint32_t* value) const;
  NvAFX_Status load();
  NvAFX_Status run(const float** input, float** output, std::uint32_t samples_per_frame,
                   std::uint32_t channel_count);

 private:
  bool sample_rate_set_ = false;
  std::string model_path_;
  // At most one is set, by the model file's version; both null until loaded.
  std::unique_ptr<speex_denoiser> denoiser_;
  std::unique_ptr<neural_denoiser> neural_;
};

}  // namespace hushwell::cpu_runtime
