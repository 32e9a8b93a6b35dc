#include "host/output_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "host/host_error.h"
#include "host/path_text.h"
#include "host/platform.h"

namespace hushwell::host {

namespace fs = std::filesystem;

namespace {

std::string cannot_write(const fs::path& shown_path, const std::string& reason) {
  return "cannot write '" + utf8_of_path(shown_path) + "': " + reason;
}

// A link named as OUT keeps leading to the output: the file at the end of the chain of links is
// the one replaced, and made when it is missing (as the shell's ">" does). A link that the
// system itself would not follow for writing (another user's, in a shared folder such as /tmp)
// is refused.
fs::path final_path_of(const fs::path& path) {
  // The system's own limit on links in one path.
  constexpr int most_links = 40;
  fs::path current = path;
  for (int links = 0;; ++links) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(current, error))) return current;
    if (links == most_links)
      throw host_error(cannot_write(
          path, std::make_error_code(std::errc::too_many_symbolic_link_levels).message()));
    if (!platform::may_follow_link(current))
      throw host_error(
          cannot_write(path,
                       "a symbolic link of another user in a folder that others may write to "
                       "(sticky); not followed"));
    const fs::path target = fs::read_symlink(current, error);
    if (error) throw host_error(cannot_write(path, error.message()));
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
}

// Replacing a file is not writing it: a file (or folder) that could not be written directly is
// refused as before. Opening for appending changes nothing in the file.
void refuse_unwritable(const fs::path& path, const fs::path& shown_path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) return;
  if (fs::is_directory(status))
    throw host_error("cannot write '" + utf8_of_path(shown_path) + "': it is a folder");
  if (!fs::is_regular_file(status))
    throw host_error("cannot write '" + utf8_of_path(shown_path) + "': not a regular file");
  errno = 0;
  if (std::ofstream(path, std::ios::binary | std::ios::app)) return;
  throw host_error("cannot write '" + utf8_of_path(shown_path) +
                   "': " + (errno ? std::strerror(errno) : "not a writable file"));
}

// Whether `c` continues a character rather than starting one: a UTF-8 continuation byte, or
// the low half of a UTF-16 surrogate pair.
[[maybe_unused]] bool continues_character(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
[[maybe_unused]] bool continues_character(wchar_t c) {
  return static_cast<std::uint32_t>(c) >= 0xDC00 && static_cast<std::uint32_t>(c) < 0xE000;
}

// A name cut to at most `length` units, never inside a character.
fs::path::string_type cut_name(fs::path::string_type name, std::size_t length) {
  if (name.size() <= length) return name;
  while (length > 0 && continues_character(name[length])) --length;
  name.resize(length);
  return name;
}

// Beside the output, so that the rename stays on one file system; hidden on Linux. OUT's part of
// the name is cut short where the whole would exceed the file system's limit, so that any name
// that OUT may have leaves room for it (the random tag keeps it unique).
fs::path unused_temporary_path_beside(const fs::path& path, const fs::path& shown_path) {
  constexpr std::size_t tag_length = 1 + 16 + 4;  // ".%016llx.tmp"
  const std::size_t longest = platform::longest_file_name(path.parent_path());
  const fs::path::string_type out_name = path.filename().native();
  if (out_name.size() > longest)
    throw host_error(
        cannot_write(shown_path, std::make_error_code(std::errc::filename_too_long).message()));
  const std::size_t room = longest > tag_length + 1 ? longest - tag_length - 1 : 0;
  const fs::path out_part = cut_name(out_name, room);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned long long tag = (std::uint64_t{random()} << 32) | random();
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", tag);
    fs::path name = ".";
    name += out_part;
    name += suffix;
    fs::path candidate = path;
    candidate.replace_filename(name);
    // Not even a dangling link there.
    std::error_code error;
    if (fs::symlink_status(candidate, error).type() == fs::file_type::not_found) return candidate;
  }
  throw host_error(cannot_write(shown_path, "no unused temporary name beside it"));
}

}  // namespace

output_file::output_file(const fs::path& path, const sound_format& like)
    : shown_path_(path), path_(final_path_of(path)) {
  // Refuse an unsupported output name before anything is created.
  output_format_for(shown_path_, like);
  refuse_unwritable(path_, shown_path_);
  temporary_path_ = unused_temporary_path_beside(path_, shown_path_);
  // Before the file exists, so that no interruption can leave it behind.
  platform::remove_on_interrupt(&temporary_path_);
  try {
    writer_.emplace(temporary_path_, shown_path_, like);
  } catch (...) {
    platform::remove_on_interrupt(nullptr);
    throw;
  }
}

output_file::~output_file() {
  if (!committed_) {
    writer_.reset();  // closed first: Windows removes no open file
    std::error_code ignored;
    fs::remove(temporary_path_, ignored);
  }
  platform::remove_on_interrupt(nullptr);
}

void output_file::commit() {
  writer_->close();
  platform::flush_file_to_disk(temporary_path_);
  std::error_code error;
  // The output keeps the access rights of the file it replaces.
  if (const auto status = fs::status(path_, error); !error && fs::exists(status))
    fs::permissions(temporary_path_, status.permissions(), error);
  if (const std::error_code failed = platform::replace_file(temporary_path_, path_))
    throw host_error("cannot replace '" + utf8_of_path(shown_path_) + "': " + failed.message());
  committed_ = true;
  platform::remove_on_interrupt(nullptr);
}

}  // namespace hushwell::host
