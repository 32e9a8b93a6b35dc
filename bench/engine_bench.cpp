// What the channel engine costs beyond the work it cannot avoid: the two rate conversions
// (identity test effect) and the effect itself (CPU runtime), next to the same engine and the
// same conversions on libsamplerate's best converter, and the conversions on speexdsp's
// candidate builds and qualities against Debian's library at quality 9 (the seam's before).
// Prints the ratios and, per rate, where the time goes.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <samplerate.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "benchmark_arguments.h"
#include "denoiser_channel.h"
#include "libsamplerate_engine.h"
#include "runtime_loader.h"
#include "sample_rate_converter.h"
#include "speex_resampler_builds.h"
#include "summary_reporter.h"

namespace hushwell::bench {
namespace {

using denoiser_channel = hushwell::bench::bound_channel;
using hushwell::runtime;
using hushwell::sample_rate_converter;

// Both conversions meet at this rate: host audio is brought up or down to it, and the effect is
// always loaded with it here.
constexpr std::uint32_t model_rate = 48000;
// At 48 kHz this is 10 ms, the block handed to the effect at a time.
constexpr std::uint32_t frame_samples = 480;

// Handles from dlopen, null where the library could not be opened. A benchmark checks its handle
// before use and reports an error instead of running.
struct runtimes {
  void* test = nullptr;
  void* cpu = nullptr;
};
// Filled once by main before any benchmark runs, and never closed, so functions taken from the
// libraries stay valid until the process ends.
runtimes loaded;

// The engine on libsamplerate's best converter, from its own module.
struct libsamplerate_engine_module {
  hushwell_libsamplerate_engine_bind_fn bind = nullptr;
  hushwell_libsamplerate_engine_create_fn create = nullptr;
  hushwell_libsamplerate_engine_process_fn process = nullptr;
  hushwell_libsamplerate_engine_destroy_fn destroy = nullptr;

