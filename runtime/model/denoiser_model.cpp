/*
 * Converts the denoiser's three parameters between a binary record, a struct and readable text.
 * Reading goes from the opened file to its fields, then through a size check and a range check.
 * Writing builds the plain version 1 record first and seals the part after its header. The text
 * parser ends in the same range check as the binary reader, so both accept the same values.
 */
#include "denoiser_model.h"

#include <charconv>
#include <map>

#include "model_file.h"

namespace hushwell::model {
namespace {

// Offsets count from the start of a version 1 file; read_model_fields subtracts fields_offset,
// because its span starts there.
constexpr std::size_t sample_rate_offset = 12;
constexpr std::size_t frame_samples_offset = 16;
constexpr std::size_t noise_suppress_offset = 20;

// Puts the bytes together lowest first, whatever the machine's byte order: E0 01 00 00 gives
// 0x1E0, 480. The caller must have checked that four bytes follow the offset.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
         std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

void write_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> 8 * i);
}

// Empty when the CPU runtime supports every value of the model.
std::string unsupported_value(const denoiser_model& model) {
  if (model.sample_rate_hz != supported_sample_rate_hz) {
    return "sample_rate_hz must be " + std::to_string(supported_sample_rate_hz);
  }
  if (model.frame_samples != supported_frame_samples) {
    return "frame_samples must be " + std::to_string(supported_frame_samples);
  }
  // Both ends are allowed: -90 and -1 pass, 0 and -91 do not.
  if (model.noise_suppress_db < deepest_noise_suppress_db ||
      model.noise_suppress_db > shallowest_noise_suppress_db) {
    return "noise_suppress_db must be from " + std::to_string(deepest_noise_suppress_db) + " to " +
           std::to_string(shallowest_noise_suppress_db);
  }
  return {};
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  // Blank text must leave here, since substr would throw on a start of npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The number must fill the whole text: "480x" stops early and fails, as does a value too large for
// the type. An unsigned target also refuses a minus sign.
template <typename Integer>
bool parse_integer(std::string_view text, Integer& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::variant<denoiser_model, read_error> read_model(std::span<const std::uint8_t> bytes) {
  const auto opened = open_model_file(bytes);
  if (const auto* error = std::get_if<read_error>(&opened)) return *error;
  const auto& [layout, fields] = std::get<model_fields>(opened);
  // A file can open properly and still hold another layout, whose fields must not be read as
  // these.
  if (layout != format_version) return read_error::wrong_version;
  return read_model_fields(fields);
}

std::variant<denoiser_model, read_error> read_model_fields(std::span<const std::uint8_t> fields) {
  // Exactly 12 bytes, which keeps the three reads below in bounds.
  if (fields.size() != file_size_bytes - fields_offset) return read_error::truncated;
  denoiser_model model;
  model.sample_rate_hz = read_u32(fields, sample_rate_offset - fields_offset);
  model.frame_samples = read_u32(fields, frame_samples_offset - fields_offset);
  // The signed depth travels as its two's complement bits: -30 is stored as 0xFFFFFFE2 and comes
  // back as -30.
  model.noise_suppress_db =
      static_cast<std::int32_t>(read_u32(fields, noise_suppress_offset - fields_offset));
  if (!unsupported_value(model).empty()) return read_error::bad_value;
  return model;
}

std::vector<std::uint8_t> write_model(const denoiser_model& model) {
  const auto unchecked = write_unchecked_model(model);
  // Only the bytes from offset 12 on are handed over; the magic and version 1 number in front are
  // left out.
  return seal_model_fields(format_version, std::span(unchecked).subspan(fields_offset));
}

std::vector<std::uint8_t> write_unchecked_model(const denoiser_model& model) {
  std::vector<std::uint8_t> bytes(file_size_bytes);
  std::copy(file_magic.begin(), file_magic.end(), bytes.begin());
  write_u32(bytes, version_offset, format_version);
  write_u32(bytes, sample_rate_offset, model.sample_rate_hz);
  write_u32(bytes, frame_samples_offset, model.frame_samples);
  write_u32(bytes, noise_suppress_offset, static_cast<std::uint32_t>(model.noise_suppress_db));
  return bytes;
}

std::variant<denoiser_model, std::string> parse_model_source(std::string_view text) {
  denoiser_model model;
  // Doubles as the list of known keys and the record of those already given.
  std::map<std::string_view, bool> seen{
      {"sample_rate_hz", false}, {"frame_samples", false}, {"noise_suppress_db", false}};
  for (int line_number = 1; !text.empty(); ++line_number) {
    const auto end_of_line = text.find('\n');
    auto line = text.substr(0, end_of_line);
    // Moves past this line before any continue, so blank and comment lines still advance the text
    // and the line number.
    text =
        end_of_line == std::string_view::npos ? std::string_view{} : text.substr(end_of_line + 1);
    line = trimmed(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const auto where = "line " + std::to_string(line_number) + ": ";
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return where + "expected \"key = value\"";
    const auto key = trimmed(line.substr(0, equals));
    const auto value = trimmed(line.substr(equals + 1));
    const auto known = seen.find(key);
    if (known == seen.end()) return where + "unknown key \"" + std::string(key) + "\"";
    if (known->second) return where + "\"" + std::string(key) + "\" given twice";
    known->second = true;
    // The last branch can only be noise_suppress_db, as unknown keys have returned above. A new
    // key in the map needs its own branch here.
    const bool parsed = key == "sample_rate_hz"  ? parse_integer(value, model.sample_rate_hz)
                        : key == "frame_samples" ? parse_integer(value, model.frame_samples)
                                                 : parse_integer(value, model.noise_suppress_db);
    if (!parsed) return where + "\"" + std::string(value) + "\" is not a whole number";
  }
  // The map is sorted, so with several keys missing the alphabetically first is named:
  // frame_samples for an empty source.
  for (const auto& [key, given] : seen) {
    if (!given) return "\"" + std::string(key) + "\" is missing";
  }
  if (auto problem = unsupported_value(model); !problem.empty()) return problem;
  return model;
}

}  // namespace hushwell::model
