#pragma once
// The SDK's 16-bit text (Steinberg::char16: char16_t on Linux, wchar_t on Windows) as a
// std::u16string, so that tests compare it with u"..." literals on both platforms.

#include <string>

#include "pluginterfaces/base/ftypes.h"

namespace hushwell::test {

static_assert(sizeof(Steinberg::char16) == sizeof(char16_t));

inline std::u16string sdk_text(const Steinberg::char16* text) {
  return reinterpret_cast<const char16_t*>(text);
}

}  // namespace hushwell::test
