#pragma once
// The "Reduction" parameter's steps as text: "0 dB" .. "-60 dB" and "Full", and back.

#include <cstdint>
#include <optional>
#include <string>

namespace hushwell {

// The step a text names: "Full" (any case), or a level in dB with an optional sign (ASCII or
// U+2212) and unit; levels beyond the deepest limit take the deepest. Empty for other text.
std::optional<std::int32_t> reduction_step_from_text(const std::u16string& text);
std::u16string reduction_text_from_step(std::int32_t step);

}  // namespace hushwell
