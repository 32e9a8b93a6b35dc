#pragma once
// Sound files through libsndfile, read and written block by block as planar float channels.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

struct sf_private_tag;

namespace hushwell::host {

struct sound_format {
  double sample_rate_hz = 0.0;
  int channel_count = 0;
  int sndfile_format = 0;  // libsndfile's container | sample encoding
};

class sound_file_reader {
 public:
  // Throws host_error with libsndfile's reason when the file cannot be read.
  explicit sound_file_reader(const std::filesystem::path& path);
  ~sound_file_reader();
  sound_file_reader(const sound_file_reader&) = delete;
  sound_file_reader& operator=(const sound_file_reader&) = delete;

  const sound_format& format() const { return format_; }
  std::int64_t length_samples() const { return length_samples_; }

  // Reads up to `sample_count` samples into each of `channels` (format().channel_count
  // arrays); answers how many it read, fewer only at the end of the file. Throws host_error
  // when the file holds fewer samples than its header gives (cut short while it is read).
  std::int64_t read(std::span<float* const> channels, std::int64_t sample_count);

 private:
  std::filesystem::path path_;
  sf_private_tag* file_ = nullptr;
  sound_format format_;
  std::int64_t length_samples_ = 0;
  std::int64_t position_ = 0;
  std::vector<float> interleaved_;
};

class sound_file_writer {
 public:
  // The container comes from the file name (.wav, .flac, .aif/.aiff); the sample encoding is
  // `like`'s when the container allows it, else the container's usual one.
  // Throws host_error when the file cannot be created.
  sound_file_writer(const std::filesystem::path& path, const sound_format& like);
  // The same, but written to `file` while the container and the messages come from `name`:
  // for output that is written under another name first.
  sound_file_writer(const std::filesystem::path& file, const std::filesystem::path& name,
                    const sound_format& like);
  ~sound_file_writer();
  sound_file_writer(const sound_file_writer&) = delete;
  sound_file_writer& operator=(const sound_file_writer&) = delete;

  void write(std::span<const float* const> channels, std::int64_t sample_count);
  // Flushes and closes; throws host_error when that fails or the file does not read back with
  // every sample written. The destructor closes quietly.
  void close();

 private:
  static std::int64_t readable_samples(const std::filesystem::path& path);

  std::filesystem::path path_;
  std::filesystem::path name_;
  sf_private_tag* file_ = nullptr;
  int channel_count_ = 0;
  std::int64_t written_samples_ = 0;
  std::vector<float> interleaved_;
};

// The libsndfile format for writing `path` with the encoding of `like` where possible;
// throws host_error for a file name of no supported container.
int output_format_for(const std::filesystem::path& path, const sound_format& like);

}  // namespace hushwell::host
