#pragma once
// Readable text for VST 3 values: UTF-16 strings, class IDs, flags, speaker arrangements.

#include <cstddef>
#include <string>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace hushwell::host {

// A NUL-terminated (or `capacity`-long) UTF-16 string as UTF-8.
std::string utf8_of(const Steinberg::Vst::TChar* text, std::size_t capacity);

// A fixed-size char field that may lack its terminating NUL.
std::string text_of(const char* field, std::size_t capacity);

// The 32 hexadecimal digits of a class ID, as the SDK writes them.
std::string hex_of(const Steinberg::FUID& id);

std::string arrangement_name(Steinberg::Vst::SpeakerArrangement arrangement);
std::string parameter_flag_names(Steinberg::int32 flags);

}  // namespace hushwell::host
