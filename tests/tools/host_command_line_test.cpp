/*
 * Feeds argument lists to parse_command_line and checks the command that comes back, with its
 * options and defaults, or the usage_error that refuses wrong use. The result is a variant, so
 * std::get both picks the expected alternative and throws, failing the test, when the parser chose
 * another. Further tests call the duration parser and the UTF-8 to UTF-16 conversion directly. The
 * tests create no files; paths such as m.vst3 are plain text to them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/command_line.h"
#include "host/host_error.h"
#include "host/vst3_text.h"

namespace hushwell::host {
namespace {

using testing::HasSubstr;

// The vector parameter lets a test write its arguments as a braced list; the command word comes
// first, with no program name before it.
host_command parse(std::vector<std::string> arguments) {
  return parse_command_line(arguments);
}

TEST(HostCommandLine, InfoTakesModuleAndDefaults) {
  auto options = std::get<info_options>(parse({"info", "x.vst3"}));
  EXPECT_EQ(options.module_path, "x.vst3");
  EXPECT_EQ(options.max_block_samples, 512u);
  EXPECT_EQ(options.sample_rate_hz, 48000.0);

  // Options may stand before or after the module path, and a value may follow = or be the next
  // argument.
  options = std::get<info_options>(parse({"info", "--rate=44100", "x.vst3", "--block", "64"}));
  EXPECT_EQ(options.sample_rate_hz, 44100.0);
  EXPECT_EQ(options.max_block_samples, 64u);
}

TEST(HostCommandLine, ProcessReadsOptionsInAnyOrderAndBothForms) {
  auto options = std::get<process_options>(
      parse({"process", "--block=256", "m.vst3", "in.wav", "--random-blocks", "7", "out.flac",
             "--bypass-at", "2.5s", "--bypass-until=4000ms", "--keep-latency"}));
  EXPECT_EQ(options.module_path, "m.vst3");
  EXPECT_EQ(options.input_path, "in.wav");
  EXPECT_EQ(options.output_path, "out.flac");
  EXPECT_EQ(options.max_block_samples, 256u);
  EXPECT_EQ(options.random_blocks_seed, 7u);
  EXPECT_EQ(options.bypass_at_seconds, 2.5);
  EXPECT_EQ(options.bypass_until_seconds, 4.0);
  EXPECT_TRUE(options.keep_latency);

  options = std::get<process_options>(parse({"process", "m", "a.wav", "b.wav"}));
  EXPECT_EQ(options.max_block_samples, 512u);
  EXPECT_FALSE(options.random_blocks_seed);
  EXPECT_FALSE(options.bypass_at_seconds);
  EXPECT_FALSE(options.keep_latency);
}

TEST(HostCommandLine, PluginParametersForBothCommands) {
  auto process = std::get<process_options>(
      parse({"process", "m", "a.wav", "b.wav", "--reduction", "-12", "--low-latency"}));
  // A value may itself begin with a dash: -12 after --reduction is taken as its value, not as an
  // option, and is kept as text.
  EXPECT_EQ(process.parameters.reduction, "-12");
  EXPECT_TRUE(process.parameters.low_latency);
  process =
      std::get<process_options>(parse({"process", "m", "a.wav", "b.wav", "--reduction=full"}));
  EXPECT_EQ(process.parameters.reduction, "full");
  EXPECT_FALSE(process.parameters.low_latency);

  auto info = std::get<info_options>(parse({"info", "m", "--low-latency"}));
  EXPECT_TRUE(info.parameters.low_latency);
  EXPECT_FALSE(std::get<info_options>(parse({"info", "m"})).parameters.low_latency);
  // A switch refuses a value, and an option that needs one refuses to be the last word.
  EXPECT_THROW(parse({"info", "m", "--low-latency=1"}), usage_error);
  EXPECT_THROW(parse({"process", "m", "a.wav", "b.wav", "--reduction"}), usage_error);
}

TEST(HostCommandLine, BypassUntilAloneMeansBypassedFromTheStart) {
  auto options =
      std::get<process_options>(parse({"process", "m", "a.wav", "b.wav", "--bypass-until", "1"}));
  // The missing start is filled in as 0, so the bypass runs from 0 to 1 second.
  EXPECT_EQ(options.bypass_at_seconds, 0.0);
  EXPECT_EQ(options.bypass_until_seconds, 1.0);
}

TEST(HostCommandLine, HelpInAllItsSpellings) {
  for (const char* word : {"--help", "-h", "help"})
    EXPECT_TRUE(std::holds_alternative<help_request>(parse({word}))) << word;
}

TEST(HostCommandLine, RefusesWrongUseWithTheReason) {
  // Each reason is a fragment of the expected message. -5 already fails as not a number, while 0
  // and 2000000 are read and then found out of range. An end equal to the start, 3s and 3s, is
  // refused like an earlier one.
  const struct {
    std::vector<std::string> arguments;
    const char* reason;
  } cases[] = {
      {{}, "missing command"},
      {{"denoise", "m"}, "unknown command 'denoise'"},
      {{"info"}, "missing MODULE"},
      {{"info", "a", "b"}, "unexpected argument 'b'"},
      {{"info", "m", "--random-blocks", "3"}, "unknown option --random-blocks"},
      {{"process", "m", "a.wav"}, "missing MODULE, IN or OUT"},
      {{"process", "m", "a", "b", "c"}, "unexpected argument 'c'"},
      {{"process", "m", "a", "b", "--block"}, "--block: missing value"},
      {{"process", "m", "a", "b", "--block", "0"}, "between 1 and"},
      {{"process", "m", "a", "b", "--block", "2000000"}, "between 1 and"},
      {{"process", "m", "a", "b", "--block", "12x"}, "not a number: '12x'"},
      {{"process", "m", "a", "b", "--block", "-5"}, "not a number"},
      {{"process", "m", "a", "b", "--random-blocks", ""}, "not a number"},
      {{"process", "m", "a", "b", "--keep-latency=yes"}, "takes no value"},
      {{"process", "m", "a", "b", "--bypass-at", "3s", "--bypass-until", "2s"}, "must come after"},
      {{"process", "m", "a", "b", "--bypass-at", "3s", "--bypass-until", "3s"}, "must come after"},
      {{"process", "m", "a", "b", "--bypass-at", "soon"}, "not a time: 'soon'"},
      {{"info", "m", "--rate", "0"}, "positive number of hertz"},
  };
  for (const auto& [arguments, reason] : cases) {
    // Only usage_error is caught; another exception type leaves the loop and fails the test.
    try {
      parse(arguments);
      ADD_FAILURE() << "accepted: " << testing::PrintToString(arguments);
    } catch (const usage_error& error) {
      EXPECT_THAT(error.what(), HasSubstr(reason)) << testing::PrintToString(arguments);
    }
  }
}

TEST(HostCommandLine, DurationsInSecondsOrMilliseconds) {
  const struct {
    const char* text;
    double seconds;
  } valid[] = {{"2.5s", 2.5}, {"2500ms", 2.5}, {"3", 3.0},
               {"0", 0.0},    {"0.25", 0.25},  {"10ms", 0.01}};
  for (const auto& [text, seconds] : valid)
    EXPECT_DOUBLE_EQ(parse_duration_seconds(text), seconds) << text;

  // A number must also be finite: 1e999 overflows a double, and nan and inf are spellings that
  // strtod would accept. A blank before the unit is refused too.
  for (const char* text : {"", "s", "ms", "-1s", "2.5x", "2.5 s", "1e999", "nan", "inf", "s2"})
    EXPECT_THROW(parse_duration_seconds(text), usage_error) << text;
}

// Arguments are UTF-8 (Windows' wide ones made so by the host's wmain); plugins read UTF-16.
TEST(HostCommandLine, ArgumentTextReachesThePluginAsUtf16) {
  // Each byte that cannot be decoded turns into its own U+FFFD, so the cut-off e2 88 gives two.
  // Some literals are split after an escape because \x would otherwise take the digits that follow
  // into the same escape.
  const struct {
    const char* utf8;
    std::u16string utf16;
  } cases[] = {
      {"-12 dB", u"-12 dB"},
      {"\xe2\x88\x92"
       "12",
       u"\u221212"},                        // the minus sign, 3 bytes
      {"caf\xc3\xa9", u"caf\u00e9"},        // 2 bytes
      {"\xf0\x9f\x8e\x9a", u"\U0001F39A"},  // 4 bytes: a surrogate pair
      {"\xff"
       "1",
       u"\uFFFD1"},                                       // no lead byte
      {"\xc0\xaf", u"\uFFFD\uFFFD"},                      // overlong "/"
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate, encoded
      {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xe2\x88", u"\uFFFD\uFFFD"},                      // cut off
  };
  for (const auto& [utf8, utf16] : cases)
    EXPECT_EQ(utf16_of(utf8), utf16) << testing::PrintToString(std::string(utf8));

  // A String128 holds 127 units and the NUL; a cut never splits a surrogate pair.
  Steinberg::Vst::String128 text{};
  EXPECT_TRUE(copy_to_string128(std::u16string(127, u'a'), text));
  // Building the string from a pointer stops at the first NUL, so this checks the terminator as
  // well.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), std::u16string(127, u'a'));
  EXPECT_FALSE(copy_to_string128(std::u16string(128, u'a'), text));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)).size(), 127u);
  // 126 units plus a pair make 128, and only the first half of the pair would fit, so both halves
  // are left out. The buffer still holds 127 letters from before, so the result also shows that a
  // new NUL was written after the 126th.
  EXPECT_FALSE(copy_to_string128(std::u16string(126, u'a') + u"\U0001F39A", text));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), std::u16string(126, u'a'));
}

}  // namespace
}  // namespace hushwell::host
