#pragma once
// Texts in the fixed-width character fields of the SDK's factory and class records. Every field
// we fill ends in a zero, so a host can read it as a C string: a text is cut to one character
// less than the field's width, never in the middle of a character.

#include <span>
#include <string_view>

#include "pluginterfaces/base/ftypes.h"

namespace vst3::support {

// The text of a field: up to its first zero, or all of it when it holds none.
std::string_view field_text(std::span<const Steinberg::char8> field);

// Copies UTF-8 `text` into `field`, cut before a character that would not fit; zero-fills the rest.
void copy_text(std::span<Steinberg::char8> field, std::string_view text);

// Converts UTF-8 `text` to UTF-16 in `field`, cut before a character that would not fit (a
// surrogate pair stays whole); zero-fills the rest. Malformed bytes become U+FFFD.
void copy_text(std::span<Steinberg::char16> field, std::string_view text);

}  // namespace vst3::support