  // Leaves the module open on success, since the function pointers point into it. On failure
  // `loaded` stays false and the benchmark that needs the module skips itself.
  bool load() {
    // RTLD_NOW makes a missing dependency fail here rather than in the middle of a timed run, and
    // RTLD_LOCAL keeps the module's symbols from being used to resolve those of libraries loaded
    // later.
    void* module = dlopen(HUSHWELL_LIBSAMPLERATE_ENGINE_FILE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return false;
    bind = reinterpret_cast<hushwell_libsamplerate_engine_bind_fn>(
        dlsym(module, "hushwell_libsamplerate_engine_bind"));
    create = reinterpret_cast<hushwell_libsamplerate_engine_create_fn>(
        dlsym(module, "hushwell_libsamplerate_engine_create"));
    process = reinterpret_cast<hushwell_libsamplerate_engine_process_fn>(
        dlsym(module, "hushwell_libsamplerate_engine_process"));
    destroy = reinterpret_cast<hushwell_libsamplerate_engine_destroy_fn>(
        dlsym(module, "hushwell_libsamplerate_engine_destroy"));
    // One missing symbol rules out the whole module, so code that has seen `loaded` true can call
    // all four pointers without testing them.
    loaded = bind != nullptr && create != nullptr && process != nullptr && destroy != nullptr;
    return loaded;
  }
  // Main ignores the result of load, so this flag is what carries the outcome to the benchmark.
  bool loaded = false;
};
libsamplerate_engine_module libsamplerate_engine;

// Three steady sines whose amplitudes add up to at most 0.45, so the signal stays well inside full
// scale. It depends only on rate and length, which gives every benchmark at one rate the same
// audio.
std::vector<float> voice_like_signal(std::uint32_t rate, std::size_t samples) {
  std::vector<float> signal(samples);
  for (std::size_t n = 0; n < samples; ++n) {
    const double t = double(n) / rate;
    signal[n] = float(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                      0.1 * std::sin(2 * std::numbers::pi * 1730 * t) +
                      0.05 * std::sin(2 * std::numbers::pi * 3100 * t));
  }
  return signal;
}

// Feeds one second of signal round and round to `process`, in blocks of the benchmark's size.
template <class block_processor>
void feed_blocks(benchmark::State& state, std::uint32_t rate, block_processor&& process) {
  // The block size is the first Arg given at registration. It must not exceed one second of
  // samples, because the wrap below only guards the end of the input from position zero onwards.
  const auto block = static_cast<std::uint32_t>(state.range(0));
  const auto input = voice_like_signal(rate, rate);
  std::vector<float> output(block);
  std::size_t position = 0;
  for (auto _ : state) {
    // Only whole blocks are fed. At 44100 Hz with blocks of 512, 86 blocks reach sample 44032; the
    // next would end at 44544, so feeding restarts and the last 68 samples are never used.
    if (position + block > input.size()) position = 0;
    process(block, input.data() + position, output.data());
    // Makes the output count as used, so the compiler cannot drop the work that produced it.
    benchmark::DoNotOptimize(output.data());
    position += block;
  }
  // Samples handled per iteration, by which the summary's time per sample is reckoned.
  state.counters["samples"] = block;
  // The library multiplies this by the iterations and divides by the time, giving seconds of audio
  // per second. A block of 512 at 44100 Hz is 11.6 ms of audio, so an iteration of 11.6
  // microseconds shows about 1000.
  state.counters["x_realtime"] =
      benchmark::Counter(double(block) / rate, benchmark::Counter::kIsIterationInvariantRate);
}

// The identity effect costs next to nothing: what remains is the engine with its converters.
void BM_engine_identity(benchmark::State& state, std::uint32_t rate) {
  if (loaded.test == nullptr) {
    state.SkipWithError("no test runtime at " HUSHWELL_TEST_RUNTIME_FILE);
    return;
  }
  // Selected again in each run and before the engine is set up: with repetitions interleaved at
  // random, a benchmark on the CPU runtime may have run just before.
  use_runtime(loaded.test, HUSHWELL_TEST_RUNTIME_FILE);
  denoiser_channel engine;
  if (!engine.setup(rate, static_cast<std::uint32_t>(state.range(0)))) {
    state.SkipWithError("setup refused");
    return;
  }
  // One engine serves all iterations, so its setup stays outside the timed loop and the figure is
  // that of a stream already running.
  feed_blocks(state, rate, [&](std::uint32_t count, const float* input, float* output) {
    engine.process(count, input, output);
  });
}

// The same with the engine on libsamplerate's best converter.
void BM_libsamplerate_engine_identity(benchmark::State& state, std::uint32_t rate) {
  // The order of the tests matters: `bind` may be null unless `loaded` is true. Binding the same
  // test runtime gives both engines the same effect, which leaves the converter as the difference
  // to compare.
  if (loaded.test == nullptr || !libsamplerate_engine.loaded ||
      !libsamplerate_engine.bind(loaded.test, HUSHWELL_TEST_RUNTIME_FILE)) {
    state.SkipWithError("no test runtime or no " HUSHWELL_LIBSAMPLERATE_ENGINE_FILE);
    return;
  }
  // The module made the engine, so the module's own destroy must free it. unique_ptr does not call
  // the deleter on null, so a refused setup needs no cleanup.
  std::unique_ptr<void, hushwell_libsamplerate_engine_destroy_fn> engine(
      libsamplerate_engine.create(rate, static_cast<std::uint32_t>(state.range(0))),
      libsamplerate_engine.destroy);
  if (engine == nullptr) {
    state.SkipWithError("setup refused");
    return;
  }
  feed_blocks(state, rate, [&](std::uint32_t count, const float* input, float* output) {
    libsamplerate_engine.process(engine.get(), count, input, output);
  });
}

// The CPU runtime's cost depends on its adaptive state, so the engine and the bare effect
// below each start fresh for every iteration and denoise the same two seconds of audio.
constexpr std::uint32_t fresh_run_seconds = 2;

void BM_engine_cpu_runtime(benchmark::State& state, std::uint32_t rate) {
  if (loaded.cpu == nullptr) {
    state.SkipWithError("no CPU runtime at " HUSHWELL_CPU_RUNTIME_FILE);
    return;
  }
  use_runtime(loaded.cpu, HUSHWELL_CPU_RUNTIME_FILE);
  const auto block = static_cast<std::uint32_t>(state.range(0));
  const auto input = voice_like_signal(rate, fresh_run_seconds * rate);
  std::vector<float> output(block);
  // Optional lets each iteration build a new engine in the same place, so no adaptive state passes
  // from one iteration to the next.
  std::optional<denoiser_channel> engine;
  for (auto _ : state) {
    // Building and setting up the engine, which includes preparing its effect, is kept off the
    // clock.
    state.PauseTiming();
    engine.emplace();
    engine->setup(rate, block);
    state.ResumeTiming();
    // At 44100 Hz the input has 88200 samples, which makes 172 blocks of 512; the last 136 samples
    // are left out.
    for (std::size_t position = 0; position + block <= input.size(); position += block) {
      engine->process(block, input.data() + position, output.data());
      benchmark::DoNotOptimize(output.data());
    }
    state.PauseTiming();
    // Destroyed while the clock is stopped, so that only processing is timed.
    engine.reset();
    state.ResumeTiming();
  }
  // Integer division rounds down to the samples really processed: 88200 / 512 * 512 = 88064. Using
  // the full input size would make the cost per sample look too low.
  state.counters["samples"] = double(input.size() / block * block);
}

// One direction of conversion through our converter seam (speexdsp), as the engine uses it.
class seam_conversion {
 public:
  seam_conversion(std::uint32_t from, std::uint32_t to) {
    // The converter must exist before it can be set to its rates, so reset is tried only after
    // create has succeeded.
    ready_ = converter_.create() && converter_.reset(from, to);
  }
  bool ready() const { return ready_; }
  // Converts all of `input` into `output`, which has room for it; answers the frames made.
  long operator()(const float* input, long input_frames, float* output, long output_frames) {
    sample_rate_converter::progress done;
    converter_.process(input, input_frames, output, output_frames, done);
    return long(done.output_generated);
  }

