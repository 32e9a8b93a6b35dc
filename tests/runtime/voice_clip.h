#pragma once
// Test speech: espeak-ng's voice resampled by sox to 48 kHz, as 32-bit float samples.
// Deterministic for a given text and package version.

#include <string>
#include <variant>
#include <vector>

namespace hushwell::runtime_tests {

// The samples, or a message saying what went wrong (e.g. espeak-ng or sox not installed).
std::variant<std::vector<float>, std::string> speak_at_48k_hz(const std::string& text);

}  // namespace hushwell::runtime_tests
