#pragma once
// What every processor fuzz target does first and last: bind the test runtime once, keep the
// plugin's diagnostic log quiet, and choose host set-ups from the input.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace hushwell::fuzz {

// Loads the test runtime and the CPU runtime and binds the test runtime as the runtime. The
// plugin's diagnostic log (std::cerr) goes quiet: injected failures would make it print a line
// for nearly every input, while sanitizer reports and broken invariants still reach standard
// error.
void prepare_fuzzing();

// Binds the CPU runtime (its folder, with the shipped model, as the sdk directory) or the test
// runtime for the processors built from now on.
void use_runtime(bool cpu_runtime);

// The CPU runtime's NvAFX_Run straight on frames of `samples` (any values: NaN, infinities,
// the largest floats, subnormals), 480 at a time with the shipped model, in a fresh effect;
// a failure when an output sample is not finite. For the CPU runtime bound by use_runtime.
void check_cpu_runtime_output(const float* samples, std::size_t count);

// A failure when an effect of the test runtime outlives every processor.
void check_no_effect_left();

// Common rates first (48 kHz most), then any whole rate from 100 Hz to 400 kHz.
double host_rate_hz(fuzz_input& in);
// Common block sizes, then any from 1 to 4096.
std::int32_t max_block_samples(fuzz_input& in);
// Arrangements of 0 to 8 channels.
Steinberg::Vst::SpeakerArrangement speaker_arrangement(fuzz_input& in);

// The rate the processor sets its engines up for: whole hertz, 0 for a rate none can take.
std::uint32_t engine_rate_hz(double rate_hz);

// Samples x engines through the signal path that one input may take, and what one sample of one
// engine counts at a rate: at 48 kHz nothing is converted, elsewhere two sinc converters run,
// more so the lower the rate. Enough for a second of mono audio at 48 kHz, a third of a second
// at 44.1 kHz, little enough that no input takes much over 50 ms.
inline constexpr std::uint64_t work_budget = 1 << 16;
std::uint64_t work_per_sample(std::uint32_t engine_rate_hz);
// What the CPU runtime's neural network adds: a sample through it costs this many times one
// through the identity effect.
inline constexpr std::uint64_t cpu_runtime_work_factor = 4;
// What setting up `channels` engines costs: about a thousand samples each, and more the higher a
// converting rate, as the converters are measured by feeding them a sample at a time.
std::uint64_t setup_work(std::uint32_t engine_rate_hz, std::int32_t channels);
// The longest block that what is left of the budget still pays for (at least one sample).
std::int32_t affordable_samples(std::uint64_t work_done, std::uint64_t work_per_sample,
                                std::int32_t channels);

}  // namespace hushwell::fuzz
