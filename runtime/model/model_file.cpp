/*
 * Opens and seals model files. open_model_file checks the container and hands on a layout number
 * with a view of the fields; read_model_file then picks the field reader for that layout.
 * seal_model_fields goes the other way and wraps given fields in header, size and checksum. The
 * fields stay a view into the caller's bytes, so those bytes must outlive any model_fields taken
 * from them.
 */
#include "model_file.h"

#include <algorithm>
#include <array>

namespace hushwell::model {
namespace {

constexpr std::size_t layout_offset = 12;
constexpr std::size_t size_offset = 16;

// Byte-wise, reflected: bit 0 of each byte first, as zlib and PNG compute it.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // Entry n is what eight single-bit steps make of n, so crc32 can take a whole byte with one
    // lookup.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// Checks no bounds: the caller must know that offset + 4 bytes exist. Each byte is widened before
// its shift, so the top byte never lands in a sign bit.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
         std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

void put_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> 8 * i));
}

bool is_layout(std::uint32_t version) {
  return version == format_version || is_neural_version(version);
}

}  // namespace

// Empty input gives 0, as the initial value and the final xor cancel out.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) c = crc_table[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::variant<model_fields, read_error> open_model_file(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < file_magic.size()) return read_error::truncated;
  // The length check has to come first, as std::equal reads as many bytes as the magic has.
  if (!std::equal(file_magic.begin(), file_magic.end(), bytes.begin())) {
    return read_error::wrong_magic;
  }
  if (bytes.size() < fields_offset) return read_error::truncated;
  const std::uint32_t version = read_u32(bytes, version_offset);
  // Layout 5 came after the seal, so it only comes sealed: a damaged version field that reads 5
  // is not taken for a bare file.
  if (is_layout(version) && version != neural_deep_filter_format_version) {
    return model_fields{version, bytes.subspan(fields_offset)};
  }
  if (version != checked_format_version) return read_error::wrong_version;
  // The lower bound of 24 bytes keeps the header reads in range and the subtraction below from
  // wrapping. The stored size must match exactly, so a file with extra bytes at its end is also
  // reported as truncated.
  if (bytes.size() < checked_header_bytes + checked_trailer_bytes ||
      read_u32(bytes, size_offset) != bytes.size()) {
    return read_error::truncated;
  }
  const std::size_t checked = bytes.size() - checked_trailer_bytes;
  if (crc32(bytes.first(checked)) != read_u32(bytes, checked)) {
    return read_error::checksum_mismatch;
  }
  // Read only after the checksum has matched, so a wrong_version from here means an intact file
  // with a layout this code does not know, not a damaged one.
  const std::uint32_t layout = read_u32(bytes, layout_offset);
  if (!is_layout(layout)) return read_error::wrong_version;
  // In a file of 100 bytes, checked is 96 and the fields are bytes 20 to 95, 76 in all.
  return model_fields{layout, bytes.subspan(checked_header_bytes, checked - checked_header_bytes)};
}

std::vector<std::uint8_t> seal_model_fields(std::uint32_t layout,
                                            std::span<const std::uint8_t> fields) {
  std::vector<std::uint8_t> bytes(file_magic.begin(), file_magic.end());
  bytes.reserve(checked_header_bytes + fields.size() + checked_trailer_bytes);
  put_u32(bytes, checked_format_version);
  put_u32(bytes, layout);
  put_u32(bytes,
          static_cast<std::uint32_t>(checked_header_bytes + fields.size() + checked_trailer_bytes));
  bytes.insert(bytes.end(), fields.begin(), fields.end());
  // The argument is computed before put_u32 appends anything, so the checksum covers all bytes but
  // its own four.
  put_u32(bytes, crc32(bytes));
  return bytes;
}

std::variant<any_model, read_error> read_model_file(std::span<const std::uint8_t> bytes) {
  const auto opened = open_model_file(bytes);
  if (const auto* error = std::get_if<read_error>(&opened)) return *error;
  const auto& [layout, fields] = std::get<model_fields>(opened);
  if (layout == format_version) {
    auto read = read_model_fields(fields);
    if (const auto* error = std::get_if<read_error>(&read)) return *error;
    return any_model{std::get<denoiser_model>(read)};
  }
  // open_model_file lets only known layouts through, so what is not format_version here is a
  // neural layout.
  auto read = read_neural_fields(layout, fields);
  if (const auto* error = std::get_if<read_error>(&read)) return *error;
  // Moved, so that the weight arrays are not copied; this is why read is not const.
  return any_model{std::move(std::get<neural_model>(read))};
}

}  // namespace hushwell::model
