#pragma once
// Test speech: espeak-ng's voice resampled by sox to 48 kHz, as 32-bit float samples, made at
// build time (tests/runtime/CMakeLists.txt) so that programs run under wine can read it too.
// Deterministic for a given text and package version.

#include <string>
#include <variant>
#include <vector>

namespace hushwell::runtime_tests {

// The samples, or a message saying what went wrong.
std::variant<std::vector<float>, std::string> load_test_speech_at_48k_hz();

}  // namespace hushwell::runtime_tests
