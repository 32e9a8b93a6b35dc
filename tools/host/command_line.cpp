/*
 * Turns the argument words into a help_request, info_options or process_options.
 * parse_command_line chooses by the first word and passes the others, through an argument_reader,
 * to parse_info or parse_process. These take options and positional words in any order, so
 * positionals are collected first and counted once the words run out. Bad input ends in a
 * usage_error, and a repeated option with a value replaces the earlier one.
 */
#include "host/command_line.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "host/host_error.h"
#include "host/path_text.h"

namespace hushwell::host {

// The 512 in this text repeats default_max_block_samples by hand; change both together.
const char* const usage_text =
    "usage: hushwell-host info MODULE [--block N] [--rate HZ] [--low-latency]\n"
    "       hushwell-host process MODULE IN OUT [--block N] [--random-blocks SEED]\n"
    "                     [--bypass-at TIME] [--bypass-until TIME] [--keep-latency]\n"
    "                     [--reduction DB|full] [--low-latency] [--allow-pass-through]\n"
    "MODULE is a VST 3 bundle (X.vst3) or module file; IN and OUT are WAV, FLAC or AIFF files.\n"
    "TIME is seconds within IN: 2.5, 2.5s or 2500ms. --block is the largest block (default\n"
    "512); --random-blocks sends blocks of 0..N samples from a seeded generator.\n"
    "--reduction sets the plugin's \"Reduction\" (e.g. -12 or full), --low-latency turns its\n"
    "\"Low latency\" on. A plugin that says it only passes its input through ends the run with\n"
    "exit code 1 unless --allow-pass-through is given.\n";

namespace {

// The whole text must be consumed: "12x" stops at the x and is refused. For std::uint32_t, "-1"
// and 4294967296 are refused too.
template <typename number>
number parse_number(std::string_view option, const std::string& text) {
  number value{};
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end)
    throw usage_error(std::string(option) + ": not a number: '" + text + "'");
  return value;
}

std::uint32_t parse_block_samples(const std::string& text) {
  auto samples = parse_number<std::uint32_t>("--block", text);
  // The upper bound keeps one block of a many-channel file within reasonable memory.
  if (samples == 0 || samples > 1u << 20)
    throw usage_error("--block: must be between 1 and 1048576 samples, not " + text);
  return samples;
}

double parse_rate_hz(const std::string& text) {
  auto rate_hz = parse_number<double>("--rate", text);
  // from_chars accepts "nan" and "inf". The negated comparison catches NaN, which compares false
  // with everything, and isfinite catches infinity.
  if (!(rate_hz > 0.0) || !std::isfinite(rate_hz))
    throw usage_error("--rate: must be a positive number of hertz, not " + text);
  return rate_hz;
}

// Walks "--name value", "--name=value" and positional words in any order.
class argument_reader {
 public:
  // Keeps a reference, so the word list must outlive the reader.
  explicit argument_reader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  bool done() const { return index_ >= arguments_.size(); }

  // The next word; when it is an option, its name (value split off an "=").
  std::string next() {
    // There is no bounds check: call next() only while done() is false.
    std::string word = arguments_[index_++];
    pending_value_.reset();
    if (word.starts_with("--")) {
      // Splits at the first "=": "--block=256" becomes "--block" with "256" pending. "--block="
      // leaves an empty value, which is not the same as a missing one.
      if (auto equals = word.find('='); equals != std::string::npos) {
        pending_value_ = word.substr(equals + 1);
        word.resize(equals);
      }
    }
    return word;
  }

  // Without an "=" value this consumes the following word whatever it looks like, which lets
  // "--reduction -12" work.
  std::string value_of(const std::string& option) {
    // The exchange empties the pending value, so it is handed out once.
    if (pending_value_) return *std::exchange(pending_value_, std::nullopt);
    if (done()) throw usage_error(option + ": missing value");
    return arguments_[index_++];
  }

  // Rejects forms such as "--low-latency=1", whose value would otherwise be dropped silently.
  void refuse_value(const std::string& option) {
    if (pending_value_) throw usage_error(option + ": takes no value");
  }

