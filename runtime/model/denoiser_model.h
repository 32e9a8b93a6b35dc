#pragma once
// The denoiser model file (.wpkg) of the CPU runtime: a small versioned binary record of the
// denoiser's parameters, compiled at build time from a readable "key = value" text. It is
// written as version 4 (model_file.h: these fields sealed with a size and a checksum).
//
// Layout of version 1, all integers little-endian (24 bytes):
//   offset 0   8 bytes  magic "HWDNMODL"
//   offset 8   u32      format version, 1
//   offset 12  u32      sample rate in Hz (48000)
//   offset 16  u32      samples per frame (480)
//   offset 20  i32      noise suppression depth in dB (negative, -1 to -90)

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hushwell::model {

inline constexpr std::string_view file_magic = "HWDNMODL";
inline constexpr std::uint32_t format_version = 1;
inline constexpr std::size_t version_offset = 8;
// Every layout's fields start after the magic and the version.
inline constexpr std::size_t fields_offset = 12;
inline constexpr std::size_t file_size_bytes = 24;  // version 1

// The values that the CPU runtime supports.
inline constexpr std::uint32_t supported_sample_rate_hz = 48000;
inline constexpr std::uint32_t supported_frame_samples = 480;
inline constexpr std::int32_t deepest_noise_suppress_db = -90;
inline constexpr std::int32_t shallowest_noise_suppress_db = -1;

struct denoiser_model {
  std::uint32_t sample_rate_hz = supported_sample_rate_hz;
  std::uint32_t frame_samples = supported_frame_samples;
  std::int32_t noise_suppress_db = -30;
};

// Why a file was refused, in the order the reader checks.
enum class read_error {
  truncated,  // shorter (or longer) than its version's layout, or than its size field says
  wrong_magic,
  wrong_version,
  checksum_mismatch,  // version 4: the content is not what was written
  bad_value,          // a parameter outside the supported values above
};

// Reads a version 1 file, or a version 4 file that seals one.
std::variant<denoiser_model, read_error> read_model(std::span<const std::uint8_t> bytes);
// The fields of version 1 from its offset 12 on (size, then values checked).
std::variant<denoiser_model, read_error> read_model_fields(std::span<const std::uint8_t> fields);

// Writes version 4, as every writer does; write_unchecked_model the same model as version 1.
std::vector<std::uint8_t> write_model(const denoiser_model& model);
std::vector<std::uint8_t> write_unchecked_model(const denoiser_model& model);

// The readable source: "key = value" lines for sample_rate_hz, frame_samples and
// noise_suppress_db, each exactly once; '#' starts a comment. The answer is the model or a
// message naming the line at fault.
std::variant<denoiser_model, std::string> parse_model_source(std::string_view text);

}  // namespace hushwell::model
