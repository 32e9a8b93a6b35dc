// The host program end to end with the fixture module (an exact delay that negates while
// bypassed): what the user sees of a module, the processed output sample for sample, and the
// failure exits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "host/path_text.h"
#include "host/sound_file.h"
#include "host_runner.h"
#include "read_sound_file.h"

namespace hushwell::host {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testing_support::run_program;

// The fixture's latency is its maximum block plus this.
constexpr std::int64_t fixture_extra_latency_samples = 7;

// The module file in the fixture's bundle, where the platform's hosts look for it (absolute:
// under wine a Unix path gains its drive).
#if defined(_WIN32)
const fs::path fixture_module_file =
    fs::absolute(fs::path(FIXTURE_BUNDLE) / "Contents" / "x86_64-win" / "hushwell-fixture.vst3")
        .make_preferred();
#else
const fs::path fixture_module_file =
    fs::absolute(fs::path(FIXTURE_BUNDLE) / "Contents" / "x86_64-linux" / "hushwell-fixture.so");
#endif

class HostWithFixture : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("hushwell-host-fixture-" + testing_support::current_process_id() + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  fs::path file(const fs::path& name) const { return directory_ / name; }

  static testing_support::host_run host(std::vector<testing_support::argument> arguments,
                                        std::map<std::string, std::string> environment = {}) {
    return run_program(HOST_PROGRAM, arguments, environment);
  }

  // Distinct content per channel: a tone and a ramp, never zero for long.
  fs::path write_input(const fs::path& name, double rate_hz, int channel_count,
                       std::int64_t length) const {
    channels samples(channel_count, std::vector<float>(length));
    for (int ch = 0; ch < channel_count; ++ch)
      for (std::int64_t i = 0; i < length; ++i)
        samples[ch][i] = 0.3f * std::sin(0.003f * (ch + 1) * i) + 1e-6f * ((i * (ch + 3)) % 997);
    const fs::path path = file(name);
    sound_file_writer writer(path, {rate_hz, channel_count, SF_FORMAT_WAV | SF_FORMAT_FLOAT});
    std::vector<const float*> pointers;
    for (auto& channel : samples) pointers.push_back(channel.data());
    writer.write(pointers, length);
    writer.close();
    return path;
  }

  std::set<std::string> file_names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_))
      names.insert(utf8_of_path(entry.path().filename()));
    return names;
  }

  static std::string bytes_of(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  fs::path directory_;
};

