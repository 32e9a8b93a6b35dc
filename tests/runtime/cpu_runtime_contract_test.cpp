// Every status path of the CPU runtime's seven functions, loaded from its build path.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hushwell_runtime_status.h"
#include "runtime/runtime_library.h"

namespace {

using hushwell::runtime_tests::runtime_effect;
using hushwell::runtime_tests::runtime_library;

const runtime_library& cpu_runtime() {
  return runtime_library::at(HUSHWELL_CPU_RUNTIME_PATH);
}

// A file that cannot be opened gives an empty vector, not an error, so callers check the size
// before they index into the bytes.
std::vector<char> file_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The speexdsp model as version 1 wrote it, whose fields sit at fixed offsets: the built file
// (version 4) without its size and checksum.
std::vector<char> speexdsp_model_bytes() {
  const auto sealed = file_bytes(HUSHWELL_SPEEXDSP_MODEL_PATH);
  // The 36 bytes are 8 of magic, 4 each of version, layout and size, 12 of fields and 4 of
  // checksum. A file of another size is returned unchanged, for the caller's own size check to
  // report.
  if (sealed.size() != 36) return sealed;
  std::vector<char> bytes(sealed.begin(), sealed.begin() + 8);
  bytes.insert(bytes.end(), {1, 0, 0, 0});
  // Skips the old version, layout and size words (bytes 8 to 19) and drops the checksum, which
  // leaves 8 + 4 + 12 = 24 bytes.
  bytes.insert(bytes.end(), sealed.begin() + 20, sealed.end() - 4);
  return bytes;
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before a load
// follows. Opening truncates, so a shorter file leaves no tail of the one before it at the same
// path.
void write_file(const std::filesystem::path& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(CpuRuntime, CreatesOnlyTheDenoiser) {
  const auto& runtime = cpu_runtime();
  // Starts as a non-null value so that the null check below proves that a refused create clears
  // the handle.
  NvAFX_Handle handle = reinterpret_cast<NvAFX_Handle>(1);
  EXPECT_EQ(runtime.create_effect("aec", &handle), HUSHWELL_STATUS_UNKNOWN_NAME);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(runtime.create_effect("", &handle), HUSHWELL_STATUS_UNKNOWN_NAME);
  EXPECT_EQ(runtime.create_effect(nullptr, &handle), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.create_effect(NVAFX_EFFECT_DENOISER, nullptr),
            HUSHWELL_STATUS_INVALID_ARGUMENT);
  ASSERT_EQ(runtime.create_effect(NVAFX_EFFECT_DENOISER, &handle), 0);
  EXPECT_NE(handle, nullptr);
  EXPECT_EQ(runtime.destroy_effect(handle), 0);
  EXPECT_EQ(runtime.destroy_effect(nullptr), HUSHWELL_STATUS_INVALID_ARGUMENT);
}

TEST(CpuRuntime, RefusesNullHandlesEverywhere) {
  const auto& runtime = cpu_runtime();
  std::uint32_t value = 0;
  // The frame and its pointers are valid, so the null handle is the only thing each call can be
  // refused for.
  std::vector<float> frame(480);
  const float* inputs[] = {frame.data()};
  float* outputs[] = {frame.data()};
  EXPECT_EQ(runtime.set_u32(nullptr, NVAFX_PARAM_SAMPLE_RATE, 48000),
            HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.set_string(nullptr, NVAFX_PARAM_MODEL_PATH, HUSHWELL_MODEL_PATH),
            HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.get_u32(nullptr, NVAFX_PARAM_FRAME_SIZE, &value),
            HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.load(nullptr), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.run(nullptr, inputs, outputs, 480, 1), HUSHWELL_STATUS_INVALID_ARGUMENT);
}

TEST(CpuRuntime, SettersTakeOnlyTheirNamesAndValues) {
  const auto& runtime = cpu_runtime();
  runtime_effect effect(runtime);
  const auto handle = effect.handle();
  EXPECT_EQ(runtime.set_u32(handle, NVAFX_PARAM_SAMPLE_RATE, 44100),
            HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.set_u32(handle, NVAFX_PARAM_SAMPLE_RATE, 16000),
            HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.set_u32(handle, NVAFX_PARAM_SAMPLE_RATE, 48000), 0);
  // The frame size can be read with get_u32 but not set, so here it counts as an unknown name. A
  // null name is an invalid argument instead, in both setters.
  EXPECT_EQ(runtime.set_u32(handle, NVAFX_PARAM_FRAME_SIZE, 480), HUSHWELL_STATUS_UNKNOWN_NAME);
  EXPECT_EQ(runtime.set_u32(handle, nullptr, 48000), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.set_string(handle, "model_path", HUSHWELL_MODEL_PATH),
            HUSHWELL_STATUS_UNKNOWN_NAME);
  EXPECT_EQ(runtime.set_string(handle, nullptr, HUSHWELL_MODEL_PATH),
            HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.set_string(handle, NVAFX_PARAM_MODEL_PATH, nullptr),
            HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.set_string(handle, NVAFX_PARAM_MODEL_PATH, HUSHWELL_MODEL_PATH), 0);
}

// The answers do not depend on the model, so they are given before Load too.
TEST(CpuRuntime, AnswersFrameChannelsAndLatencyAndRefusesOtherKeys) {
  const auto& runtime = cpu_runtime();
  runtime_effect effect(runtime);
  // The same effect is asked twice, first unloaded and then with a model, and must give the same
  // answers.
  for (bool loaded : {false, true}) {
    if (loaded) {
      ASSERT_EQ(effect.load(HUSHWELL_MODEL_PATH), 0);
    }
    std::uint32_t value = 0;
    EXPECT_EQ(runtime.get_u32(effect.handle(), NVAFX_PARAM_FRAME_SIZE, &value), 0);
    EXPECT_EQ(value, 480u);
    EXPECT_EQ(runtime.get_u32(effect.handle(), NVAFX_PARAM_CHANNEL_COUNT, &value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(runtime.get_u32(effect.handle(), NVAFX_PARAM_LATENCY_SAMPLES, &value), 0);
    EXPECT_EQ(value, 480u);
    // The sample rate is the reverse of the frame size: it can be set but not read back.
    EXPECT_EQ(runtime.get_u32(effect.handle(), NVAFX_PARAM_SAMPLE_RATE, &value),
              HUSHWELL_STATUS_UNKNOWN_NAME);
    EXPECT_EQ(runtime.get_u32(effect.handle(), nullptr, &value), HUSHWELL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(runtime.get_u32(effect.handle(), NVAFX_PARAM_FRAME_SIZE, nullptr),
              HUSHWELL_STATUS_INVALID_ARGUMENT);
  }
}

// Each effect lacks exactly one of the two settings, so either one missing is shown to be enough
// for the refusal.
TEST(CpuRuntime, LoadNeedsSampleRateAndModelPath) {
  const auto& runtime = cpu_runtime();
  runtime_effect no_rate(runtime);
  ASSERT_EQ(runtime.set_string(no_rate.handle(), NVAFX_PARAM_MODEL_PATH, HUSHWELL_MODEL_PATH), 0);
  EXPECT_EQ(runtime.load(no_rate.handle()), HUSHWELL_STATUS_NOT_CONFIGURED);
  runtime_effect no_path(runtime);
  ASSERT_EQ(runtime.set_u32(no_path.handle(), NVAFX_PARAM_SAMPLE_RATE, 48000), 0);
  EXPECT_EQ(runtime.load(no_path.handle()), HUSHWELL_STATUS_NOT_CONFIGURED);
}

// A model file made from the built one: cut to a length, or with one 32-bit word replaced.
struct model_case {
  const char* name;
  std::size_t length;        // bytes kept of the built file (0: all)
  std::size_t patch_offset;  // where to write patch_value (only when patching)
  std::uint32_t patch_value;
  bool patch;
  NvAFX_Status expected;
};

class CpuRuntimeModelFile : public testing::TestWithParam<model_case> {};

// Each case builds the 24-byte version 1 file, cuts or patches it, loads it from disk and then
// runs one frame, which shows whether the effect really holds a model afterwards.
TEST_P(CpuRuntimeModelFile, LoadChecksTheModelFile) {
  const auto& model = GetParam();
  auto bytes = speexdsp_model_bytes();
  // The patch offsets rely on this size: the last one, 20, writes bytes 20 to 23, the end of the
  // file.
  ASSERT_EQ(bytes.size(), 24u) << "the built model at " << HUSHWELL_SPEEXDSP_MODEL_PATH;
  if (model.length != 0) bytes.resize(model.length);
  if (model.patch) {
    for (std::size_t i = 0; i < 4; ++i) {
      // Little-endian, low byte first, whatever the host's byte order: 44100 is 0xAC44 and is
      // written as 44 AC 00 00.
      bytes[model.patch_offset + i] = static_cast<char>(model.patch_value >> 8 * i);
    }
  }
  // The case name keeps the paths apart, so cases running at the same time do not overwrite each
  // other's file.
  const auto path = std::filesystem::path(testing::TempDir()) /
                    ("cpu_runtime_model_" + std::string(model.name) + ".wpkg");
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  runtime_effect effect(cpu_runtime());
  EXPECT_EQ(effect.load(path.string()), model.expected);
  std::vector<float> frame(480);
  EXPECT_EQ(effect.run(frame.data(), frame.data(), 480),
            model.expected == 0 ? 0 : HUSHWELL_STATUS_NOT_LOADED);
  std::filesystem::remove(path);
}

// Length 0 keeps the whole file, so the case named empty keeps one byte. A cut at 10 falls inside
// the version word (bytes 8 to 11), a cut at 23 inside the last field. Versions 2 to 4 are known,
// so with only 24 bytes they fail as truncated, while 0 and 5 fail as wrong versions. The names
// become test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CpuRuntimeModelFile,
    testing::Values(
        model_case{"good", 0, 0, 0, false, 0},
        model_case{"empty", 1, 0, 0, false, HUSHWELL_STATUS_MODEL_TRUNCATED},
        model_case{"cut_in_version", 10, 0, 0, false, HUSHWELL_STATUS_MODEL_TRUNCATED},
        model_case{"cut_in_parameters", 23, 0, 0, false, HUSHWELL_STATUS_MODEL_TRUNCATED},
        model_case{"wrong_magic", 0, 0, 0x44495652, true, HUSHWELL_STATUS_MODEL_WRONG_MAGIC},
        model_case{"wrong_version", 0, 8, 5, true, HUSHWELL_STATUS_MODEL_WRONG_VERSION},
        model_case{"version_four_unsealed", 0, 8, 4, true, HUSHWELL_STATUS_MODEL_TRUNCATED},
        model_case{"version_two_too_short", 0, 8, 2, true, HUSHWELL_STATUS_MODEL_TRUNCATED},
        model_case{"version_three_too_short", 0, 8, 3, true, HUSHWELL_STATUS_MODEL_TRUNCATED},
        model_case{"version_zero", 0, 8, 0, true, HUSHWELL_STATUS_MODEL_WRONG_VERSION},
        model_case{"sample_rate_44100", 0, 12, 44100, true, HUSHWELL_STATUS_MODEL_BAD_VALUE},
        model_case{"frame_512", 0, 16, 512, true, HUSHWELL_STATUS_MODEL_BAD_VALUE},
        model_case{"suppression_positive", 0, 20, 6, true, HUSHWELL_STATUS_MODEL_BAD_VALUE}),
    [](const testing::TestParamInfo<model_case>& case_info) { return case_info.param.name; });

// Version 4: the built models, damaged. A damaged byte anywhere is refused, the body's and
// the checksum's as a checksum mismatch; a size that no longer matches as a cut file.
struct damage_case {
  const char* name;
  std::ptrdiff_t offset;  // from the start, or from the end when negative
  int flip;               // xor into that byte; 0: the file cut there instead
  NvAFX_Status expected;
};

TEST(CpuRuntime, LoadRefusesADamagedModelFile) {
  // The statuses also pin the order of the checks. Magic and version are judged before the
  // checksum: 4 xor 1 gives version 5, reported as a wrong version. A changed size is reported as
  // a cut file, while a changed layout word shows up only as a checksum mismatch. Offset -5 is the
  // last byte before the four of the checksum.
  const damage_case cases[] = {
      {"magic", 0, 0x20, HUSHWELL_STATUS_MODEL_WRONG_MAGIC},
      {"version", 8, 0x01, HUSHWELL_STATUS_MODEL_WRONG_VERSION},
      {"layout", 12, 0x02, HUSHWELL_STATUS_MODEL_CHECKSUM},
      {"size", 16, 0x01, HUSHWELL_STATUS_MODEL_TRUNCATED},
      {"first field", 20, 0x04, HUSHWELL_STATUS_MODEL_CHECKSUM},
      {"last field", -5, 0x80, HUSHWELL_STATUS_MODEL_CHECKSUM},
      {"checksum", -1, 0x10, HUSHWELL_STATUS_MODEL_CHECKSUM},
      {"cut", -1, 0, HUSHWELL_STATUS_MODEL_TRUNCATED},
  };
  const auto path = std::filesystem::path(testing::TempDir()) / "cpu_runtime_damaged.wpkg";
  for (const char* model : {HUSHWELL_MODEL_PATH, HUSHWELL_SPEEXDSP_MODEL_PATH}) {
    const auto good = file_bytes(model);
    // Stops here if a model could not be read, since the offsets below need the header, the fields
    // and the checksum to be there.
    ASSERT_GT(good.size(), 24u) << model;
    for (const auto& c : cases) {
      // A negative offset counts back from the end: in the 36-byte model, -5 becomes 31.
      const std::size_t at = c.offset < 0 ? good.size() + c.offset : std::size_t(c.offset);
      auto bytes = good;
      // A flip of 0 would leave the byte as it is, so the value is free to mark the cut.
      if (c.flip == 0) {
        bytes.resize(at);
      } else {
        bytes[at] = static_cast<char>(bytes[at] ^ c.flip);
      }
      write_file(path, bytes);
      // A new effect for each case, so that the not-loaded answer comes from this load alone.
      runtime_effect effect(cpu_runtime());
      EXPECT_EQ(effect.load(path.string()), c.expected) << model << ", " << c.name;
      std::vector<float> frame(480);
      EXPECT_EQ(effect.run(frame.data(), frame.data(), 480), HUSHWELL_STATUS_NOT_LOADED);
    }
  }
  std::filesystem::remove(path);
}

// What an outside test found loading as if nothing happened (235 of 240 files): the shipped
// model with one byte changed at a random place.
TEST(CpuRuntime, LoadRefusesTheShippedModelWithAnyByteChanged) {
  const auto good = file_bytes(HUSHWELL_MODEL_PATH);
  ASSERT_GT(good.size(), 1000u);
  const auto path = std::filesystem::path(testing::TempDir()) / "cpu_runtime_flipped.wpkg";
  runtime_effect effect(cpu_runtime());
  // A fixed seed makes each run damage the same bytes, so a failure can be repeated. It must not
  // be zero, because the shifts and xors below would then return zero forever.
  std::uint32_t state = 0x9E3779B9u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int i = 0; i < 240; ++i) {
    auto bytes = good;
    const std::size_t at = next() % bytes.size();
    // The mask lies between 1 and 255, never 0, so the byte really changes.
    bytes[at] = static_cast<char>(bytes[at] ^ (1 + next() % 255));
    write_file(path, bytes);
    const NvAFX_Status status = effect.load(path.string());
    ASSERT_NE(status, 0) << "byte " << at;
    // Below 20 lie magic, version, layout and size, whose damage can be reported in different
    // ways. From 20 on there are only the body and the checksum, so the status must be the
    // checksum's.
    if (at >= 20) {
      EXPECT_EQ(status, HUSHWELL_STATUS_MODEL_CHECKSUM) << "byte " << at;
    }
  }
  std::filesystem::remove(path);
}

TEST(CpuRuntime, LoadRefusesMissingFilesAndDirectories) {
  runtime_effect effect(cpu_runtime());
  EXPECT_EQ(effect.load("/nonexistent/models/denoiser_48k.wpkg"), HUSHWELL_STATUS_MODEL_MISSING);
  // A directory exists but is no model file, and it gets the same status as a path that does not
  // exist.
  EXPECT_EQ(effect.load(testing::TempDir()), HUSHWELL_STATUS_MODEL_MISSING);
}

TEST(CpuRuntime, LoadRefusesALongerFile) {
  auto bytes = speexdsp_model_bytes();
  // The shift binds before the or, so this is 16 MiB plus one byte, 16777217. The first 24 bytes
  // are still the good model, so only the zeros after them can be the reason for the refusal,
  // which is reported with the same status as a short file.
  bytes.resize(16 << 20 | 1, 0);
  const auto path = std::filesystem::path(testing::TempDir()) / "cpu_runtime_model_long.wpkg";
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  runtime_effect effect(cpu_runtime());
  EXPECT_EQ(effect.load(path.string()), HUSHWELL_STATUS_MODEL_TRUNCATED);
  std::filesystem::remove(path);
}

// A load does not fall back on the model before it: once the second one fails, run answers as if
// nothing had ever been loaded.
TEST(CpuRuntime, AFailedLoadAfterAGoodOneLeavesTheEffectUnloaded) {
  runtime_effect effect(cpu_runtime());
  ASSERT_EQ(effect.load(HUSHWELL_MODEL_PATH), 0);
  EXPECT_EQ(effect.load("/nonexistent.wpkg"), HUSHWELL_STATUS_MODEL_MISSING);
  std::vector<float> frame(480);
  EXPECT_EQ(effect.run(frame.data(), frame.data(), 480), HUSHWELL_STATUS_NOT_LOADED);
}

TEST(CpuRuntime, RunChecksItsArguments) {
  const auto& runtime = cpu_runtime();
  runtime_effect effect(runtime);
  // Room for 960 samples and two channel pointers, so the calls that ask for too much still
  // describe real memory and are refused for their counts alone.
  std::vector<float> input(960), output(960);
  const float* inputs[] = {input.data(), input.data()};
  float* outputs[] = {output.data(), output.data()};
  // These arguments are the ones accepted at the end of the test, so the missing load is the only
  // reason for this refusal.
  EXPECT_EQ(runtime.run(effect.handle(), inputs, outputs, 480, 1), HUSHWELL_STATUS_NOT_LOADED);
  ASSERT_EQ(effect.load(HUSHWELL_MODEL_PATH), 0);

  // The pointer arrays themselves are valid here and only the channel pointer inside is null,
  // which is a separate check from a null array.
  const float* null_input[] = {nullptr};
  float* null_output[] = {nullptr};
  const auto handle = effect.handle();
  EXPECT_EQ(runtime.run(handle, inputs, outputs, 479, 1), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.run(handle, inputs, outputs, 960, 1), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.run(handle, inputs, outputs, 0, 1), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.run(handle, inputs, outputs, 480, 2), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.run(handle, inputs, outputs, 480, 0), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.run(handle, nullptr, outputs, 480, 1), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.run(handle, inputs, nullptr, 480, 1), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.run(handle, null_input, outputs, 480, 1), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(runtime.run(handle, inputs, null_output, 480, 1), HUSHWELL_STATUS_INVALID_ARGUMENT);
  // The valid call comes last, to show that the refused ones left the loaded effect usable.
  EXPECT_EQ(runtime.run(handle, inputs, outputs, 480, 1), 0);
}

}  // namespace
