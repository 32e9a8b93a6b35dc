#include "narrow_file_path.h"

namespace vst3::voicedenoiser::platform {

std::string narrow_file_path(const std::filesystem::path& path) {
  return path.native();
}

}  // namespace vst3::voicedenoiser::platform
