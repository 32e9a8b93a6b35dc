#include "voice_clip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace hushwell::runtime_tests {
namespace {

bool installed(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

std::variant<std::vector<float>, std::string> speak_at_48k_hz(const std::string& text) {
  for (const char* program : {"espeak-ng", "sox"}) {
    if (!installed(program)) {
      return std::string(program) + " is not installed (scripts/install-deps.sh installs it)";
    }
  }
  const auto stem =
      std::filesystem::path(::testing::TempDir()) / ("hushwell_speech_" + std::to_string(getpid()));
  const auto wav = stem.string() + ".wav", raw = stem.string() + ".f32";
  // sox -D: no dither, so that the samples are the same on every run.
  const auto command = "espeak-ng -v en-us -s 150 -w '" + wav + "' '" + text + "' && sox -D '" +
                       wav + "' -r 48000 -c 1 -e floating-point -b 32 -t raw '" + raw + "'";
  const int status = std::system(command.c_str());
  std::vector<float> samples;
  if (status == 0) {
    std::ifstream file(raw, std::ios::binary | std::ios::ate);
    samples.resize(static_cast<std::size_t>(file.tellg()) / sizeof(float));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
  }
  std::filesystem::remove(wav);
  std::filesystem::remove(raw);
  if (status != 0 || samples.empty()) return "cannot make speech: " + command;
  return samples;
}

}  // namespace hushwell::runtime_tests
