/*
 * Runs a sound file through a plugin block by block and writes the result to another file, then
 * prints a summary. run_process first checks the input and the options, then opens the output,
 * loads the plugin, arranges its buses and starts a session with the chosen parameters. Only then
 * does it read the latency, from which latency_trim derives how much to process and which part of
 * each block to write. file_processor does the loop: fill the input, queue the bypass changes,
 * call the plugin, write the wanted part. Errors leave as exceptions, so the output is committed
 * only after the last block.
 */
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/audio_session.h"
#include "host/block_schedule.h"
#include "host/commands.h"
#include "host/denoiser_status.h"
#include "host/host_error.h"
#include "host/latency_trim.h"
#include "host/output_file.h"
#include "host/parameter_automation.h"
#include "host/parameter_settings.h"
#include "host/path_text.h"
#include "host/plugin_instance.h"
#include "host/progress_bar.h"
#include "host/sound_file.h"
#include "host/vst3_module.h"
#include "parameter_changes.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "process_data.h"

namespace hushwell::host {

using namespace Steinberg;
using namespace Steinberg::Vst;
using hosting::parameter_changes;

namespace {

// Room for every parameter change one block can carry in this host (bypass on and off), and
// for what a plugin may report back.
constexpr int max_parameter_queues = 8;
constexpr int max_points_per_queue = 16;

using clock = std::chrono::steady_clock;

// Looks for the bypass flag rather than a title, as titles differ between plugins. The first
// flagged parameter wins, and one whose info cannot be read is skipped.
std::optional<ParamID> find_bypass_parameter(IEditController& controller) {
  const int32 count = controller.getParameterCount();
  for (int32 index = 0; index < count; ++index) {
    ParameterInfo info{};
    if (controller.getParameterInfo(index, info) == kResultOk &&
        (info.flags & ParameterInfo::kIsBypass))
      return info.id;
  }
  return std::nullopt;
}

// Planar channel buffers of one block, with the pointer arrays that ProcessData carries.
struct channel_buffers {
  channel_buffers(int channel_count, std::uint32_t max_block_samples)
      : samples(channel_count, std::vector<float>(max_block_samples)) {
    // These pointers aim into the vectors of samples, so the channels must not be resized
    // afterwards. A copy of this struct would still point at the original's audio.
    for (auto& channel : samples) pointers.push_back(channel.data());
  }
  std::vector<std::vector<float>> samples;
  std::vector<float*> pointers;
};

// Writing OUT while reading IN from it would destroy IN. Links and other spellings of a path
// name the same file too, so the file system decides (device and inode), not the text.
void refuse_output_onto_input(const std::filesystem::path& input,
                              const std::filesystem::path& output) {
  // When OUT does not exist yet, the comparison gives false instead of throwing, and the run goes
  // on.
  std::error_code not_both_there;
  if (std::filesystem::equivalent(input, output, not_both_there))
    throw host_error("IN and OUT are the same file ('" + utf8_of_path(input) + "' and '" +
                     utf8_of_path(output) + "'): write the output to another file");
}

// Rounds to milliseconds: 512 samples at 48000 Hz, 0.01067 s, become "0.011 s".
std::string format_seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

// A time past IN's end would switch nothing, and a huge one would not even fit a sample
// position: wrong use of the option, refused before anything is written. The end itself is a
// time of the file (rounded to the nearest sample, as the automation places it).
void refuse_time_beyond_input(const char* option, std::optional<double> seconds,
                              const sound_file_reader& reader, const std::filesystem::path& input) {
  const double rate_hz = reader.format().sample_rate_hz;
  const auto length = static_cast<double>(reader.length_samples());
  // Compared as doubles, so a huge time cannot overflow an integer. For 96000 samples at 48000 Hz,
  // 2 s gives 96000, below 96000.5, and passes; 2.00002 s gives 96000.96 and is refused. A NaN
  // fails the comparison and is refused too.
  if (!seconds || *seconds * rate_hz < length + 0.5) return;
  char time[32];
  std::snprintf(time, sizeof time, "%g s", *seconds);
  throw usage_error(std::string(option) + " " + time + " is beyond the end of '" +
                    utf8_of_path(input) + "' (" + format_seconds(length / rate_hz) + ")");
}

// process_time adds up only the time spent inside the plugin's process call, without file reading
// or writing.
struct run_counts {
  std::int64_t blocks = 0;
  std::int64_t empty_blocks = 0;
  clock::duration process_time{};
};

// Serves a single run: the reader's position and input_ended_ move forward and are not reset. It
// keeps references to the options, reader and plugin, which must outlive it.
class file_processor {
 public:
  file_processor(const process_options& options, sound_file_reader& reader,
                 const plugin_instance& plugin)
      : options_(options),
        reader_(reader),
        plugin_(plugin),
        channel_count_(reader.format().channel_count),
        input_(channel_count_, options.max_block_samples),
        output_(channel_count_, options.max_block_samples),
        input_changes_(max_parameter_queues, max_points_per_queue),
        output_changes_(max_parameter_queues, max_points_per_queue) {}

