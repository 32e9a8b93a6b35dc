#include "cpu_effect.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "hushwell_runtime_status.h"
#include "model/model_file.h"

namespace hushwell::cpu_runtime {
namespace {

constexpr std::uint32_t channel_count_supported = 1;
// Generous bound for a model file (the largest neural network is under 13.2 MB); anything
// larger is not ours, whatever its first bytes say.
constexpr std::streamoff largest_model_file_bytes = 16 << 20;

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
    case model::read_error::checksum_mismatch:
      return HUSHWELL_STATUS_MODEL_CHECKSUM;
    case model::read_error::bad_value:
      break;
  }
  return HUSHWELL_STATUS_MODEL_BAD_VALUE;
}

enum class file_read { read, unreadable, too_long };

// The whole file in memory of its own size. Its length comes first, so a file longer than any
// model is refused without taking its memory.
file_read read_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return file_read::unreadable;
  const std::streamoff length = file.tellg();
  file.seekg(0);
  if (length < 0 || !file) return file_read::unreadable;
  if (length > largest_model_file_bytes) {
    // A directory also tells a huge length, but no byte can be read from it.
    char byte = 0;
    return file.read(&byte, 1) ? file_read::too_long : file_read::unreadable;
  }
  bytes.resize(static_cast<std::size_t>(length));
  file.read(reinterpret_cast<char*>(bytes.data()), length);
  if (file.gcount() != length) return file_read::unreadable;
  // Grown since its length was taken: more than the length said is a longer file.
  return file.peek() == std::ifstream::traits_type::eof() ? file_read::read : file_read::too_long;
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
  switch (read_file(model_path_, bytes)) {
    case file_read::unreadable:
      return HUSHWELL_STATUS_MODEL_MISSING;
    case file_read::too_long:
      return HUSHWELL_STATUS_MODEL_TRUNCATED;
    case file_read::read:
      break;
  }
  // The file's layout picks the algorithm: 1 speexdsp's preprocessor, 2 and 3 the neural
  // network (version 4 seals any of them).
  auto read = model::read_model_file(bytes);
  if (const auto* error = std::get_if<model::read_error>(&read)) return status_of(*error);
  auto& read_model = std::get<model::any_model>(read);
  if (auto* neural = std::get_if<model::neural_model>(&read_model)) {
    neural_ = std::make_unique<neural_denoiser>(std::move(*neural));
    // Weights that read well can still overflow the network's sums: such a model would play
    // only NaN, so it is refused here rather than found out in Run.
    if (!neural_->passes_load_check()) {
      neural_.reset();
      return HUSHWELL_STATUS_MODEL_BAD_VALUE;
    }
    return NVAFX_STATUS_SUCCESS;
  }
  denoiser_ = speex_denoiser::create(std::get<model::denoiser_model>(read_model));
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