TEST_F(HostWithFixture, InfoShowsFactoryClassesBusesParametersAndLatency) {
  auto run = host({"info", FIXTURE_BUNDLE, "--block", "256"}, {{"HUSHWELL_FIXTURE_TRACE", "1"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("module: " + utf8_of_path(fixture_module_file) + "\n"));
  for (const char* line : {
           "  vendor: \"Hushwell Tests\"",
           "  email:  \"mailto:tests@example.org\"",
           "  flags:  0x10 (unicode)",
           "classes: 2",
           "  [0] \"Fixture Delay\"",
           "      category:       Audio Module Class",
           "      sub-categories: \"Fx\"",
           "      version:        1.0.0",
           "      sdk version:    VST 3.",
           "      class id:       46495854",
           "  [1] \"Fixture Delay Controller\"",
           "      category:       Component Controller Class",
           "audio class: \"Fixture Delay\"",
           "  controller: 46495854434F4E54524F4C4C45520001",
           "    audio input  0 \"In\": main, active by default, mono (1 channel)",
           "    audio output 0 \"Out\": main, active by default, mono (1 channel)",
           "  parameters: 2",
           "    id 7 \"Gain\"",
           "    id 42 \"Bypass\": short title \"\", units \"\", flags 0x10001 (automatable, "
           "bypass), steps 1, default 0",
           "  latency: 263 samples at 48000 Hz with blocks of at most 256 samples",
       })
    EXPECT_THAT(run.out, HasSubstr(line));
  // The wiring that hosts do: messages pass between the parts, the controller gets the state.
  EXPECT_THAT(run.err, HasSubstr("fixture: controller got a message from the component"));
  EXPECT_THAT(run.err, HasSubstr("fixture: controller got the component state"));
}

TEST_F(HostWithFixture, OutputIsTheInputSampleForSampleWithTheLatencyRemoved) {
  const struct {
    double rate_hz;
    int channel_count;
    std::vector<std::string> options;
    std::int64_t max_block;
  } cases[] = {
      {48000, 1, {}, 512},
      {44100, 2, {"--block", "480"}, 480},
      {44100, 1, {"--random-blocks", "1", "--block", "300"}, 300},
      {48000, 2, {"--random-blocks", "2", "--block", "64"}, 64},
      {22050, 6, {"--random-blocks", "3", "--block", "1024"}, 1024},
      {44100, 64, {"--block", "256"}, 256},  // the most a bus carries: every speaker bit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate_hz << " Hz, " << c.channel_count << " channels, "
                                    << testing::PrintToString(c.options));
    const std::int64_t length = 12345;
    const fs::path input = write_input("in.wav", c.rate_hz, c.channel_count, length);
    const fs::path output = file("out.wav");
    std::vector<testing_support::argument> arguments{"process", FIXTURE_BUNDLE, input, output};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    auto run = host(arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("latency: " +
                                   std::to_string(c.max_block + fixture_extra_latency_samples) +
                                   " samples"));
    sound_format format;
    EXPECT_EQ(read_all(output, &format), read_all(input));
    EXPECT_EQ(format.sample_rate_hz, c.rate_hz);
    EXPECT_EQ(format.sndfile_format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  }
}

TEST_F(HostWithFixture, NamesBeyondAsciiWorkForModuleInputAndOutput) {
  const fs::path folder = directory_ / u8"Mödüle 声";
  fs::create_directories(folder);
  fs::copy(FIXTURE_BUNDLE, folder / "hushwell-fixture.vst3", fs::copy_options::recursive);
  const fs::path input = write_input(u8"ïnput 声.wav", 44100, 2, 3000);
  const fs::path output = file(u8"öutput 声.wav");
  auto run = host({"process", folder / "hushwell-fixture.vst3", input, output});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr(utf8_of_path(folder)));
  EXPECT_THAT(run.out, HasSubstr("output:  " + utf8_of_path(output) + ": 3000 samples"));
  EXPECT_EQ(read_all(output), read_all(input));
}

TEST_F(HostWithFixture, BypassAutomationSwitchesAtItsExactSample) {
  const fs::path input = write_input("in.wav", 48000, 2, 24000);
  const channels dry = read_all(input);
  for (const char* seed : {"", "5"}) {
    SCOPED_TRACE(seed);
    std::vector<testing_support::argument> arguments{
        "process", FIXTURE_BUNDLE,   input,   file("out.wav"), "--bypass-at",
        "0.1s",    "--bypass-until", "200ms", "--block",       "256"};
    if (*seed) arguments.insert(arguments.end(), {"--random-blocks", seed});
    auto run = host(arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("bypass:  on at 0.100 s, off at 0.200 s"));
    const channels wet = read_all(file("out.wav"));
    ASSERT_EQ(wet.size(), 2u);
    for (std::size_t ch = 0; ch < 2; ++ch) {
      ASSERT_EQ(wet[ch].size(), dry[ch].size());
      for (std::size_t i = 0; i < dry[ch].size(); ++i) {
        const bool bypassed = i >= 4800 && i < 9600;  // 0.1 s and 0.2 s at 48 kHz
        ASSERT_EQ(wet[ch][i], bypassed ? -dry[ch][i] : dry[ch][i])
            << "channel " << ch << " at " << i;
      }
    }
  }
}

TEST_F(HostWithFixture, KeptLatencyDelaysTheOutputAndKeepsTheWholeSignal) {
  const std::int64_t length = 5000, latency = 128 + fixture_extra_latency_samples;
  const fs::path input = write_input("in.wav", 48000, 1, length);
  auto run =
      host({"process", FIXTURE_BUNDLE, input, file("out.wav"), "--block", "128", "--keep-latency"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("kept in the output"));
  const channels wet = read_all(file("out.wav"));
  const channels dry = read_all(input);
  ASSERT_EQ(static_cast<std::int64_t>(wet[0].size()), length + latency);
  for (std::int64_t i = 0; i < latency; ++i) ASSERT_EQ(wet[0][i], 0.0f) << i;
  EXPECT_TRUE(std::equal(dry[0].begin(), dry[0].end(), wet[0].begin() + latency));
}

TEST_F(HostWithFixture, TheSameFileAsInputAndOutputIsRefusedAndLeftIntact) {
  const fs::path input = write_input("in.wav", 48000, 1, 5000);
  const std::string before = bytes_of(input);
  fs::create_directories(file("sub"));
  fs::create_hard_link(input, file("hard-link.wav"));
  std::vector<fs::path> spellings{input, file("sub") / ".." / "in.wav", file("hard-link.wav")};
  // Empty on Windows when the current folder is on another drive.
  if (const fs::path relative = fs::relative(input); !relative.empty())
    spellings.push_back(relative);
  // Windows lets only privileged users make symbolic links (wine none).
  std::error_code no_symbolic_links;
  fs::create_symlink(input, file("symbolic-link.wav"), no_symbolic_links);
  if (!no_symbolic_links) spellings.push_back(file("symbolic-link.wav"));
  for (const fs::path& output : spellings) {
    SCOPED_TRACE(output);
    auto run = host({"process", FIXTURE_BUNDLE, input, output});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, HasSubstr("IN and OUT are the same file"));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(bytes_of(input), before);
  }
}

TEST_F(HostWithFixture, FailuresExitWithOneLineReasonAndNoOutputFile) {
  std::ofstream(file("garbage.so")) << "not a library";
  std::ofstream(file("garbage.wav")) << "not a sound file";
  fs::create_directories(file("folder.wav"));
  const fs::path input = write_input("in.wav", 48000, 1, 2000);
  const fs::path empty = write_input("empty.wav", 48000, 1, 0);
  const fs::path wide = write_input("wide.wav", 48000, 65, 100);
  const fs::path output = file("out.wav");
#if !defined(_WIN32)  // Windows lets only privileged users make symbolic links (wine none)
  fs::create_symlink("loop-b.wav", file("loop-a.wav"));
  fs::create_symlink("loop-a.wav", file("loop-b.wav"));
  fs::create_symlink(fs::path("nowhere") / "out.wav", file("nowhere.wav"));
  // Another user's link in a folder that everyone may write to, as planted in /tmp: not
  // followed, as the system follows none for the shell's ">" (made where we may give the link
  // away, as root).
  const fs::path shared = file("shared");
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  fs::create_symlink(file("victim.wav"), shared / "out.wav");
  const bool planted = lchown((shared / "out.wav").c_str(), 65534, 65534) == 0;
#endif
  const auto made = file_names();
  struct failure {
    std::vector<testing_support::argument> arguments;
    std::map<std::string, std::string> environment;
    std::string reason;
  };
  std::vector<failure> cases = {
    {{"info", file("missing.vst3")}, {}, "not found"},
    {{"process", file("garbage.so"), input, output}, {}, "cannot load module"},
#if defined(_WIN32)
    {{"process", file("garbage.so"), input, output}, {}, "(error 193)"},  // the loader's reason
    {{"info", fs::path(std::getenv("SystemRoot")) / "System32" / "kernel32.dll"},
     {},
     "exports no GetPluginFactory"},
#else
    {{"process", file("garbage.so"), input, output}, {}, "file too short"},  // dlerror's text
    {{"info", "/lib/x86_64-linux-gnu/libm.so.6"}, {}, "exports no ModuleEntry"},
#endif
    {{"info", FIXTURE_BUNDLE}, {{"HUSHWELL_FIXTURE_REFUSE", "entry"}}, "refused to load"},
    {{"process", FIXTURE_BUNDLE, input, output},
     {{"HUSHWELL_FIXTURE_REFUSE", "arrangement"}},
     "refused the bus arrangement mono (1 channel)"},
    {{"process", FIXTURE_BUNDLE, input, output},
     {{"HUSHWELL_FIXTURE_REFUSE", "bus"}},
     "refused to activate its main input bus (activateBus)"},
    {{"process", FIXTURE_BUNDLE, input, output},
     {{"HUSHWELL_FIXTURE_REFUSE", "setup"}},
     "refused to process at 48000 Hz with blocks of at most 512 samples"},
    {{"info", FIXTURE_BUNDLE}, {{"HUSHWELL_FIXTURE_REFUSE", "setup"}}, "refused to process"},
    {{"process", FIXTURE_BUNDLE, input, output},
     {{"HUSHWELL_FIXTURE_REFUSE", "processing"}},
     "refused to start processing (setProcessing)"},
    {{"process", FIXTURE_BUNDLE, input, output},
     {{"HUSHWELL_FIXTURE_REFUSE", "process"}},
     "refused to process the block of 512 samples at sample 1536 (process)"},
    {{"process", FIXTURE_BUNDLE, file("garbage.wav"), output}, {}, "cannot read"},
    {{"process", FIXTURE_BUNDLE, file("missing.wav"), output},
     {},
     testing_support::missing_file_reason},
    {{"process", FIXTURE_BUNDLE, empty, output}, {}, "holds no audio (0 samples)"},
    {{"process", FIXTURE_BUNDLE, input, file("out.mp3")}, {}, "unsupported file type"},
    {{"process", FIXTURE_BUNDLE, input, file("folder.wav")}, {}, "it is a folder"},
    {{"process", FIXTURE_BUNDLE, wide, output},
     {},
     "'" + utf8_of_path(wide) + "' has 65 channels; a VST 3 bus carries at most 64"},
#if !defined(_WIN32)  // beyond MAX_PATH there
    {{"process", FIXTURE_BUNDLE, input, file(std::string(252, 'n') + ".wav")},
     {},
     "': File name too long"},
#endif
#if !defined(_WIN32)
    {{"process", FIXTURE_BUNDLE, input, file("loop-a.wav")},
     {},
     "cannot write '" + utf8_of_path(file("loop-a.wav")) + "': Too many levels of symbolic links"},
    {{"process", FIXTURE_BUNDLE, input, file("nowhere.wav")}, {}, "No such file or directory"},
#endif
  };
#if !defined(_WIN32)
  if (planted)
    cases.push_back({{"process", FIXTURE_BUNDLE, input, shared / "out.wav"},
                     {},
                     "a symbolic link of another user in a folder that others may write to"});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    auto run = host(c.arguments, c.environment);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, testing::StartsWith("hushwell-host: "));
    EXPECT_THAT(run.err, HasSubstr(c.reason));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(file_names(), made) << "no output, no temporary file";
  }
}

