#pragma once
// File names as text, the same on every platform: UTF-8 from the command line into paths, and
// paths back into UTF-8 for messages. (Windows keeps paths as UTF-16, and a path's string()
// there would convert to the ANSI code page, losing what it cannot show.)

#include <filesystem>
#include <string>
#include <string_view>

namespace hushwell::host {

std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of_path(const std::filesystem::path& path);

}  // namespace hushwell::host