  // Expects an active session on the plugin, with buses arranged for the file's channel count. An
  // empty `bypass` means that no parameter changes are sent.
  run_counts run(const latency_trim& trim, sound_file_writer& writer,
                 std::optional<parameter_automation>& bypass) {
    const std::uint32_t buses_in = plugin_.component().getBusCount(kAudio, kInput);
    const std::uint32_t buses_out = plugin_.component().getBusCount(kAudio, kOutput);
    // Only the first bus in each direction gets channels. Any others are still described to the
    // plugin, with zero channels, so that the arrays match the bus counts passed below.
    std::vector<AudioBusBuffers> inputs(buses_in), outputs(buses_out);
    inputs[0].numChannels = channel_count_;
    inputs[0].channelBuffers32 = input_.pointers.data();
    outputs[0].numChannels = channel_count_;
    outputs[0].channelBuffers32 = output_.pointers.data();

    ProcessContext context{};
    context.sampleRate = reader_.format().sample_rate_hz;
    // Marks continousTimeSamples as filled in; the loop sets it for each block.
    context.state = ProcessContext::kContTimeValid;

    // The length of 0 is only a start value, as numSamples is set before each call. The pointers
    // stay the same for the whole run, so one ProcessData serves every block.
    ProcessData data = hosting::block(inputs.data(), outputs.data(), 0,
                                      static_cast<int32>(buses_in), static_cast<int32>(buses_out));
    data.inputParameterChanges = &input_changes_;
    data.outputParameterChanges = &output_changes_;
    data.processContext = &context;

    block_schedule schedule(options_.max_block_samples, options_.random_blocks_seed);
    progress_bar progress(trim.samples_to_process());
    run_counts counts;
    std::int64_t position = 0;
    // The position counts samples handed to the plugin, including the silence after the file's
    // end. Blocks of 512, 0 and 88 samples move it to 512, 512 and 600: an empty block still
    // reaches the plugin but makes no progress.
    while (position < trim.samples_to_process()) {
      const std::uint32_t samples =
          schedule.next_block_samples(trim.samples_to_process() - position);
      fill_input(samples);
      // Both lists are reused. Without clearing, the last block's bypass points would be sent
      // again, and the plugin's reports would pile up in a fixed number of queues.
      input_changes_.clear();
      output_changes_.clear();
      if (bypass) bypass->add_block_points(input_changes_, position, samples);
      context.projectTimeSamples = position;
      context.continousTimeSamples = position;
      data.numSamples = static_cast<int32>(samples);
      // The plugin may set these flags while processing, so marks from the previous block must not
      // carry over to this one.
      for (auto& bus : outputs) bus.silenceFlags = 0;

      const auto started = clock::now();
      const tresult result = plugin_.processor().process(data);
      counts.process_time += clock::now() - started;
      if (result != kResultOk)
        throw host_error("the plugin refused to process the block of " + std::to_string(samples) +
                         " samples at sample " + std::to_string(position) + " (process)");

      // The trim may want only some of this block, or none of it, in which case nothing is
      // written. The position must still be the block's start here, so it advances afterwards.
      const output_part part = trim.part_to_write(position, samples);
      if (part.count > 0) writer.write(output_part_pointers(part.offset), part.count);
      position += samples;
      ++counts.blocks;
      if (samples == 0) ++counts.empty_blocks;
      progress.update(position);
    }
    progress.finish();
    return counts;
  }