TEST_F(HostWithFixture, AFailedOrInterruptedRunLeavesTheOutputAsItWas) {
  const fs::path input = file("in.wav");
  const std::string previous = "the previous output";
#if !defined(_WIN32)
  const auto signal_case = [](int signal_number) {
    return std::map<std::string, std::string>{
        {"HUSHWELL_FIXTURE_SIGNAL", std::to_string(signal_number)}};
  };
#endif
  // Each mid-run, when the output has been written to for a while (the fixture acts in the
  // fourth block), unless a file-size limit (in the shell's blocks of 512 or 1024 bytes) stops
  // the output sooner or later.
  const struct {
    std::map<std::string, std::string> environment;
    int exit_code;
    std::string reason;
    std::int64_t input_samples = 48000;  // 192 kB of WAV output
    const char* limits = "true";         // shell commands before the host starts
    const char* output_name = "out.wav";
  } cases[] = {
    {{{"HUSHWELL_FIXTURE_REFUSE", "process"}}, 1, "(process)"},
    // A short read is no end of the input: no silence may take the place of the rest.
    {{{"HUSHWELL_FIXTURE_TRUNCATE", utf8_of_path(input)}},
     1,
     "cannot read '" + utf8_of_path(input) + "': it ended after "},
#if !defined(_WIN32)  // Windows has no such signals to handle, nor limits to set
    {signal_case(SIGINT), 128 + SIGINT, ""},
    {signal_case(SIGTERM), 128 + SIGTERM, ""},
    {signal_case(SIGHUP), 128 + SIGHUP, ""},
    {signal_case(SIGQUIT), 128 + SIGQUIT, ""},
    {signal_case(SIGUSR1), 128 + SIGUSR1, ""},
    {signal_case(SIGPIPE), 128 + SIGPIPE, ""},
    {signal_case(SIGALRM), 128 + SIGALRM, ""},
    {signal_case(SIGABRT), 128 + SIGABRT, ""},
    {signal_case(SIGRTMIN + 1), 128 + SIGRTMIN + 1, ""},
    {{}, 128 + SIGXFSZ, "", 48000, "ulimit -f 64"},
    // With SIGXFSZ ignored, the write fails instead: the reason is the system's, whether the
    // output stops at a write or (FLAC: its one frame) only when it is closed.
    {{}, 1, "': System error : File too large", 48000, "trap '' XFSZ && ulimit -f 64", "out.flac"},
    {{}, 1, "cannot finish '", 3000, "trap '' XFSZ && ulimit -f 1", "out.flac"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.environment) + ", " + c.limits + ", " + c.output_name);
    write_input("in.wav", 48000, 1, c.input_samples);
    const fs::path output = file(c.output_name);
    std::ofstream(output, std::ios::binary) << previous;
    const auto made = file_names();
#if defined(_WIN32)
    auto run = host({"process", FIXTURE_BUNDLE, input, output}, c.environment);
#else
    // No core file from the signals that would dump one.
    auto run = run_program("/bin/sh",
                           {"-c", std::string("ulimit -c 0 && ") + c.limits + " && exec \"$@\"",
                            "sh", HOST_PROGRAM, "process", FIXTURE_BUNDLE, input, output},
                           c.environment);
#endif
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.reason));
    EXPECT_THAT(run.err, Not(HasSubstr("No Error")));
    EXPECT_EQ(bytes_of(output), previous);
    EXPECT_EQ(file_names(), made) << "no temporary file";
    fs::remove(output);
  }
}

