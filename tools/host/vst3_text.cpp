/*
 * Converts between the UTF-16 text of VST 3 and the host's UTF-8, and words IDs, speaker
 * arrangements and parameter flags for display. Both directions go by way of whole code points:
 * next_code_point decodes UTF-8 for utf16_of, and append_utf8 encodes what utf8_of has joined from
 * surrogate pairs.
 */
#include "host/vst3_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace hushwell::host {

namespace {

// Writes one to four bytes, six bits in each continuation byte. U+20AC takes the three-byte branch
// and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The code point of the UTF-8 sequence at `text[i]`, advancing `i` past it; U+FFFD, one byte
// on, for a byte that starts no valid sequence (overlong, surrogate, beyond U+10FFFF, cut off).
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  // `smallest` is the lowest code point that needs this sequence length; a lower result is an
  // overlong form.
  char32_t code = 0, smallest = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, smallest = 0x10000;
  }
  // A stray continuation byte or an impossible lead leaves length at 0 and fails here. The size
  // check comes before the loop so that no read passes the end of the text.
  bool valid = length > 0 && i + length <= text.size();
  for (std::size_t k = 1; valid && k < length; ++k) {
    valid = (byte(i + k) & 0xC0) == 0x80;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // C0 80 decodes to 0, below the 0x80 minimum, so it is refused; i then moves one byte, and 80 is
  // judged afresh as a lead.
  valid = valid && code >= smallest && code <= 0x10FFFF && !(code >= 0xD800 && code < 0xE000);
  i += valid ? length : 1;
  return valid ? code : U'\uFFFD';
}

}  // namespace

std::u16string utf16_of(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t code = next_code_point(text, i);
    if (code < 0x10000) {
      out += static_cast<char16_t>(code);
    } else {
      // Beyond U+FFFF the offset from 0x10000 is split into two ten-bit halves: U+1F600 gives
      // 0xF600, hence D83D and DE00.
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
  }
  return out;
}

bool copy_to_string128(std::u16string_view text, Steinberg::Vst::String128 out) {
  // The size is taken from the String128 type because `out`, as a parameter, is only a pointer.
  // One unit is kept for the NUL.
  constexpr std::size_t capacity = sizeof(Steinberg::Vst::String128) / sizeof(out[0]);
  std::size_t length = std::min(text.size(), capacity - 1);
  // Never half a surrogate pair at the cut.
  if (length < text.size() && length > 0 && text[length - 1] >= 0xD800 && text[length - 1] < 0xDC00)
    --length;
  std::copy_n(text.begin(), length, out);
  out[length] = 0;
  return length == text.size();
}

std::string utf8_of(const Steinberg::Vst::TChar* text, std::size_t capacity) {
  std::string out;
  for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
    char32_t code = static_cast<char16_t>(text[i]);
    const bool high_surrogate = code >= 0xD800 && code < 0xDC00;
    // The bound keeps the look-ahead inside the field when a high surrogate is its last unit.
    if (high_surrogate && i + 1 < capacity) {
      const char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    append_utf8(out, code);
  }
  return out;
}

std::string text_of(const char* field, std::size_t capacity) {
  // strnlen stops at `capacity`, so a field filled to the end is read without running past it.
  return std::string(field, strnlen(field, capacity));
}

std::string hex_of(const Steinberg::FUID& id) {
  // Room for 32 digits and the terminating NUL.
  char digits[33] = {};
  id.toString(digits);
  return digits;
}

std::string arrangement_name(Steinberg::Vst::SpeakerArrangement arrangement) {
  namespace arr = Steinberg::Vst::SpeakerArr;
  const int channels = arr::getChannelCount(arrangement);
  char text[64];
  if (arrangement == arr::kMono) return "mono (1 channel)";
  if (arrangement == arr::kStereo) return "stereo (2 channels)";
  // Arrangements other than mono and stereo show their channel count and the raw speaker bits in
  // hexadecimal.
  std::snprintf(text, sizeof text, "%d channel%s (speakers 0x%llx)", channels,
                channels == 1 ? "" : "s", static_cast<unsigned long long>(arrangement));
  return text;
}

std::string parameter_flag_names(Steinberg::int32 flags) {
  using info = Steinberg::Vst::ParameterInfo;
  static constexpr struct {
    Steinberg::int32 flag;
    const char* name;
  } names[] = {{info::kCanAutomate, "automatable"},  {info::kIsReadOnly, "read-only"},
               {info::kIsWrapAround, "wrap-around"}, {info::kIsList, "list"},
               {info::kIsHidden, "hidden"},          {info::kIsProgramChange, "program change"},
               {info::kIsBypass, "bypass"}};
  std::string text;
  // Names follow the table's order, so automatable and bypass together give "automatable, bypass";
  // bits outside the table add nothing.
  for (const auto& [flag, name] : names) {
    if (!(flags & flag)) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text.empty() ? "none" : text;
}

}  // namespace hushwell::host
