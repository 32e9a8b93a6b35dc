#pragma once
// A file path as the narrow text that the platform's narrow file functions (fopen, CreateFileA)
// understand: the runtime takes its model path as a narrow string.

#include <filesystem>
#include <string>

namespace vst3::voicedenoiser::platform {

// Linux: the path's bytes. Windows: the path in the code page of the file functions (ANSI or
// OEM, as AreFileApisANSI says), or, where that code page cannot spell it, its short (8.3)
// form. Throws std::system_error when neither spells it.
std::string narrow_file_path(const std::filesystem::path& path);

}  // namespace vst3::voicedenoiser::platform