TEST_F(HostWithFixture, ACompletedRunReplacesTheOutputWholeWhereverItsNameLeads) {
  const fs::path input = write_input("in.wav", 48000, 1, 3000);
  fs::create_directories(file("sub"));
  struct link {
    fs::path name, target;
  };
  const struct {
    fs::path out;             // as named on the command line, in the folder
    std::vector<link> links;  // made first
    fs::path lands_in;        // the file that then holds the output
  } cases[] = {
    {"out.wav", {}, "out.wav"},
    // Longer and with more channels than the new output: nothing of it may remain.
    {"target.wav", {}, "target.wav"},
    {"link.wav", {{"link.wav", "target.wav"}}, "target.wav"},
    // A link to a file not made yet: the file is made, the link kept.
    {"dangling.wav", {{"dangling.wav", "made.wav"}}, "made.wav"},
    // Relative targets are read from the link's own folder, hop by hop.
    {"chain.wav",
     {{"chain.wav", fs::path("sub") / "hop.wav"}, {fs::path("sub") / "hop.wav", "../chained.wav"}},
     "chained.wav"},
    {"absolute.wav",
     {{"absolute.wav", file("sub") / "absolute-target.wav"}},
     fs::path("sub") / "absolute-target.wav"},
#if !defined(_WIN32)  // beyond MAX_PATH there
    // The longest names the file system takes: the temporary name beside them is cut shorter,
    // also between the bytes of one character.
    {std::string(251, 'n') + ".wav", {}, std::string(251, 'n') + ".wav"},
    {std::string(78 * 3, 'x') + ".wav", {}, std::string(78 * 3, 'x') + ".wav"},
    {[] {
       std::string name;
       for (int i = 0; i < 78; ++i) name += "\xe5\xa3\xb0";  // U+58F0, 3 bytes each
       return path_from_utf8(name + "s.wav");
     }(),
     {},
     {}},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf8_of_path(c.out));
    write_input("target.wav", 48000, 2, 20000);
    // Windows lets only privileged users make symbolic links (wine none).
    std::error_code no_symbolic_links;
    for (const auto& [name, target] : c.links)
      fs::create_symlink(target, file(name), no_symbolic_links);
    if (no_symbolic_links) continue;
    auto run = host({"process", FIXTURE_BUNDLE, input, file(c.out)});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const fs::path lands_in = c.lands_in.empty() ? c.out : c.lands_in;
    EXPECT_EQ(read_all(file(lands_in)), read_all(input));
    for (const auto& made : c.links) EXPECT_TRUE(fs::is_symlink(file(made.name))) << made.name;
    for (const auto& name : file_names())
      EXPECT_FALSE(name.starts_with(".")) << "a temporary file left: " << name;
    for (const auto& made : c.links) fs::remove(file(made.name));
    if (lands_in != "target.wav") fs::remove(file(lands_in));
  }
}

