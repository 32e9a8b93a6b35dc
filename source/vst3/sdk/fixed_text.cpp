#include "vst3/sdk/fixed_text.h"

#include <algorithm>
#include <iterator>

namespace vst3::support {
namespace {

using Steinberg::char16;
using Steinberg::char8;

constexpr char32_t replacement_character = 0xFFFD;

bool is_continuation_byte(char8 byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Lead byte patterns of the 2-, 3- and 4-byte sequences; below `smallest` a sequence is an
// overlong form of a shorter one.
struct sequence_form {
  unsigned char lead_mask;
  unsigned char lead_bits;
  std::size_t length_bytes;
  char32_t smallest;
};
constexpr sequence_form multi_byte_forms[] = {
    {0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};

struct decoded_character {
  char32_t code_point;
  std::size_t length_bytes;
};

// One character from the front of non-empty `text`; a malformed sequence counts as one
// replacement character of one byte, so decoding always moves on.
decoded_character decode_front(std::string_view text) {
  constexpr decoded_character malformed{replacement_character, 1};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};

  const auto form = std::ranges::find_if(multi_byte_forms, [lead](const sequence_form& f) {
    return (lead & f.lead_mask) == f.lead_bits;
  });
  if (form == std::end(multi_byte_forms)) return malformed;
  const std::size_t length_bytes = form->length_bytes;
  char32_t code_point = lead & ~form->lead_mask & 0xFF;
  if (text.size() < length_bytes) return malformed;
  for (std::size_t i = 1; i < length_bytes; ++i) {
    if (!is_continuation_byte(text[i])) return malformed;
    code_point = (code_point << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (code_point < form->smallest || code_point > 0x10FFFF || surrogate) return malformed;
  return {code_point, length_bytes};
}

std::string_view up_to_zero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace

std::string_view field_text(std::span<const char8> field) {
  return up_to_zero(std::string_view(field.data(), field.size()));
}

void copy_text(std::span<char8> field, std::string_view text) {
  std::ranges::fill(field, char8{0});
  if (field.empty()) return;
  text = up_to_zero(text);
  std::size_t length = std::min(text.size(), field.size() - 1);
  // Back off to the start of the character that the cut would split (at most 3 bytes back).
  for (int step = 0; step < 3 && length < text.size() && length > 0; ++step) {
    if (!is_continuation_byte(text[length])) break;
    --length;
  }
  std::ranges::copy(text.substr(0, length), field.begin());
}

void copy_text(std::span<char16> field, std::string_view text) {
  std::ranges::fill(field, char16{0});
  if (field.empty()) return;
  text = up_to_zero(text);
  const std::size_t capacity_units = field.size() - 1;
  std::size_t written_units = 0;
  while (!text.empty()) {
    const auto [code_point, length_bytes] = decode_front(text);
    if (code_point < 0x10000) {
      if (written_units + 1 > capacity_units) break;
      field[written_units++] = static_cast<char16>(code_point);
    } else {
      if (written_units + 2 > capacity_units) break;
      const char32_t offset = code_point - 0x10000;
      field[written_units++] = static_cast<char16>(0xD800 + (offset >> 10));
      field[written_units++] = static_cast<char16>(0xDC00 + (offset & 0x3FF));
    }
    text.remove_prefix(length_bytes);
  }
}

}  // namespace vst3::support