 private:
  sample_rate_converter converter_;
  bool ready_ = false;
};

// The same through libsamplerate's best converter.
class libsamplerate_conversion {
 public:
  libsamplerate_conversion(std::uint32_t from, std::uint32_t to)
      : state_(src_new(SRC_SINC_BEST_QUALITY, 1, &error_), src_delete), ratio_(double(to) / from) {}
  bool ready() const { return state_ != nullptr; }
  long operator()(const float* input, long input_frames, float* output, long output_frames) {
    // Zeroing the struct also leaves end_of_input at 0, which tells libsamplerate that more audio
    // follows and that it must keep its filter history between calls.
    SRC_DATA data{};
    data.data_in = input;
    data.input_frames = input_frames;
    data.data_out = output;
    data.output_frames = output_frames;
    // libsamplerate wants output rate over input rate: from 44100 to 48000 Hz that is about 1.088.
    data.src_ratio = ratio_;
    src_process(state_.get(), &data);
    return data.output_frames_gen;
  }

 private:
  // Must be declared before `state_`: members are initialised in declaration order, and src_new
  // writes its error code here while `state_` is being made.
  int error_ = 0;
  std::unique_ptr<SRC_STATE, decltype(&src_delete)> state_;
  double ratio_;
};

// The same through one speexdsp build at one quality: the candidates for the seam.
const speex_resampler::functions debian_library = {
    speex_resampler_init,          speex_resampler_destroy,
    speex_resampler_process_float, speex_resampler_get_input_latency,
    speex_resampler_skip_zeros,    speex_resampler_reset_mem,
    RESAMPLER_ERR_SUCCESS};

// Library and quality are template arguments, so each pair is a type of its own with the same
// constructor and call as the other conversions, and BM_bare_conversions can take any of them.
template <const speex_resampler::functions* library, int quality>
class speex_conversion {
 public:
  speex_conversion(std::uint32_t from, std::uint32_t to)
      : state_(library->init(1, from, to, quality, &error_), library->destroy) {
    // Drops the zeros the filter's delay would put at the start of the output. It has to happen
    // before the first samples are processed, and needs a state that was really made.
    if (state_ != nullptr) library->skip_zeros(state_.get());
  }
  bool ready() const { return state_ != nullptr; }
  long operator()(const float* input, long input_frames, float* output, long output_frames) {
    // Both counts work in two directions: they go in as samples available and room, and come back
    // as samples consumed and written.
    auto in = std::uint32_t(input_frames);
    auto out = std::uint32_t(output_frames);
    library->process_float(state_.get(), 0, input, &in, output, &out);
    return long(out);
  }

