/*
 * Passes the path's native text on without any conversion.
 */
#include "narrow_file_path.h"

namespace hushwell::platform {

std::string narrow_file_path(const std::filesystem::path& path) {
  return path.native();
}

}  // namespace hushwell::platform
