/*
 * Reads the whole speech file as raw native 32-bit floats into a vector, and turns a file that
 * cannot be opened, a failed read or an empty result into a message.
 */
#include "voice_clip.h"

#include <fstream>

namespace hushwell::runtime_tests {

std::variant<std::vector<float>, std::string> load_test_speech_at_48k_hz() {
  std::ifstream file(HUSHWELL_TEST_SPEECH_FILE, std::ios::binary | std::ios::ate);
  if (!file) return std::string("cannot read " HUSHWELL_TEST_SPEECH_FILE);
  // Opening at the end makes tellg the byte count, which is floored to whole floats: 10 bytes give
  // 2 samples.
  std::vector<float> samples(static_cast<std::size_t>(file.tellg()) / sizeof(float));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
  if (!file || samples.empty()) return std::string("no speech in " HUSHWELL_TEST_SPEECH_FILE);
  return samples;
}

}  // namespace hushwell::runtime_tests
