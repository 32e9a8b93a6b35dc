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

// A link named as OUT keeps leading to the output: the file it points to is the one replaced.
fs::path final_path_of(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  fs::path target = fs::canonical(path, error);
  return error ? path : target;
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

// Beside the output, so that the rename stays on one file system; hidden on Linux.
fs::path unused_temporary_path_beside(const fs::path& path) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned long long tag = (std::uint64_t{random()} << 32) | random();
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", tag);
    fs::path name = ".";
    name += path.filename();
    name += suffix;
    fs::path candidate = path;
    candidate.replace_filename(name);
    std::error_code error;
    if (!fs::exists(candidate, error) && !error) return candidate;
  }
  throw host_error("cannot write '" + utf8_of_path(path) + "': no unused temporary name beside it");
}

}  // namespace

output_file::output_file(const fs::path& path, const sound_format& like)
    : shown_path_(path), path_(final_path_of(path)) {
  // Refuse an unsupported output name before anything is created.
  output_format_for(shown_path_, like);
  refuse_unwritable(path_, shown_path_);
  temporary_path_ = unused_temporary_path_beside(path_);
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
