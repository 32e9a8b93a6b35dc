// The built bundle as a host sees it: its entry points, the factory, the two classes, and the
// start-up failures, each in a process of its own (a runtime once loaded stays findable).

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "loaded_plugin_module.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/memorystream.h"
#include "support/environment.h"
#include "vst3/interfaces/denoiser_status.h"

namespace {

namespace fs = std::filesystem;
using namespace Steinberg;
using namespace Steinberg::Vst;
using hushwell::test::library_is_loaded;
using hushwell::test::plugin_module_file;
using hushwell::test::remove_environment_variable;
using hushwell::test::set_environment_variable;
using loaded_module = hushwell::test::loaded_plugin_module;

// Absolute in the platform's own spelling: the build's paths have no drive letter on Windows, and
// AddDllDirectory takes absolute paths only.
fs::path native_absolute(const fs::path& path) {
  return fs::absolute(path).make_preferred();
}

const fs::path module_file = native_absolute(plugin_module_file);
const fs::path cpu_runtime_file = native_absolute(HUSHWELL_CPU_RUNTIME_FILE);
const fs::path cpu_runtime_dir = native_absolute(HUSHWELL_CPU_RUNTIME_DIR);
const fs::path test_runtime_dir = native_absolute(TEST_RUNTIME_DIR);

const FUID processor_id(0x4F727650, 0x4E764465, 0x6E6F6973, 0x65566F63);
const FUID controller_id(0x4F727643, 0x4E764465, 0x6E6F6973, 0x65566F63);

template <typename Interface>
IPtr<Interface> create(IPluginFactory& factory, const FUID& cid) {
  void* object = nullptr;
  factory.createInstance(cid.toTUID(), Interface::iid.toTUID(), &object);
  return owned(static_cast<Interface*>(object));
}

struct child_result {
  int exit_code;
  std::string err;
};

#if defined(_WIN32)
// ctest already runs every test case in a process of its own; the body runs here, with the
// environment changes it makes, and its stderr captured.
child_result in_child(const std::function<int()>& body) {
  testing::internal::CaptureStderr();
  const int exit_code = body();
  return {exit_code, testing::internal::GetCapturedStderr()};
}
#else
// Runs `body` in a child process with the environment changes made there; its stderr and exit.
child_result in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {-1, "pipe failed"};
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDERR_FILENO);
    close(pipe_ends[0]);
    _exit(body());
  }
  close(pipe_ends[1]);
  std::string err;
  std::array<char, 4096> chunk;
  for (ssize_t got; (got = read(pipe_ends[0], chunk.data(), chunk.size())) > 0;) {
    err.append(chunk.data(), static_cast<size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}
#endif

// As installed: NVAFX_SDK_DIR unset, the module finds the runtime that its bundle carries.
void use_the_bundled_runtime() {
  remove_environment_variable("NVAFX_SDK_DIR");
}

// The project's version, "-" and eight lower-case hex digits of the source revision.
bool is_plugin_version(const std::string& text) {
  const std::string prefix = HUSHWELL_VERSION "-";
  return text.size() == prefix.size() + 8 && text.rfind(prefix, 0) == 0 &&
         text.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

class plugin_module : public testing::Test {
 protected:
  void SetUp() override {
    scratch =
        fs::temp_directory_path() / (std::string("hushwell-module-") +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    use_the_bundled_runtime();
  }
  void TearDown() override { fs::remove_all(scratch); }
  fs::path scratch;
};

#if !defined(_WIN32)
// Windows: the DLL's export and import tables are checked from the file (tests/CMakeLists.txt).
TEST_F(plugin_module, ExportsExactlyItsEntryPointsAndTheFactory) {
  FILE* listing = popen(("nm -D --defined-only " + module_file.string()).c_str(), "r");
  ASSERT_NE(listing, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, listing) != nullptr) {
    std::string text(line);
    names.insert(text.substr(text.rfind(' ') + 1, text.find_last_not_of('\n') - text.rfind(' ')));
  }
  pclose(listing);
  EXPECT_EQ(names, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}
#endif

// Nested loads start the module once and stop it on the last unload; one more unload is refused.
TEST_F(plugin_module, EntryPointsCountNestedLoads) {
  const fs::path runtime_file = cpu_runtime_dir / cpu_runtime_file.filename();
  const auto code = in_child([&] {
    loaded_module module(module_file);
    if (!module.entered || !library_is_loaded(runtime_file)) return 10;
    if (!module.enter()) return 11;
    if (!module.leave() || !library_is_loaded(runtime_file)) return 12;
    if (!module.leave() || library_is_loaded(runtime_file)) return 13;
    if (module.leave()) return 14;
    module.entered = false;
    return 0;
  });
  EXPECT_EQ(code.exit_code, 0) << code.err;
}

TEST_F(plugin_module, FactoryIsSharedWhileHeldAndNewAfterTheLastRelease) {
  const auto code = in_child([] {
    loaded_module module(module_file);
    if (!module.entered) return 10;
    IPluginFactory* first = module.get_factory();
    IPluginFactory* second = module.get_factory();
    if (first != second) return 11;
    if (first->addRef() != 3 || first->release() != 2) return 12;  // the second call added one
    second->release();
    first->release();
    IPluginFactory* fresh = module.get_factory();
    const bool one_reference = fresh->addRef() == 2 && fresh->release() == 1;
    const bool same_classes = fresh->countClasses() == 2;
    fresh->release();
    return one_reference && same_classes ? 0 : 13;
  });
  EXPECT_EQ(code.exit_code, 0) << code.err;
}

// A class ID's 16 bytes: COM's order on Windows (the first word and the halves of the second
// least significant byte first), the words' own order elsewhere.
std::string class_id_bytes(char kind) {
#if defined(_WIN32)
  return std::string{kind, 'v', 'r', 'O', 'v', 'N', 'e', 'D'} + "noiseVoc";
#else
  return std::string{'O', 'r', 'v', kind} + "NvDenoiseVoc";
#endif
}

TEST_F(plugin_module, FactoryDescribesTheMakerAndTheTwoClasses) {
  loaded_module module(module_file);
  ASSERT_TRUE(module.entered);
  IPtr<IPluginFactory> factory = owned(module.get_factory());
  PFactoryInfo info{};
  ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "Orvane");
  EXPECT_EQ(std::string(info.email).rfind("mailto:", 0), 0u);
  EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);

  FUnknownPtr<IPluginFactory2> factory2(factory);
  ASSERT_TRUE(factory2);
  ASSERT_EQ(factory->countClasses(), 2);
  const struct {
    const FUID& cid;
    const char* text_id;
    const char* category;
    const char* name;
    uint32 flags;
    const char* sub_categories;
    std::string bytes;
  } expected[] = {
      {processor_id, "4F7276504E7644656E6F697365566F63", kVstAudioEffectClass, "Hushwell", 1,
       "Fx|Restoration", class_id_bytes('P')},
      {controller_id, "4F7276434E7644656E6F697365566F63", kVstComponentControllerClass,
       "Hushwell Controller", 0, "", class_id_bytes('C')},
  };
  for (int32 index = 0; index < 2; ++index) {
    const auto& want = expected[index];
    PClassInfo2 record{};
    ASSERT_EQ(factory2->getClassInfo2(index, &record), kResultOk);
    char8 text_id[33] = {};
    FUID::fromTUID(record.cid).toString(text_id);
    EXPECT_STREQ(text_id, want.text_id);
    EXPECT_TRUE(FUID::fromTUID(record.cid) == want.cid);
    EXPECT_EQ(std::string(record.cid, record.cid + 16), want.bytes);
    EXPECT_EQ(record.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(record.category, want.category);
    EXPECT_STREQ(record.name, want.name);
    EXPECT_EQ(record.classFlags, want.flags);
    EXPECT_STREQ(record.subCategories, want.sub_categories);
    EXPECT_STREQ(record.vendor, "");
    EXPECT_TRUE(is_plugin_version(record.version)) << record.version;
    EXPECT_STREQ(record.sdkVersion, kVstVersionString);
  }
}

TEST_F(plugin_module, CreatesNewObjectsOfBothClassesAndRefusesWhatItDoesNotHave) {
  loaded_module module(module_file);
  ASSERT_TRUE(module.entered);
  IPtr<IPluginFactory> factory = owned(module.get_factory());
  auto processor = create<IAudioProcessor>(*factory, processor_id);
  auto another = create<IAudioProcessor>(*factory, processor_id);
  auto controller = create<IEditController>(*factory, controller_id);
  ASSERT_TRUE(processor && another && controller);
  EXPECT_NE(processor.get(), another.get());

  void* object = reinterpret_cast<void*>(1);
  const FUID unknown(1, 2, 3, 4);
  EXPECT_EQ(factory->createInstance(unknown.toTUID(), IAudioProcessor::iid.toTUID(), &object),
            kNoInterface);
  EXPECT_EQ(object, nullptr);
  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->createInstance(processor_id.toTUID(), IEditController::iid.toTUID(), &object),
            kNoInterface);
  EXPECT_EQ(object, nullptr);
}

TEST_F(plugin_module, SavedStateReachesAnotherProcessorAndTheController) {
  loaded_module module(module_file);
  ASSERT_TRUE(module.entered);
  IPtr<IPluginFactory> factory = owned(module.get_factory());
  auto processor = create<IComponent>(*factory, processor_id);
  auto restored = create<IComponent>(*factory, processor_id);
  auto controller = create<IEditController>(*factory, controller_id);
  processor->initialize(nullptr);
  restored->initialize(nullptr);
  controller->initialize(nullptr);

  const char8 bypassed[2] = {0, 1};
  MemoryStream original;
  original.write(const_cast<char8*>(bypassed), 2, nullptr);
  original.seek(0, IBStream::kIBSeekSet, nullptr);
  ASSERT_EQ(processor->setState(&original), kResultOk);
  MemoryStream saved;
  ASSERT_EQ(processor->getState(&saved), kResultOk);
  EXPECT_EQ(saved.getSize(), 8);  // the flag, then the extension
  saved.seek(0, IBStream::kIBSeekSet, nullptr);
  EXPECT_EQ(restored->setState(&saved), kResultOk);
  saved.seek(0, IBStream::kIBSeekSet, nullptr);
  EXPECT_EQ(controller->setComponentState(&saved), kResultOk);
  EXPECT_EQ(controller->getParamNormalized(0), 1.0);

  MemoryStream again;
  restored->getState(&again);
  EXPECT_EQ(std::string(again.getData(), 2), std::string("\0\1", 2));
  processor->terminate();
  restored->terminate();
  controller->terminate();
}

// A copy of the bundle's module file alone, without the runtime and the model it carries; with
// `runtime`, the CPU runtime goes where the bundle keeps it, still without its model.
fs::path bare_module(const fs::path& scratch, bool runtime = false) {
  const fs::path bundle = scratch / "bare.vst3";
  const fs::path folder = bundle / "Contents" / hushwell::test::plugin_binary_folder_name;
  fs::create_directories(folder);
  fs::copy_file(module_file, folder / module_file.filename());
  if (runtime) {
    const fs::path runtime_folder =
        folder / fs::relative(cpu_runtime_dir, module_file.parent_path());
    fs::create_directories(runtime_folder);
    fs::copy_file(cpu_runtime_file, runtime_folder / cpu_runtime_file.filename());
  }
  return folder / module_file.filename();
}

constexpr const char* search_directory_refused =
    "[Murmex] Failed to add library search directory, aborting.\n";
constexpr const char* library_refused = "[Murmex] Failed to load library, aborting.\n";
constexpr const char* using_prefix = "[Murmex] Using the runtime ";

// Out of the box the module loads the runtime its bundle carries and says so; an unusable
// NVAFX_SDK_DIR is said and passed over. Only a module with no runtime anywhere is refused.
TEST_F(plugin_module, StartUpSaysWhichRuntimeItUsesOrRefusesWithExactLines) {
  const fs::path bare = bare_module(scratch);
#if defined(_WIN32)
  const std::string empty_setting_line = search_directory_refused;  // Windows keeps its refusal
#else
  const std::string empty_setting_line;  // an empty variable is an unset one on Linux
#endif
  const struct {
    const char* sdk_directory;  // null: not set
    fs::path module;
    std::string lines_before;  // then the "Using" line when the module loads
    bool loads;
  } cases[] = {
      {nullptr, module_file, "", true},
      {"", module_file, empty_setting_line, true},
      {"relative/folder", module_file, search_directory_refused, true},
      {nullptr, bare, library_refused, false},
      {"scratch", bare, library_refused, false},
      {"relative/folder", bare, std::string(search_directory_refused) + library_refused, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sdk_directory ? c.sdk_directory : "(unset)");
    const auto result = in_child([&] {
      if (c.sdk_directory == nullptr) {
        remove_environment_variable("NVAFX_SDK_DIR");
      } else {
        const std::string setting = c.sdk_directory;
        set_environment_variable("NVAFX_SDK_DIR",
                                 setting == "scratch" ? scratch.string() : setting);
      }
      loaded_module module(c.module);
      return module.loaded() && module.entered == c.loads ? 0 : 1;
    });
    EXPECT_EQ(result.exit_code, 0);
    if (!c.loads) {
      EXPECT_EQ(result.err, c.lines_before);
      continue;
    }
    ASSERT_EQ(result.err.rfind(c.lines_before + using_prefix, 0), 0u) << result.err;
    const std::string using_line = result.err.substr(c.lines_before.size());
    EXPECT_NE(using_line.find(cpu_runtime_file.filename().string()), std::string::npos);
    EXPECT_NE(using_line.find("denoiser_48k.wpkg.\n"), std::string::npos);
    EXPECT_EQ(std::count(using_line.begin(), using_line.end(), '\n'), 1);
  }
}

// Runs one block after another through a processor made by the bundle; the output channel.
std::vector<float> run_mono(IAudioProcessor& processor, const std::vector<float>& input,
                            int32 block) {
  std::vector<float> output(input.size());
  for (size_t done = 0; done < input.size(); done += static_cast<size_t>(block)) {
    std::vector<float> in(input.begin() + static_cast<long>(done),
                          input.begin() + static_cast<long>(done + block));
    float* in_pointer = in.data();
    float* out_pointer = output.data() + done;
    AudioBusBuffers in_bus{}, out_bus{};
    in_bus.numChannels = out_bus.numChannels = 1;
    in_bus.channelBuffers32 = &in_pointer;
    out_bus.channelBuffers32 = &out_pointer;
    ProcessData data{};
    data.numSamples = block;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &in_bus;
    data.outputs = &out_bus;
    processor.process(data);
  }
  return output;
}

// What the processor says of itself, through the interface our host reads.
struct processor_status {
  std::string runtime_file;
  std::string pass_through_reason;
};

processor_status status_of(IAudioProcessor* processor) {
  FUnknownPtr<hushwell::IDenoiserStatus> status(processor);
  if (!status) return {"(no status interface)", "(no status interface)"};
  std::array<char8, 4096> runtime{}, reason{};
  status->getRuntimeFile(runtime.data(), static_cast<int32>(runtime.size()));
  status->getPassThroughReason(reason.data(), static_cast<int32>(reason.size()));
  return {runtime.data(), reason.data()};
}

// A mono processor from `module_path`'s factory, arranged and active at 48 kHz with blocks of
// 256; runs a ramp through it. The exit code says how far it got (0: all of it).
struct mono_run {
  int exit_code = 0;
  tresult arranged = kResultFalse;
  uint32 latency = 0;
  std::vector<float> input, output;
  processor_status status;
};

mono_run run_ramp(const fs::path& module_path) {
  mono_run run;
  loaded_module module(module_path);
  if (!module.entered) {
    run.exit_code = 10;
    return run;
  }
  IPtr<IPluginFactory> factory = owned(module.get_factory());
  auto processor = create<IAudioProcessor>(*factory, processor_id);
  FUnknownPtr<IComponent> component(processor);
  component->initialize(nullptr);
  SpeakerArrangement mono = SpeakerArr::kMono;
  run.arranged = processor->setBusArrangements(&mono, 1, &mono, 1);
  ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
  processor->setupProcessing(setup);
  component->setActive(true);
  run.latency = processor->getLatencySamples();
  run.input.resize(256 * 40);
  for (size_t i = 0; i < run.input.size(); ++i) {
    run.input[i] = 0.5f * static_cast<float>(i % 97) / 97.0f;
  }
  run.output = run_mono(*processor, run.input, 256);
  run.status = status_of(processor);
  component->setActive(false);
  component->terminate();
  return run;
}

bool is_delayed_input(const mono_run& run) {
  for (size_t i = 0; i < run.output.size(); ++i) {
    if (run.output[i] != (i < run.latency ? 0.0f : run.input[i - run.latency])) return false;
  }
  return true;
}

// NVIDIA's runtime without a supported GPU or without its model loads, but cannot build its
// effect: the bundled CPU runtime denoises instead. The test runtime made to fail stands in for
// the first; a CPU runtime without its model folder for the second.
TEST_F(plugin_module, WhenTheRuntimeCannotBuildItsEffectTheBundledOneDenoises) {
  const fs::path without_model = scratch / "without-model";
  fs::create_directories(without_model);
  fs::copy_file(cpu_runtime_file, without_model / cpu_runtime_file.filename());
  const struct {
    const char* name;
    fs::path sdk_directory;
    const char* test_runtime_settings;
  } cases[] = {
      {"failing runtime", test_runtime_dir, "fail=load"},
      {"runtime without its model", without_model, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = in_child([&] {
      set_environment_variable("NVAFX_SDK_DIR", c.sdk_directory.string());
      set_environment_variable("HUSHWELL_TEST_RUNTIME", c.test_runtime_settings);
      const mono_run run = run_ramp(module_file);
      if (run.exit_code != 0) return run.exit_code;
      if (run.arranged != kResultTrue) return 20;
      if (run.latency != 959) return 21;  // the CPU runtime's delay at 48 kHz, blocks of 256
      if (is_delayed_input(run)) return 22;
      if (!run.status.pass_through_reason.empty()) return 23;
      if (fs::path(run.status.runtime_file).parent_path() != cpu_runtime_dir) return 24;
      return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.err.find("cannot build its effect here (Failed to load effect.); using the "
                              "bundled runtime "),
              std::string::npos)
        << result.err;
  }
}

// With no model anywhere the module still loads, says why, and passes its input through,
// delayed by the latency it reports.
TEST_F(plugin_module, WithoutAnyUsableModelTheModuleLoadsAndPassesTheInputThroughDelayed) {
  const fs::path bare = bare_module(scratch, true);
  const auto result = in_child([&] {
    const mono_run run = run_ramp(bare);
    if (run.exit_code != 0) return run.exit_code;
    if (run.arranged != kResultFalse) return 11;
    if (run.latency != 512) return 12;
    if (!is_delayed_input(run)) return 13;
    if (run.status.pass_through_reason != "Failed to load effect.") return 14;
    return 0;
  });
  EXPECT_EQ(result.exit_code, 0);
  ASSERT_EQ(result.err.rfind(using_prefix, 0), 0u) << result.err;
  EXPECT_EQ(result.err.substr(result.err.find('\n') + 1), "[Murmex] Failed to load effect.\n");
}

// The test runtime needs no model: only it, not the bundled CPU runtime, can arrange here.
TEST_F(plugin_module, SdkDirectoryOverridesTheBundledRuntime) {
  const auto result = in_child([&] {
    set_environment_variable("NVAFX_SDK_DIR", test_runtime_dir.string());
    loaded_module module(module_file);
    if (!module.entered) return 10;
    IPtr<IPluginFactory> factory = owned(module.get_factory());
    auto processor = create<IAudioProcessor>(*factory, processor_id);
    FUnknownPtr<IComponent> component(processor);
    component->initialize(nullptr);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    const bool arranged = processor->setBusArrangements(&stereo, 1, &stereo, 1) == kResultOk;
    component->terminate();
    return arranged ? 0 : 11;
  });
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

}  // namespace
