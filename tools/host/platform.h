#pragma once
// What the host needs of the operating system beyond standard C++: one implementation per
// platform (platform_linux.cpp, platform_windows.cpp), so that the other files stay portable.

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace hushwell::host::platform {

// Whether standard error is a terminal (a progress bar would only clutter a file or pipe).
bool stderr_is_terminal();

// Renames `from` over `to` in one step, replacing a file already at `to`.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The longest file name, in the path's units, that `folder` takes (its file system's limit).
std::size_t longest_file_name(const std::filesystem::path& folder);

// Whether the symbolic link `link` may be followed to write to its target. Linux refuses, as
// its kernel does for the shell's ">", another user's link in a sticky folder that others may
// write to (such as /tmp), unless the folder is that user's.
bool may_follow_link(const std::filesystem::path& link);

// Asks the system to put `file`'s content on disk before it replaces another file; best effort.
void flush_file_to_disk(const std::filesystem::path& file);

// From now until the next call, a signal that ends the process (Ctrl-C, SIGTERM, SIGHUP, a
// file-size limit's SIGXFSZ, a plugin's crash: every one that can be caught, on Linux) first
// removes `*file`; nullptr removes nothing. `*file` must outlive the setting.
// On Windows nothing is removed: Ctrl-C ends the process, leaving the file behind.
void remove_on_interrupt(const std::filesystem::path* file);

}  // namespace hushwell::host::platform
