#include "cpu_effect.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "hushwell_runtime_status.h"

namespace hushwell::cpu_runtime {
namespace {

constexpr std::uint32_t channel_count_supported = 1;
// Generous bound for a model file (the largest neural network is under 13.2 MB); anything
// larger is not ours, whatever its first bytes say.
constexpr std::streamsize largest_model_file_bytes = 16 << 20;

bool is(const char* name, const char* expected) {
  return std::strcmp(name, expected) == 0;
}

NvAFX_Status status_of(model::read_error error) {
  switch (error) {
    case model::read_error::truncated:
      return HUSHWELL_STATUS_MODEL_TRUNCATED;
    case model::read_error::wrong_magic:
      return HUSHWELL_STATUS_MODEL_WRONG_MAGIC;
    case model::read_error::wrong_version:
      return HUSHWELL_STATUS_MODEL_WRONG_VERSION;
    case model::read_error::bad_value:
      break;
  }
  return HUSHWELL_STATUS_MODEL_BAD_VALUE;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.resize(largest_model_file_bytes + 1);
  file.read(reinterpret_cast<char*>(bytes.data()), largest_model_file_bytes + 1);
  if (file.bad()) return false;
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return true;
}

}  // namespace

NvAFX_Status cpu_effect::set_u32(const char* name, std::uint32_t value) {
  if (name == nullptr) return HUSHWELL_STATUS_INVALID_ARGUMENT;
  if (!is(name, NVAFX_PARAM_SAMPLE_RATE)) return HUSHWELL_STATUS_UNKNOWN_NAME;
  if (value != model::supported_sample_rate_hz) return HUSHWELL_STATUS_INVALID_ARGUMENT;
  sample_rate_set_ = true;
  return NVAFX_STATUS_SUCCESS;
}

NvAFX_Status cpu_effect::set_string(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return HUSHWELL_STATUS_INVALID_ARGUMENT;
  if (!is(name, NVAFX_PARAM_MODEL_PATH)) return HUSHWELL_STATUS_UNKNOWN_NAME;
  model_path_ = value;
  return NVAFX_STATUS_SUCCESS;
}

NvAFX_Status cpu_effect::get_u32(const char* name, std::uint32_t* value) const {
  if (name == nullptr || value == nullptr) return HUSHWELL_STATUS_INVALID_ARGUMENT;
  if (is(name, NVAFX_PARAM_FRAME_SIZE)) {
    *value = speex_denoiser::frame_samples;
  } else if (is(name, NVAFX_PARAM_CHANNEL_COUNT)) {
    *value = channel_count_supported;
  } else if (is(name, NVAFX_PARAM_LATENCY_SAMPLES)) {
    *value = speex_denoiser::latency_samples;
  } else {
    return HUSHWELL_STATUS_UNKNOWN_NAME;
  }
  return NVAFX_STATUS_SUCCESS;
}

NvAFX_Status cpu_effect::load() {
  denoiser_.reset();
  neural_.reset();
  if (!sample_rate_set_ || model_path_.empty()) return HUSHWELL_STATUS_NOT_CONFIGURED;
  std::vector<std::uint8_t> bytes;
  if (!read_file(model_path_, bytes)) return HUSHWELL_STATUS_MODEL_MISSING;
  // The file's version picks the algorithm: 1 speexdsp's preprocessor, 2 and 3 the neural
  // network.
  if (model::is_neural_version(model::file_version(bytes))) {
    auto read = model::read_neural_model(bytes);
    if (const auto* error = std::get_if<model::read_error>(&read)) return status_of(*error);
    neural_ = std::make_unique<neural_denoiser>(std::move(std::get<model::neural_model>(read)));
    // Weights that read well can still overflow the network's sums: such a model would play
    // only NaN, so it is refused here rather than found out in Run.
    if (!neural_->passes_load_check()) {
      neural_.reset();
      return HUSHWELL_STATUS_MODEL_BAD_VALUE;
    }
    return NVAFX_STATUS_SUCCESS;
  }
  const auto read = model::read_model(bytes);
  if (const auto* error = std::get_if<model::read_error>(&read)) return status_of(*error);
  denoiser_ = speex_denoiser::create(std::get<model::denoiser_model>(read));
  return denoiser_ ? NVAFX_STATUS_SUCCESS : HUSHWELL_STATUS_OUT_OF_MEMORY;
}

NvAFX_Status cpu_effect::run(const float** input, float** output, std::uint32_t samples_per_frame,
                             std::uint32_t channel_count) {
  if (!denoiser_ && !neural_) return HUSHWELL_STATUS_NOT_LOADED;
  if (samples_per_frame != speex_denoiser::frame_samples ||
      channel_count != channel_count_supported || input == nullptr || output == nullptr ||
      input[0] == nullptr || output[0] == nullptr) {
    return HUSHWELL_STATUS_INVALID_ARGUMENT;
  }
  if (neural_) {
    neural_->process(input[0], output[0]);
  } else {
    denoiser_->process(input[0], output[0]);
  }
  return NVAFX_STATUS_SUCCESS;
}

}  // namespace hushwell::cpu_runtime
