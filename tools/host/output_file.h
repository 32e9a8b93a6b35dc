#pragma once
// The output sound file, written under a temporary name beside it and renamed into place only
// once it is complete: a failed or interrupted run never leaves a half-written output, and a
// file already there stays as it was.

#include <filesystem>
#include <optional>

#include "host/sound_file.h"

namespace hushwell::host {

class output_file {
 public:
  // Throws host_error when `path` cannot be written (an existing file or folder that is not
  // writable, a name of no supported container) or the temporary file cannot be created.
  output_file(const std::filesystem::path& path, const sound_format& like);
  // Without a commit, removes the temporary file.
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  sound_file_writer& writer() { return *writer_; }

  // Finishes the file and puts it in the place of `path`; throws host_error when that fails.
  void commit();

 private:
  std::filesystem::path shown_path_;  // as the user named it
  std::filesystem::path path_;        // where the output goes: a link's target
  std::filesystem::path temporary_path_;
  std::optional<sound_file_writer> writer_;
  bool committed_ = false;
};

}  // namespace hushwell::host
