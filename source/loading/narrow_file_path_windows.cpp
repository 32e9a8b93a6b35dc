#include "narrow_file_path.h"

#include <windows.h>

#include <system_error>

namespace hushwell::platform {
namespace {

std::string encode(const std::wstring& text, UINT code_page, DWORD flags, BOOL* lossy) {
  const int length = static_cast<int>(text.size());
  const int bytes =
      WideCharToMultiByte(code_page, flags, text.data(), length, nullptr, 0, nullptr, lossy);
  if (bytes <= 0) return {};
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(code_page, flags, text.data(), length, narrow.data(), bytes, nullptr,
                          lossy) != bytes) {
    return {};
  }
  return narrow;
}

bool decodes_to(const std::string& narrow, UINT code_page, const std::wstring& text) {
  const int length = static_cast<int>(narrow.size());
  const int wide_length =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, narrow.data(), length, nullptr, 0);
  if (wide_length != static_cast<int>(text.size())) return false;
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, narrow.data(), length, wide.data(),
                      wide_length);
  return wide == text;
}

// The text in `code_page`, or "" when a character has no exact spelling there. UTF-8 (Windows'
// "worldwide language support" setting) and a few other code pages refuse the best-fit flag and
// the default-character report; for them the text is encoded plainly, and for every code page
// the result must decode back to the text itself.
std::string encode_exactly(const std::wstring& text, UINT code_page) {
  if (text.empty()) return {};
  BOOL lossy = FALSE;
  std::string narrow = encode(text, code_page, WC_NO_BEST_FIT_CHARS, &lossy);
  const DWORD error = narrow.empty() ? GetLastError() : ERROR_SUCCESS;
  if (error == ERROR_INVALID_FLAGS || error == ERROR_INVALID_PARAMETER) {
    lossy = FALSE;
    narrow = encode(text, code_page, code_page == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0, nullptr);
  }
  if (narrow.empty() || lossy || !decodes_to(narrow, code_page, text)) return {};
  return narrow;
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
// code page: any non-ASCII folder name would miss the file unless that code page is UTF-8.
std::string narrow_file_path(const std::filesystem::path& path) {
  return narrow_file_path(path, AreFileApisANSI() ? GetACP() : GetOEMCP());
}

std::string narrow_file_path(const std::filesystem::path& path, unsigned code_page) {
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

}  // namespace hushwell::platform
