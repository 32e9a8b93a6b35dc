#include "host/path_text.h"

namespace hushwell::host {

// On Linux both directions keep the bytes as they are, so that any file name passes through.
std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace hushwell::host
