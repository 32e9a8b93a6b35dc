#pragma once
// Readable text for VST 3 values: UTF-16 strings, class IDs, flags, speaker arrangements.

#include <cstddef>
#include <string>
#include <string_view>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace hushwell::host {

// A NUL-terminated (or `capacity`-long) UTF-16 string as UTF-8.
std::string utf8_of(const Steinberg::Vst::TChar* text, std::size_t capacity);

// UTF-8 text (the command line's) as UTF-16; a byte that is no part of valid UTF-8 becomes
// U+FFFD.
std::u16string utf16_of(std::string_view text);

// Copies `text` into `out`, NUL-terminated, cut at the 127 units that fit (never inside a
// surrogate pair); false when it had to cut.
bool copy_to_string128(std::u16string_view text, Steinberg::Vst::String128 out);

// A fixed-size char field that may lack its terminating NUL.
std::string text_of(const char* field, std::size_t capacity);

// The 32 hexadecimal digits of a class ID, as the SDK writes them.
std::string hex_of(const Steinberg::FUID& id);

std::string arrangement_name(Steinberg::Vst::SpeakerArrangement arrangement);
std::string parameter_flag_names(Steinberg::int32 flags);

}  // namespace hushwell::host