 private:
  // Input from the file, and silence once the file has ended (the latency's worth).
  void fill_input(std::uint32_t samples) {
    std::int64_t got = input_ended_ ? 0 : reader_.read(input_.pointers, samples);
    // A short read marks the end, and the reader is not asked again. With 512 samples wanted and
    // 200 read, samples 200 to 511 become silence, overwriting what the previous block left there.
    // An empty block reads 0 of 0 and does not count as the end.
    if (got < samples) input_ended_ = true;
    for (auto& channel : input_.samples)
      std::fill(channel.begin() + got, channel.begin() + samples, 0.0f);
  }

  // Shifts each channel's start: with an offset of 100 in a block of 512, at most 412 samples may
  // be written from the result. The vector is reused, so the result holds only until the next
  // call.
  const std::vector<const float*>& output_part_pointers(std::int64_t offset) {
    part_pointers_.clear();
    for (auto& channel : output_.samples) part_pointers_.push_back(channel.data() + offset);
    return part_pointers_;
  }

  const process_options& options_;
  sound_file_reader& reader_;
  const plugin_instance& plugin_;
  // Declared before the buffers because members are initialized in declaration order and both
  // buffers are sized from it.
  int channel_count_;
  channel_buffers input_;
  channel_buffers output_;
  parameter_changes input_changes_;
  parameter_changes output_changes_;
  std::vector<const float*> part_pointers_;
  bool input_ended_ = false;
};

}  // namespace

void run_process(const process_options& options, std::ostream& out) {
  // Comes before the output is opened, so that a mistaken OUT cannot touch the input.
  refuse_output_onto_input(options.input_path, options.output_path);
  sound_file_reader reader(options.input_path);
  if (reader.length_samples() == 0)
    throw host_error("'" + utf8_of_path(options.input_path) +
                     "' holds no audio (0 samples): nothing to process");
  if (reader.format().channel_count > max_bus_channels)
    throw host_error("'" + utf8_of_path(options.input_path) + "' has " +
                     std::to_string(reader.format().channel_count) +
                     " channels; a VST 3 bus carries at most " + std::to_string(max_bus_channels));
  refuse_time_beyond_input("--bypass-at", options.bypass_at_seconds, reader, options.input_path);
  refuse_time_beyond_input("--bypass-until", options.bypass_until_seconds, reader,
                           options.input_path);
  const sound_format& format = reader.format();
  // Before any work is done, so that an unwritable OUT ends the run at once.
  output_file output(options.output_path, format);

  // Locals are destroyed in reverse order: the session ends first, then the plugin is torn down,
  // and only then does the module go, which holds the code that both still call.
  vst3_module module(options.module_path);
  const audio_class audio = find_audio_class(module.factory());
  plugin_instance plugin(module.factory(), audio);

  std::optional<parameter_automation> bypass;
  // The bypass parameter is looked up only when asked for, so a plugin without one still runs
  // otherwise.
  if (options.bypass_at_seconds) {
    auto id = find_bypass_parameter(plugin.controller());
    if (!id) throw host_error("\"" + audio.name + "\" has no bypass parameter");
    bypass.emplace(*id, bypass_points(*options.bypass_at_seconds, options.bypass_until_seconds,
                                      format.sample_rate_hz));
  }

  // Bus arrangements have to be settled while the component is inactive, so this precedes the
  // session.
  arrange_main_buses(plugin.component(), plugin.processor(), format.channel_count);
  if (plugin.processor().canProcessSampleSize(kSample32) != kResultTrue)
    throw host_error("\"" + audio.name + "\" cannot process 32-bit samples");
  // The block limit promised to the plugin is the same option that sizes the buffers and bounds
  // the schedule. A larger block would break that promise and overrun the buffers.
  const ProcessSetup setup{kRealtime, kSample32, static_cast<int32>(options.max_block_samples),
                           format.sample_rate_hz};
  // Not used by name again, but it must stay in scope: it holds the active session that the
  // process calls below depend on.
  const configured_session session(plugin, setup,
                                   settings_for(plugin.controller(), options.parameters), true);
  // Asked for only now, since a setting such as low latency can change the answer, and the trim
  // would then cut at the wrong sample.
  const std::int64_t latency_samples = plugin.processor().getLatencySamples();
  // A plugin that says it only passes its input through would otherwise leave an OUT that looks
  // denoised and is not.
  const std::optional<denoiser_status> status = read_denoiser_status(plugin.processor());
  // Empty both when the plugin gives no status and when its status names no reason; either way the
  // run goes on as normal.
  const std::string pass_through =
      status && !status->pass_through_reason.empty() ? status->pass_through_reason : "";
  if (!pass_through.empty()) {
    // Decided before any audio is processed. With the option set, the reason goes to standard
    // error here and again into the summary.
    if (!options.allow_pass_through) {
      throw host_error("the plugin only passes its input through: " + pass_through);
    }
    std::cerr << "hushwell-host: the plugin only passes its input through: " << pass_through
              << "\n";
  }

  const latency_trim trim(reader.length_samples(), latency_samples, options.keep_latency);
  file_processor processor(options, reader, plugin);
  // The wall time covers the block loop and the commit, but not loading or starting the plugin.
  const auto started = clock::now();
  const run_counts counts = processor.run(trim, output.writer(), bypass);
  // An exception from any earlier step skips this line, so a partly processed result is not
  // committed.
  output.commit();
  const double wall_seconds = std::chrono::duration<double>(clock::now() - started).count();
  const double process_seconds = std::chrono::duration<double>(counts.process_time).count();

  const double rate_hz = format.sample_rate_hz;
  const double audio_seconds = static_cast<double>(reader.length_samples()) / rate_hz;
  out << "input:   " << utf8_of_path(options.input_path) << ": " << rate_hz << " Hz, "
      << format.channel_count << (format.channel_count == 1 ? " channel, " : " channels, ")
      << reader.length_samples() << " samples (" << format_seconds(audio_seconds) << ")\n"
      << "plugin:  \"" << audio.name << "\" from " << utf8_of_path(module.file()) << "\n";
  if (!pass_through.empty())
    out << "plugin:  only passes its input through: " << pass_through << "\n";
  out << "blocks:  " << counts.blocks << " of at most " << options.max_block_samples << " samples";
  if (options.random_blocks_seed)
    out << ", random sizes (seed " << *options.random_blocks_seed << ", " << counts.empty_blocks
        << " empty)";
  out << "\n";
  if (options.bypass_at_seconds) {
    out << "bypass:  on at " << format_seconds(*options.bypass_at_seconds);
    if (options.bypass_until_seconds)
      out << ", off at " << format_seconds(*options.bypass_until_seconds);
    out << "\n";
  }
  // The realtime factor below is audio time over plugin time: 10 s of audio in 0.5 s gives 20x. If
  // the clock measured no time at all, it prints 0 instead of dividing by zero.
  out << "latency: " << latency_samples << " samples ("
      << format_seconds(static_cast<double>(latency_samples) / rate_hz) << "), "
      << (options.keep_latency ? "kept in" : "removed from") << " the output\n"
      << "output:  " << utf8_of_path(options.output_path) << ": " << trim.output_samples()
      << " samples\n"
      << "time:    " << format_seconds(process_seconds) << " in the plugin ("
      << (process_seconds > 0 ? audio_seconds / process_seconds : 0.0) << "x realtime), "
      << format_seconds(wall_seconds) << " in all\n";
}

}  // namespace hushwell::host