 private:
  // Declared before `state_` because init writes to it while `state_` is being initialised.
  int error_ = 0;
  std::unique_ptr<speex_resampler::state, void (*)(speex_resampler::state*)> state_;
};

// Ties a name to one instantiation of the benchmark. Main registers under this name and the
// summary looks results up by it, so the two cannot drift apart.
struct speex_candidate {
  const char* name;
  void (*run)(benchmark::State&, std::uint32_t);
};

// The engine's two conversions with nothing around them: each host block to 48 kHz, and back
// in frames of 480 as the engine hands them out.
template <class conversion>
void BM_bare_conversions(benchmark::State& state, std::uint32_t rate) {
  const auto block = static_cast<std::uint32_t>(state.range(0));
  conversion up(rate, model_rate);
  conversion down(model_rate, rate);
  if (!up.ready() || !down.ready()) {
    state.SkipWithError("no converter");
    return;
  }
  const auto input = voice_like_signal(rate, rate);
  // Must hold an unfinished frame of up to 479 samples plus what one block converts to, with room
  // to spare. For 512 samples at 44100 Hz that is 1920 + 1114 + 16 = 3050 places, while a block
  // yields about 557 samples.
  std::vector<float> model(4 * frame_samples + 2 * std::size_t(block) * model_rate / rate + 16);
  // Twice what one frame becomes at the host rate, plus a margin: 882 + 16 at 44100 Hz, where a
  // frame gives about 441 samples.
  std::vector<float> output(2 * std::size_t(frame_samples) * rate / model_rate + 16);
  long model_fill = 0;
  std::size_t position = 0;
  for (auto _ : state) {
    if (position + block > input.size()) position = 0;
    // New samples go behind those left from earlier blocks, and the room offered shrinks by the
    // same amount.
    model_fill += up(input.data() + position, long(block), model.data() + model_fill,
                     long(model.size()) - model_fill);
    long taken = 0;
    // Runs as often as whole frames are ready, which may be not at all. A block of 32 at 44100 Hz
    // adds about 35 samples, so a frame is converted back only about every 14th iteration; the
    // average over many iterations is what counts.
    for (; model_fill - taken >= long(frame_samples); taken += frame_samples) {
      down(model.data() + taken, long(frame_samples), output.data(), long(output.size()));
      benchmark::DoNotOptimize(output.data());
    }
    // Moves the unfinished frame to the front, so that the fill never grows beyond 479 samples
    // between iterations.
    std::copy(model.begin() + taken, model.begin() + model_fill, model.begin());
    model_fill -= taken;
    position += block;
  }
  state.counters["samples"] = block;
}

// Debian's library at quality 9 was the seam's before; the full sinc table is our build's.
const speex_candidate speex_candidates[] = {
    {"debian_q9", BM_bare_conversions<speex_conversion<&debian_library, 9>>},
    {"debian_q6", BM_bare_conversions<speex_conversion<&debian_library, 6>>},
    {"full_table_q6", BM_bare_conversions<speex_conversion<&speex_resampler::full_table, 6>>},
    {"full_table_q7", BM_bare_conversions<speex_conversion<&speex_resampler::full_table, 7>>},
    {"full_table_q9", BM_bare_conversions<speex_conversion<&speex_resampler::full_table, 9>>},
};

// A CPU runtime effect with the model file of that name beside the runtime (versions 2 and 3:
// the neural network, version 1: speexdsp) loaded, or null (the run then says why).
NvAFX_Handle loaded_cpu_effect(benchmark::State& state, const char* model_file) {
  if (loaded.cpu == nullptr) {
    state.SkipWithError("no CPU runtime at " HUSHWELL_CPU_RUNTIME_FILE);
    return nullptr;
  }
  // Has to come before runtime() is asked for its functions, as the test runtime may have been
  // selected last.
  use_runtime(loaded.cpu, HUSHWELL_CPU_RUNTIME_FILE);
  const auto& functions = runtime();
  const auto model =
      (std::filesystem::path(HUSHWELL_CPU_RUNTIME_FILE).parent_path() / "models" / model_file)
          .string();
  // Starts as null so that the failure path can tell whether there is an effect to destroy.
  NvAFX_Handle effect = nullptr;
  // Zero means success, and the chain stops at the first call that fails. Sample rate and model
  // path are set first because load acts on them.
  if (functions.create_effect(NVAFX_EFFECT_DENOISER, &effect) != 0 ||
      functions.set_u32(effect, NVAFX_PARAM_SAMPLE_RATE, model_rate) != 0 ||
      functions.set_string(effect, NVAFX_PARAM_MODEL_PATH, model.c_str()) != 0 ||
      functions.load(effect) != 0) {
    if (effect != nullptr) functions.destroy_effect(effect);
    state.SkipWithError("the CPU runtime's effect did not load that model");
    return nullptr;
  }
  return effect;
}

// The effect's own work for the same audio: NvAFX_Run on 480-sample frames, a fresh effect for
// each run.
void BM_effect_run_alone(benchmark::State& state, const char* model_file) {
  const auto input = voice_like_signal(model_rate, fresh_run_seconds * model_rate);
  std::vector<float> output(frame_samples);
  for (auto _ : state) {
    state.PauseTiming();
    // Made while the clock is stopped, so loading the model does not count towards the run;
    // BM_effect_load measures that.
    NvAFX_Handle effect = loaded_cpu_effect(state, model_file);
    // SkipWithError only marks the run as failed and does not leave the loop, so the break is
    // needed to keep a null effect from being used.
    if (effect == nullptr) break;
    state.ResumeTiming();
    // Two seconds are 96000 samples, exactly 200 frames, so nothing is left over and the counter
    // below can use the whole input size.
    for (std::size_t position = 0; position + frame_samples <= input.size();
         position += frame_samples) {
      // The run call takes an array of channel pointers; with one channel, the address of a single
      // pointer serves as that array.
      const float* in = input.data() + position;
      float* out = output.data();
      runtime().run(effect, &in, &out, frame_samples, 1);
      benchmark::DoNotOptimize(output.data());
    }
    state.PauseTiming();
    runtime().destroy_effect(effect);
    state.ResumeTiming();
  }
  state.counters["samples"] = double(input.size());
}

// What a host waits for when it activates the plugin: one effect made and its model loaded.
void BM_effect_load(benchmark::State& state, const char* model_file) {
  // Nothing is paused here, so the figure covers selecting the runtime, making the effect, loading
  // the model and destroying the effect.
  for (auto _ : state) {
    NvAFX_Handle effect = loaded_cpu_effect(state, model_file);
    if (effect == nullptr) break;
    runtime().destroy_effect(effect);
  }
  state.counters["samples"] = 1;  // so that the summary's "per sample" is per load
}

// Shared by main, which registers the CPU runtime benchmarks, and the summary, which splits their
// cost. At 48000 Hz there is no conversion to subtract.
const std::uint32_t split_rates[] = {44100, 48000, 96000, 192000};

// Prints the lines whose runs were measured (none after --benchmark_list_tests, say).
void print_summary(const summary_reporter& measured) {
  if (!measured.measured_any()) return;
  // Answers nothing for a benchmark that was not measured, for instance when a filter left it out.
  // Names must match those registered in main, with the block size appended by the library as
  // "/512" or "/32".
  const auto at = [&](const std::string& name) { return measured.ns_per_sample(name); };
  std::printf("\nSummary (CPU time per host sample and channel, fastest of the repetitions)\n");
  for (const char* block : {"512", "32"}) {
    const auto engine = at(std::string("engine/44100Hz/identity/") + block);
    const auto bare = at(std::string("bare_conversions/speexdsp/44100Hz/") + block);
    const auto old_engine = at(std::string("libsamplerate_engine/44100Hz/identity/") + block);
    const auto old_bare = at(std::string("bare_conversions/libsamplerate_best/44100Hz/") + block);
    // The ratios need all four figures, so a block size with one missing is passed over.
    if (!engine || !bare || !old_engine || !old_bare) continue;
    std::printf(
        "  44.1 kHz, block %3s: engine %.1f ns, its bare conversions %.1f ns; on libsamplerate's "
        "best converter: engine %.1f ns, bare conversions %.1f ns\n"
        "    engine / its bare conversions = %.3f (target <= 1.15)\n"
        "    engine / engine on libsamplerate's best = %.3f (target <= 0.333); bare conversions: "
        "%.3f\n",
        block, *engine, *bare, *old_engine, *old_bare, *engine / *bare, *engine / *old_engine,
        *bare / *old_bare);
  }
  for (const char* block : {"512", "32"}) {
    // The yardstick for this line. It is also one of the candidates, so its own ratio prints as
    // 1.000.
    const auto today = at(std::string("bare_conversions/debian_q9/44100Hz/") + block);
    if (!today) continue;
    std::printf("  44.1 kHz, block %3s, both conversions against Debian's library at quality 9:",
                block);
    for (const auto& candidate : speex_candidates) {
      const auto cost = at(std::string("bare_conversions/") + candidate.name + "/44100Hz/" + block);
      if (cost) std::printf(" %s %.3f", candidate.name, *cost / *today);
    }
    const auto seam = at(std::string("bare_conversions/speexdsp/44100Hz/") + block);
    if (seam) std::printf("; the seam %.3f", *seam / *today);
    std::printf("\n");
  }
  for (const std::uint32_t rate : {44100u, 96000u, 192000u}) {
    const auto engine = at("engine/" + std::to_string(rate) + "Hz/identity/512");
    // Cost times rate is the nanoseconds needed for a second of audio. At 96000 Hz, 20 ns per
    // sample make 1.92 ms, or about 521 times realtime.
    if (engine) {
      std::printf("  %6u Hz, block 512: engine %.1f x realtime per channel\n", rate,
                  1e9 / (*engine * rate));
    }
  }
  // Loading is judged by wall clock because a host also waits through time in which the thread is
  // blocked, which CPU time leaves out.
  const auto wall = [&](const std::string& name) { return measured.wall_ns_per_sample(name); };
  const auto load = wall("effect_load/speexdsp");
  const auto neural_load = wall("effect_load/neural");
  if (load && neural_load) {
    // Each load counts as one sample, so the figures are nanoseconds per load and dividing by a
    // million gives milliseconds.
    std::printf(
        "  Creating an effect and loading its model (wall clock): speexdsp %.2f ms, neural "
        "%.2f ms (target < 50 ms)\n",
        *load / 1e6, *neural_load / 1e6);
  }
  const auto effect = at("effect_run_alone");
  const auto engine_48k = at("engine/48000Hz/cpu_runtime/512");
  // Both figures are per 48 kHz sample here, so they can be subtracted directly: 52 ns for the
  // engine and 50 ns for the effect give 4 %.
  if (effect && engine_48k) {
    std::printf(
        "  48 kHz, block 512, CPU runtime: engine %.1f ns, effect's NvAFX_Run %.1f ns, engine "
        "beyond the effect = %.1f %% of the effect (target <= 5 %%)\n",
        *engine_48k, *effect, 100.0 * (*engine_48k - *effect) / *effect);
  }
  // All that follows is measured against the effect's own cost.
  if (!effect) return;
  std::printf(
      "  Engine with the CPU runtime, block 512: where the time goes (the rest is what is left "
      "over, within the noise when small)\n");
  for (const std::uint32_t rate : split_rates) {
    const std::string hz = std::to_string(rate) + "Hz";
    const auto total = at("engine/" + hz + "/cpu_runtime/512");
    // At 48000 Hz the conversion counts as zero instead of being looked up, since no such
    // benchmark is registered and an empty answer would drop the row.
    const auto conversion = rate == model_rate ? std::optional<double>(0.0)
                                               : at("bare_conversions/speexdsp/" + hz + "/512");
    if (!total || !conversion) continue;
    // The effect's cost is per 48 kHz sample. With 40 ns there, a host sample bears about 43.5 ns
    // at 44100 Hz, but only 20 ns at 96000 Hz.
    const double denoiser = *effect * model_rate / rate;  // 48 kHz samples per host sample
    // Found by subtracting separate measurements, so it can come out slightly negative.
    const double rest = *total - *conversion - denoiser;
    std::printf(
        "    %6u Hz: %.1f ns = conversion %.1f ns (%.0f %%) + denoiser %.1f ns (%.0f %%) + the "
        "rest %.1f ns (%.0f %%); %.1f x realtime\n",
        rate, *total, *conversion, 100.0 * *conversion / *total, denoiser,
        100.0 * denoiser / *total, rest, 100.0 * rest / *total, 1e9 / (*total * rate));
  }
  const auto speexdsp = at("effect_run_alone/speexdsp");
  if (speexdsp) {
    // As an example, 500 ns per sample is 24 ms for each second of audio: 2.4 % of a core, or
    // about 42 times realtime.
    std::printf(
        "  48 kHz, CPU runtime's NvAFX_Run per channel: speexdsp model %.1f x realtime, neural "
        "model (shipped) %.1f x realtime (%.2f %% of a core; target <= 3 %%), neural / speexdsp "
        "= %.2f\n",
        1e9 / (*speexdsp * 48000), 1e9 / (*effect * 48000), 100.0 * *effect * 48000 / 1e9,
        *effect / *speexdsp);
  }
}

}  // namespace
}  // namespace hushwell::bench

int main(int argc, char** argv) {
  using namespace hushwell::bench;
  // A library that cannot be opened does not end the program: its benchmarks are still registered
  // and report the error when run, while the others go on.
  loaded.test = dlopen(HUSHWELL_TEST_RUNTIME_FILE, RTLD_NOW | RTLD_LOCAL);
  loaded.cpu = dlopen(HUSHWELL_CPU_RUNTIME_FILE, RTLD_NOW | RTLD_LOCAL);
  libsamplerate_engine.load();

  // These names and block sizes are the keys the summary looks up; change them in both places
  // together, or the lines concerned silently vanish.
  for (const std::uint32_t rate : {44100u, 96000u, 192000u}) {
    const std::string hz = std::to_string(rate) + "Hz";
    benchmark::RegisterBenchmark(("engine/" + hz + "/identity").c_str(), BM_engine_identity, rate)
        ->Arg(512)
        ->Arg(32);
    auto* bare = benchmark::RegisterBenchmark(("bare_conversions/speexdsp/" + hz).c_str(),
                                              BM_bare_conversions<seam_conversion>, rate);
    bare->Arg(512);
    // The summary reads the bare conversions at block 32 for 44100 Hz alone.
    if (rate == 44100) bare->Arg(32);
  }
  benchmark::RegisterBenchmark("libsamplerate_engine/44100Hz/identity",
                               BM_libsamplerate_engine_identity, 44100u)
      ->Arg(512)
      ->Arg(32);
  benchmark::RegisterBenchmark("bare_conversions/libsamplerate_best/44100Hz",
                               BM_bare_conversions<libsamplerate_conversion>, 44100u)
      ->Arg(512)
      ->Arg(32);
  for (const auto& candidate : speex_candidates) {
    benchmark::RegisterBenchmark(
        (std::string("bare_conversions/") + candidate.name + "/44100Hz").c_str(), candidate.run,
        44100u)
        ->Arg(512)
        ->Arg(32);
  }
  for (const std::uint32_t rate : split_rates) {
    benchmark::RegisterBenchmark(("engine/" + std::to_string(rate) + "Hz/cpu_runtime").c_str(),
                                 BM_engine_cpu_runtime, rate)
        ->Arg(512);
  }
  // The shipped model (the neural one), as the engine benchmarks above run it, and speexdsp's.
  benchmark::RegisterBenchmark("effect_run_alone", BM_effect_run_alone, "denoiser_48k.wpkg");
  // The longer name is a separate benchmark, not an argument of the one above, and the summary
  // looks each up by its exact name.
  benchmark::RegisterBenchmark("effect_run_alone/speexdsp", BM_effect_run_alone,
                               "denoiser_48k_speexdsp.wpkg");
  // The unit affects the benchmark's own table; the summary works from nanoseconds.
  benchmark::RegisterBenchmark("effect_load/speexdsp", BM_effect_load, "denoiser_48k_speexdsp.wpkg")
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("effect_load/neural", BM_effect_load, "denoiser_48k.wpkg")
      ->Unit(benchmark::kMillisecond);

  hushwell::bench::benchmark_arguments arguments(argc, argv);
  // Initialize takes the flags it knows out of the list and lowers the count in place, which is
  // why it gets pointers to both.
  benchmark::Initialize(arguments.count(), arguments.values());
  summary_reporter reporter;
  // The reporter receives the results as the runs finish, so the summary can be printed only after
  // this returns.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter);
  benchmark::Shutdown();
  return 0;
}
