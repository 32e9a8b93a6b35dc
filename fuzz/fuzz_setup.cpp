/*
 * Loads the runtime libraries and switches between them, draws host set-ups from the fuzz input,
 * and prices signal-path work. prepare_fuzzing comes first; use_runtime then selects the functions
 * and the model folder that check_cpu_runtime_output works with. A drawn rate goes through
 * engine_rate_hz, and the whole hertz it gives feed the cost functions. affordable_samples turns
 * what is left of the budget into a block length.
 */
#include "fuzz_setup.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "fuzz_failure.h"
#include "loading/bound_runtime.h"
#include "loading/library_loader.h"
#include "loading/module_paths.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "runtime_functions.h"
#include "support/test_runtime.h"

namespace hushwell::fuzz {

using namespace Steinberg::Vst;

namespace {

// The path is made absolute against the current directory before loading. A failed load ends the
// process, so callers never get null.
void* runtime_library(const char* file) {
  void* library = hushwell::platform::load_library_file(std::filesystem::absolute(file));
  if (library == nullptr) fuzz_failure("cannot load the runtime %s", file);
  return library;
}

}  // namespace

void prepare_fuzzing() {
  test::test_runtime::use();
  runtime_library(HUSHWELL_CPU_RUNTIME_FILE);
  // A stream without a buffer drops what is written to it. fuzz_failure writes through C stderr,
  // so its messages still appear.
  std::cerr.rdbuf(nullptr);
}

void use_runtime(bool cpu_runtime) {
  const char* file = cpu_runtime ? HUSHWELL_CPU_RUNTIME_FILE : HUSHWELL_TEST_RUNTIME_FILE;
  // Loaded once already: this only finds the library again.
  if (!hushwell::bind_runtime_functions(runtime_library(file))) {
    fuzz_failure("the runtime %s lacks an NvAFX function", file);
  }
  // Follows the binding because check_cpu_runtime_output builds its model path from this
  // directory.
  hushwell::set_sdk_directory(std::filesystem::path(file).parent_path());
}

void check_cpu_runtime_output(const float* samples, std::size_t count) {
  constexpr std::uint32_t frame = 480;
  const auto& nvafx = hushwell::runtime();
  const std::string model =
      (hushwell::get_sdk_directory() / "models" / "denoiser_48k.wpkg").string();
  NvAFX_Handle effect = nullptr;
  // Evaluated left to right and stopped at the first non-zero status, so the rate and the model
  // path are set before load runs.
  if (nvafx.create_effect(NVAFX_EFFECT_DENOISER, &effect) != 0 ||
      nvafx.set_u32(effect, NVAFX_PARAM_SAMPLE_RATE, 48000) != 0 ||
      nvafx.set_string(effect, NVAFX_PARAM_MODEL_PATH, model.c_str()) != 0 ||
      nvafx.load(effect) != 0) {
    fuzz_failure("the CPU runtime did not load %s", model.c_str());
  }
  std::vector<float> input(frame), output(frame);
  // With count 1000 the frames start at 0, 480 and 960, and the last takes 40 samples and 440
  // zeros. With count 0 the model is loaded but nothing runs.
  for (std::size_t start = 0; start < count; start += frame) {
    // The last frame padded with zeros.
    const std::size_t taken = std::min<std::size_t>(frame, count - start);
    std::fill(std::copy_n(samples + start, taken, input.begin()), input.end(), 0.0f);
    const float* in[] = {input.data()};
    float* out[] = {output.data()};
    if (nvafx.run(effect, in, out, frame, 1) != 0) fuzz_failure("NvAFX_Run failed");
    for (std::uint32_t i = 0; i < frame; ++i) {
      if (!std::isfinite(output[i])) {
        fuzz_failure("the CPU runtime made %g from input %g (frame sample %u)", output[i], input[i],
                     i);
      }
    }
  }
  nvafx.destroy_effect(effect);
}

void check_no_effect_left() {
  if (const int left = test::test_runtime::live_effects(); left != 0) {
    fuzz_failure("%d effects of the runtime outlived their processor", left);
  }
}

double host_rate_hz(fuzz_input& in) {
  constexpr double rates[] = {48000, 48000, 48000,  44100, 96000, 22050,
                              32000, 8000,  192000, 11025, 88200, 48000.5};
  const std::uint8_t kind = in.byte();
  // The 240 values below 0xf0 divide evenly over the 12 entries, 20 each, so 48000 gets 60 of 256
  // byte values. An exhausted input reads 0 and gives 48000.
  if (kind < 0xf0) return rates[kind % std::size(rates)];
  return 100 + in.u32() % 400000;
}

std::int32_t max_block_samples(fuzz_input& in) {
  constexpr std::int32_t blocks[] = {1,   2,   17,  32,   64,   100,  128, 256,
                                     441, 480, 512, 1000, 1024, 2048, 4096};
  const std::uint8_t kind = in.byte();
  // 240 values over 15 entries give each size 16; an exhausted input gives blocks of one sample.
  if (kind < 0xf0) return blocks[kind % std::size(blocks)];
  return 1 + in.u16() % 4096;
}

// Mono and stereo are listed twice, so they come up about twice as often as the others; an
// exhausted input gives mono.
SpeakerArrangement speaker_arrangement(fuzz_input& in) {
  constexpr SpeakerArrangement arrangements[] = {
      SpeakerArr::kMono,  SpeakerArr::kStereo,  SpeakerArr::kMono,    SpeakerArr::kStereo,
      SpeakerArr::kEmpty, SpeakerArr::k30Cine,  SpeakerArr::k40Music, SpeakerArr::k50,
      SpeakerArr::k51,    SpeakerArr::k61Music, SpeakerArr::k71Cine,  SpeakerArr::kStereoSurround};
  return in.pick(arrangements);
}

std::uint32_t engine_rate_hz(double rate_hz) {
  // The cast drops the fraction, so 48000.5 becomes 48000. NaN fails the comparisons and gives 0,
  // and the upper bound keeps the cast within 32 bits.
  return rate_hz >= 1.0 && rate_hz <= 1.0e9 ? static_cast<std::uint32_t>(rate_hz) : 0;
}

namespace {

// Outside 1/256 to 256 times 48 kHz no engine runs, only the delay line.
bool converting(std::uint32_t engine_rate_hz) {
  // 48000 / 256 is 187.5, hence 188 as the lowest whole rate; 48000 x 256 is 12288000.
  return engine_rate_hz != 48000 && engine_rate_hz >= 188 && engine_rate_hz <= 12288000;
}

}  // namespace

std::uint64_t work_per_sample(std::uint32_t engine_rate_hz) {
  if (!converting(engine_rate_hz)) return 1;
  // At 8000 Hz the quotient is 6 and a sample costs 24. At 44100 it is 1 and at 96000 it is 0,
  // raised to 1, so both cost 4.
  return 4 * std::max<std::uint64_t>(1, 48000 / engine_rate_hz);
}

std::uint64_t setup_work(std::uint32_t engine_rate_hz, std::int32_t channels) {
  // At 96000 Hz this is 1 + 2 = 3, so one channel costs 3072; at 44100 it is 1 and costs 1024.
  const std::uint64_t per_engine = converting(engine_rate_hz) ? 1 + engine_rate_hz / 48000 : 1;
  return 1024 * per_engine * std::max<std::uint64_t>(channels, 1);
}

std::int32_t affordable_samples(std::uint64_t work_done, std::uint64_t work_per_sample,
                                std::int32_t channels) {
  // An overspent budget counts as 0 instead of wrapping around, and the clamp below still grants
  // one sample. An untouched budget at 4 per sample and 2 channels pays for 65536 / 8 = 8192.
  const std::uint64_t left = work_done < work_budget ? work_budget - work_done : 0;
  const std::uint64_t samples = left / (work_per_sample * std::max<std::uint64_t>(channels, 1));
  return static_cast<std::int32_t>(std::clamp<std::uint64_t>(samples, 1, 1 << 30));
}

}  // namespace hushwell::fuzz
