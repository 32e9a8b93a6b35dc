#include <io.h>
#include <windows.h>

#include <cstdio>

#include "host/platform.h"

namespace hushwell::host::platform {

bool stderr_is_terminal() {
  return _isatty(_fileno(stderr)) != 0;
}

// std::filesystem::rename of this libstdc++ may refuse to replace an existing file here.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

// NTFS, ReFS and the long names of FAT and exFAT: 255 UTF-16 units.
std::size_t longest_file_name(const std::filesystem::path& /*folder*/) {
  return 255;
}

// Only privileged users make symbolic links here, and the system follows them for anyone.
bool may_follow_link(const std::filesystem::path& /*link*/) {
  return true;
}

void flush_file_to_disk(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  FlushFileBuffers(handle);
  CloseHandle(handle);
}

// Ctrl-C ends the process from another thread while the file is still open, and Windows
// removes no open file; the output in place stays untouched all the same.
void remove_on_interrupt(const std::filesystem::path* /*file*/) {}

}  // namespace hushwell::host::platform