TEST_F(HostWithFixture, WrongUseExitsWithTheUsageCodeBeforeAnythingIsWritten) {
  const fs::path input = write_input("in.wav", 48000, 1, 48000);  // 1 s
  const fs::path output = file("out.wav");
  const auto made = file_names();
  const struct {
    std::vector<testing_support::argument> arguments;
    std::string reason;
  } cases[] = {
      {{"process", FIXTURE_BUNDLE}, "missing MODULE, IN or OUT"},
      // Far beyond any sample position: once overflowed into bypassing the whole file.
      {{"process", FIXTURE_BUNDLE, input, output, "--bypass-at", "1e15"},
       "--bypass-at 1e+15 s is beyond the end of '"},
      {{"process", FIXTURE_BUNDLE, input, output, "--bypass-until", "1e15s"},
       "--bypass-until 1e+15 s is beyond the end of '"},
      {{"process", FIXTURE_BUNDLE, input, output, "--bypass-at", "0.5", "--bypass-until", "1001ms"},
       "--bypass-until 1.001 s is beyond the end of '" + utf8_of_path(input) + "' (1.000 s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    auto run = host(c.arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_THAT(run.err, HasSubstr(c.reason));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("latency")));
    EXPECT_EQ(file_names(), made) << "no output, no temporary file";
  }
  // The end itself is a time of the file.
  auto run = host(
      {"process", FIXTURE_BUNDLE, input, output, "--bypass-at", "0.5s", "--bypass-until", "1s"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
}  // namespace hushwell::host
