#include "host/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "host/host_error.h"
#include "host/path_text.h"

namespace hushwell::host {

namespace {

// libsndfile's reason, without the line break that Windows' system messages end in.
std::string sndfile_reason(SNDFILE* file) {
  std::string reason = sf_strerror(file);
  while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back()))) {
    reason.pop_back();
  }
  return reason;
}

// Why a write failed: libsndfile's reason when it keeps one, else the system's for the call
// that failed (libsndfile's FLAC encoder reports none of its own), else `otherwise`.
std::string write_failure_reason(SNDFILE* file, int system_error, const std::string& otherwise) {
  if (file && sf_error(file) != SF_ERR_NO_ERROR) return sndfile_reason(file);
  if (system_error != 0) return std::generic_category().message(system_error);
  return otherwise;
}

std::string lower_case_extension(const std::filesystem::path& path) {
  std::string extension = utf8_of_path(path.extension());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

int container_for(const std::filesystem::path& path) {
  const std::string extension = lower_case_extension(path);
  if (extension == ".wav") return SF_FORMAT_WAV;
  if (extension == ".flac") return SF_FORMAT_FLAC;
  if (extension == ".aif" || extension == ".aiff") return SF_FORMAT_AIFF;
  throw host_error("cannot write '" + utf8_of_path(path) +
                   "': unsupported file type (use .wav, .flac or .aiff)");
}

// Windows paths are UTF-16, which only libsndfile's wide variant takes whole.
SNDFILE* open_sound_file(const std::filesystem::path& path, int mode, SF_INFO* info) {
#if defined(_WIN32)
  return sf_wchar_open(path.c_str(), mode, info);
#else
  return sf_open(path.c_str(), mode, info);
#endif
}

int usual_encoding_of(int container) {
  return container == SF_FORMAT_FLAC ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
}

}  // namespace

int output_format_for(const std::filesystem::path& path, const sound_format& like) {
  const int container = container_for(path);
  SF_INFO info{};
  info.samplerate = static_cast<int>(like.sample_rate_hz);
  info.channels = like.channel_count;
  info.format = container | (like.sndfile_format & SF_FORMAT_SUBMASK);
  if (sf_format_check(&info)) return info.format;
  return container | usual_encoding_of(container);
}

sound_file_reader::sound_file_reader(const std::filesystem::path& path) : path_(path) {
  SF_INFO info{};
  file_ = open_sound_file(path, SFM_READ, &info);
  if (!file_)
    throw host_error("cannot read '" + utf8_of_path(path) + "': " + sndfile_reason(nullptr));
  format_ = {static_cast<double>(info.samplerate), info.channels, info.format};
  length_samples_ = info.frames;
}

sound_file_reader::~sound_file_reader() {
  if (file_) sf_close(file_);
}

std::int64_t sound_file_reader::read(std::span<float* const> channels, std::int64_t sample_count) {
  const std::size_t channel_count = static_cast<std::size_t>(format_.channel_count);
  const std::size_t wanted = static_cast<std::size_t>(sample_count) * channel_count;
  if (interleaved_.size() < wanted) interleaved_.resize(wanted);
  // Past the end that the file's header gives, nothing is read; before it, every sample is.
  const std::int64_t due = std::min(sample_count, length_samples_ - position_);
  const sf_count_t got = due > 0 ? sf_readf_float(file_, interleaved_.data(), due) : 0;
  if (got < 0 || (got < due && sf_error(file_) != SF_ERR_NO_ERROR))
    throw host_error("cannot read '" + utf8_of_path(path_) + "': " + sndfile_reason(file_));
  // A file cut short while it is read (or one whose header claims more than it holds) would
  // otherwise end in silence that no one asked for.
  if (got < due)
    throw host_error("cannot read '" + utf8_of_path(path_) + "': it ended after " +
                     std::to_string(position_ + got) + " of its " +
                     std::to_string(length_samples_) + " samples (cut short while being read?)");
  position_ += got;
  for (sf_count_t i = 0; i < got; ++i)
    for (std::size_t ch = 0; ch < channel_count; ++ch)
      channels[ch][i] = interleaved_[static_cast<std::size_t>(i) * channel_count + ch];
  return got;
}

sound_file_writer::sound_file_writer(const std::filesystem::path& path, const sound_format& like)
    : sound_file_writer(path, path, like) {}

sound_file_writer::sound_file_writer(const std::filesystem::path& file,
                                     const std::filesystem::path& name, const sound_format& like)
    : path_(file), name_(name), channel_count_(like.channel_count) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(like.sample_rate_hz);
  info.channels = like.channel_count;
  info.format = output_format_for(name, like);
  file_ = open_sound_file(file, SFM_WRITE, &info);
  if (!file_)
    throw host_error("cannot write '" + utf8_of_path(name) + "': " + sndfile_reason(nullptr));
  // Clip, rather than wrap, samples beyond full scale when the encoding is integer.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

sound_file_writer::~sound_file_writer() {
  if (file_) sf_close(file_);
}

void sound_file_writer::write(std::span<const float* const> channels, std::int64_t sample_count) {
  const std::size_t channel_count = static_cast<std::size_t>(channel_count_);
  const std::size_t needed = static_cast<std::size_t>(sample_count) * channel_count;
  if (interleaved_.size() < needed) interleaved_.resize(needed);
  for (std::int64_t i = 0; i < sample_count; ++i)
    for (std::size_t ch = 0; ch < channel_count; ++ch)
      interleaved_[static_cast<std::size_t>(i) * channel_count + ch] = channels[ch][i];
  errno = 0;
  const sf_count_t written = sf_writef_float(file_, interleaved_.data(), sample_count);
  const int system_error = errno;
  if (written != sample_count)
    throw host_error("cannot write '" + utf8_of_path(name_) +
                     "': " + write_failure_reason(file_, system_error, "the encoder stopped"));
  written_samples_ += written;
}

void sound_file_writer::close() {
  if (!file_) return;
  errno = 0;
  const int result = sf_close(std::exchange(file_, nullptr));
  const int system_error = errno;
  const std::string cannot_finish = "cannot finish '" + utf8_of_path(name_) + "': ";
  if (result != 0) throw host_error(cannot_finish + sf_error_number(result));
  // The FLAC encoder writes its last frames and the header's length while closing, and
  // libsndfile reports no failure there: the finished file must read back whole.
  if (readable_samples(path_) != written_samples_)
    throw host_error(cannot_finish + write_failure_reason(nullptr, system_error,
                                                          "it does not read back whole (" +
                                                              std::to_string(written_samples_) +
                                                              " samples written)"));
}

// The samples that the file's header gives, once the last of them has been read; -1 when the
// file cannot be opened or they do not all read.
std::int64_t sound_file_writer::readable_samples(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = open_sound_file(path, SFM_READ, &info);
  if (!file) return -1;
  constexpr sf_count_t tail = 64;
  std::vector<float> samples(static_cast<std::size_t>(tail * info.channels));
  const sf_count_t from = std::max<sf_count_t>(info.frames - tail, 0);
  const bool whole =
      info.frames >= 0 && info.frames < SF_COUNT_MAX &&
      (info.frames == 0 || (sf_seek(file, from, SEEK_SET) == from &&
                            sf_readf_float(file, samples.data(), tail) == info.frames - from));
  sf_close(file);
  return whole ? info.frames : -1;
}

}  // namespace hushwell::host
