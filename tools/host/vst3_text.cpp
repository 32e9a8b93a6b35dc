#include "host/vst3_text.h"

#include <cstdio>
#include <cstring>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace hushwell::host {

namespace {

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

}  // namespace

std::string utf8_of(const Steinberg::Vst::TChar* text, std::size_t capacity) {
  std::string out;
  for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
    char32_t code = static_cast<char16_t>(text[i]);
    const bool high_surrogate = code >= 0xD800 && code < 0xDC00;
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
  return std::string(field, strnlen(field, capacity));
}

std::string hex_of(const Steinberg::FUID& id) {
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
  for (const auto& [flag, name] : names) {
    if (!(flags & flag)) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text.empty() ? "none" : text;
}

}  // namespace hushwell::host
