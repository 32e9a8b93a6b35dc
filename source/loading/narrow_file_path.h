#pragma once
// A file path as the narrow text that the platform's narrow file functions (fopen, CreateFileA)
// understand: the runtime takes its model path as a narrow string.

#include <filesystem>
#include <string>

namespace hushwell::platform {

// Linux: the path's bytes. Windows: the path in the code page of the file functions (ANSI or
// OEM, as AreFileApisANSI says), or, where that code page cannot spell it, its short (8.3)
// form. Throws std::system_error when neither spells it.
std::string narrow_file_path(const std::filesystem::path& path);

#if defined(_WIN32)
// The same in the given code page (a number such as 1252 or 65001, not CP_ACP): what
// narrow_file_path does under that system code page.
std::string narrow_file_path(const std::filesystem::path& path, unsigned code_page);
#endif

}  // namespace hushwell::platform
