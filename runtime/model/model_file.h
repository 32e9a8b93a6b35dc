#pragma once
// Model files of every version, and version 4: one of the other layouts (1 speexdsp's
// preprocessor, 2, 3 and 5 the neural denoiser) sealed with the file's size and a CRC-32, so that a
// file damaged on its way to the user, or cut short, is refused before any of its values is used.
//
// Layout of version 4, little-endian:
//   offset 0   8 bytes  magic "HWDNMODL"
//   offset 8   u32      format version, 4
//   offset 12  u32      layout: 1, 2, 3 or 5, the version whose fields follow
//   offset 16  u32      file size in bytes, the checksum included
//   offset 20  ...      the layout's fields from its own offset 12 on, unchanged
//   last 4     u32      CRC-32 of every byte before it (the CRC of zlib, PNG and Ethernet:
//                       polynomial 0x04C11DB7 reflected, initial value and final xor 0xFFFFFFFF)
// Versions 1 to 3 carry no checksum and still load as before; layout 5 loads only sealed.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "denoiser_model.h"
#include "neural_model.h"

namespace hushwell::model {

inline constexpr std::uint32_t checked_format_version = 4;
// Magic, version, layout and size before the fields; the checksum after them.
inline constexpr std::size_t checked_header_bytes = 20;
inline constexpr std::size_t checked_trailer_bytes = 4;

std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// A file's layout (the version that says what its fields are) and those fields, from the
// layout's offset 12 on: for a bare layout the file itself, for version 4 what it seals.
struct model_fields {
  std::uint32_t layout;
  std::span<const std::uint8_t> fields;
};

// Checks what every version shares, in this order: length, magic, version; for version 4 its
// size, then its checksum, then its layout. The fields are not read.
std::variant<model_fields, read_error> open_model_file(std::span<const std::uint8_t> bytes);

// A version 4 file of the layout (1, 2, 3 or 5) and its fields (from the layout's offset 12 on).
std::vector<std::uint8_t> seal_model_fields(std::uint32_t layout,
                                            std::span<const std::uint8_t> fields);

// Any model file, of any version, read into the model of its algorithm.
using any_model = std::variant<denoiser_model, neural_model>;
std::variant<any_model, read_error> read_model_file(std::span<const std::uint8_t> bytes);

}  // namespace hushwell::model
