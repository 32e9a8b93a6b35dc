// The model path as the narrow text that a narrow fopen reads, under the code pages a Windows
// system may have: its legacy ANSI ones and UTF-8 ("use Unicode UTF-8 for worldwide language
// support"), for ASCII names, names the code page spells, and names it cannot (short form).

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "loading/narrow_file_path.h"

namespace hushwell::platform {
namespace {

namespace fs = std::filesystem;

std::wstring decode(const std::string& narrow, unsigned code_page) {
  const int length =
      MultiByteToWideChar(code_page, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(),
                      length);
  return wide;
}

std::wstring short_form(const fs::path& path) {
  std::wstring result(32768, L'\0');
  result.resize(GetShortPathNameW(path.c_str(), result.data(), 32768));
  return result;
}

TEST(narrow_file_path, EveryCodePageSpellsThePathOrItsShortForm) {
  const fs::path root =
      fs::temp_directory_path() / ("hushwell-narrow-" + std::to_string(GetCurrentProcessId()));
  const struct {
    const wchar_t* name;
    unsigned code_page;
    bool spelt_as_is;  // else its short form
  } cases[] = {
      {L"plugin", 1252, true},
      {L"plugin", 65001, true},
      {L"pl\u00fcgin \u00c4\u00df", 1252, true},
      {L"pl\u00fcgin \u00c4\u00df", 65001, true},
      {L"\u043f\u043b\u0430\u0433\u0438\u043d", 1251, true},
      {L"\u043f\u043b\u0430\u0433\u0438\u043d", 1252, false},
      {L"\u043f\u043b\u0430\u0433\u0438\u043d \u97f3", 65001, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code_page));
    const fs::path folder = root / c.name;
    fs::create_directories(folder);
    const std::string narrow = narrow_file_path(folder, c.code_page);
    EXPECT_EQ(decode(narrow, c.code_page), c.spelt_as_is ? folder.native() : short_form(folder));
  }
  fs::remove_all(root);
}

// A name that no code page can spell and that has no short form (it does not exist).
TEST(narrow_file_path, UnspellablePathIsRefused) {
  const fs::path missing = fs::temp_directory_path() / L"\u043f\u043b\u0430\u0433\u0438\u043d-none";
  EXPECT_THROW(narrow_file_path(missing, 1252), std::system_error);
  EXPECT_NO_THROW(narrow_file_path(missing, 65001));
}

}  // namespace
}  // namespace hushwell::platform