 private:
  const std::vector<std::string>& arguments_;
  std::size_t index_ = 0;
  std::optional<std::string> pending_value_;
};

void expect_positionals(const std::vector<std::string>& positionals, std::size_t count,
                        const char* what) {
  if (positionals.size() < count) throw usage_error(std::string("missing ") + what);
  // The first surplus word sits at index count: with three expected, a fourth is named as
  // positionals[3].
  if (positionals.size() > count)
    throw usage_error("unexpected argument '" + positionals[count] + "'");
}

info_options parse_info(argument_reader& reader) {
  info_options options;
  std::vector<std::string> positionals;
  while (!reader.done()) {
    std::string word = reader.next();
    if (word == "--block")
      options.max_block_samples = parse_block_samples(reader.value_of(word));
    else if (word == "--rate")
      options.sample_rate_hz = parse_rate_hz(reader.value_of(word));
    else if (word == "--low-latency") {
      reader.refuse_value(word);
      options.parameters.low_latency = true;
    } else if (word.starts_with("--"))
      throw usage_error("info: unknown option " + word);
    else
      positionals.push_back(word);
  }
  expect_positionals(positionals, 1, "MODULE");
  options.module_path = path_from_utf8(positionals[0]);
  return options;
}

process_options parse_process(argument_reader& reader) {
  process_options options;
  std::vector<std::string> positionals;
  while (!reader.done()) {
    std::string word = reader.next();
    if (word == "--block") {
      options.max_block_samples = parse_block_samples(reader.value_of(word));
    } else if (word == "--random-blocks") {
      options.random_blocks_seed = parse_number<std::uint32_t>(word, reader.value_of(word));
    } else if (word == "--bypass-at") {
      options.bypass_at_seconds = parse_duration_seconds(reader.value_of(word));
    } else if (word == "--bypass-until") {
      options.bypass_until_seconds = parse_duration_seconds(reader.value_of(word));
    } else if (word == "--keep-latency") {
      reader.refuse_value(word);
      options.keep_latency = true;
    } else if (word == "--reduction") {
      // Kept as text and not checked here, unlike the numeric options.
      options.parameters.reduction = reader.value_of(word);
    } else if (word == "--low-latency") {
      reader.refuse_value(word);
      options.parameters.low_latency = true;
    } else if (word == "--allow-pass-through") {
      reader.refuse_value(word);
      options.allow_pass_through = true;
    } else if (word.starts_with("--")) {
      throw usage_error("process: unknown option " + word);
    } else {
      positionals.push_back(word);
    }
  }
  expect_positionals(positionals, 3, "MODULE, IN or OUT");
  options.module_path = path_from_utf8(positionals[0]);
  options.input_path = path_from_utf8(positionals[1]);
  options.output_path = path_from_utf8(positionals[2]);
  // Bypass "until" alone means bypassed from the start.
  if (options.bypass_until_seconds && !options.bypass_at_seconds) options.bypass_at_seconds = 0.0;
  // An end time has a start by now, so both can be dereferenced. Equal times are refused as well:
  // "--bypass-until 0" alone compares 0 with 0 and throws.
  if (options.bypass_until_seconds && *options.bypass_until_seconds <= *options.bypass_at_seconds)
    throw usage_error("--bypass-until must come after --bypass-at");
  return options;
}

}  // namespace

double parse_duration_seconds(const std::string& text) {
  std::string_view number = text;
  double scale = 1.0;
  // Must be tested before "s", because "2500ms" also ends in "s" and would leave "2500m", which is
  // no number.
  if (number.ends_with("ms")) {
    number.remove_suffix(2);
    scale = 1e-3;
  } else if (number.ends_with("s")) {
    number.remove_suffix(1);
  }
  double value = 0.0;
  // The end of the shortened view, so the suffix is not parsed: "2500ms" reads 2500 and returns
  // 2.5.
  const char* end = number.data() + number.size();
  auto [stop, error] = std::from_chars(number.data(), end, value);
  // A lone "s" or "ms" leaves nothing to parse; negative, infinite and NaN times are refused too.
  if (number.empty() || error != std::errc{} || stop != end || !std::isfinite(value) || value < 0.0)
    throw usage_error("not a time: '" + text + "' (use e.g. 2.5s or 2500ms)");
  return value * scale;
}

host_command parse_command_line(const std::vector<std::string>& arguments) {
  if (arguments.empty()) throw usage_error("missing command");
  const std::string& command = arguments[0];
  // Help is recognised only as the first word; "info --help" fails as an unknown option.
  if (command == "--help" || command == "-h" || command == "help") return help_request{};
  // A named local rather than a temporary, because the reader refers to it during parsing.
  std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  argument_reader reader(rest);
  if (command == "info") return parse_info(reader);
  if (command == "process") return parse_process(reader);
  throw usage_error("unknown command '" + command + "'");
}

}  // namespace hushwell::host
