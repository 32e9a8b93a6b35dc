#include "narrow_file_path.h"

#include <windows.h>

#include <system_error>

namespace vst3::voicedenoiser::platform {
namespace {

// The text in `code_page`, or "" when a character has no exact spelling there.
std::string encode_exactly(const std::wstring& text, UINT code_page) {
  if (text.empty()) return {};
  BOOL lossy = FALSE;
  const int length = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text.data(), length,
                                        nullptr, 0, nullptr, &lossy);
  if (bytes <= 0 || lossy) return {};
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text.data(), length, narrow.data(), bytes,
                      nullptr, &lossy);
  return lossy ? std::string() : narrow;
}

std::wstring short_form(const std::wstring& text) {
  const DWORD size = GetShortPathNameW(text.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring result(size, L'\0');
  const DWORD length = GetShortPathNameW(text.c_str(), result.data(), size);
  if (length == 0 || length >= size) return {};
  result.resize(length);
  return result;
}

}  // namespace

// libstdc++'s path::string() gives UTF-8 on Windows, which a narrow fopen reads as the ANSI
// code page: any non-ASCII folder name would miss the file.
std::string narrow_file_path(const std::filesystem::path& path) {
  const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const std::wstring& wide = path.native();
  if (std::string narrow = encode_exactly(wide, code_page); !narrow.empty() || wide.empty()) {
    return narrow;
  }
  // Only an existing file or folder has a short form.
  if (std::string narrow = encode_exactly(short_form(wide), code_page); !narrow.empty()) {
    return narrow;
  }
  throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence),
                          "The model path cannot be spelt in the system code page");
}

}  // namespace vst3::voicedenoiser::platform
