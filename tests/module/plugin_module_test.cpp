// The built bundle as a host sees it: its entry points, the factory, the two classes, and the
// start-up failures, each in a process of its own (a runtime once loaded stays findable).

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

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

// The runtime's folder for a module that is to load: on Linux the bundle carries it beside the
// module; on Windows it has a folder of its own that NVAFX_SDK_DIR names.
void use_the_bundled_runtime() {
#if defined(_WIN32)
  set_environment_variable("NVAFX_SDK_DIR", cpu_runtime_dir.string());
#else
  remove_environment_variable("NVAFX_SDK_DIR");
#endif
}

// "0.2.2.0-" and eight lower-case hex digits of the source revision.
bool is_plugin_version(const std::string& text) {
  const std::string prefix = "0.2.2.0-";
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

// A copy of the bundle's module file alone, without the runtime and the model beside it.
fs::path bare_module(const fs::path& scratch) {
  const fs::path folder =
      scratch / "bare.vst3" / "Contents" / hushwell::test::plugin_binary_folder_name;
  fs::create_directories(folder);
  fs::copy_file(module_file, folder / module_file.filename());
  return folder / module_file.filename();
}

TEST_F(plugin_module, StartUpFailuresRefuseTheLoadWithOneExactLine) {
  const fs::path bare = bare_module(scratch);
  const struct {
    const char* sdk_directory;  // null: not set
    fs::path module;
    const char* line;
  } cases[] = {
      {"", module_file, "[Murmex] Failed to add library search directory, aborting.\n"},
      {"relative/folder", module_file,
       "[Murmex] Failed to add library search directory, aborting.\n"},
      {nullptr, bare, "[Murmex] Failed to load library, aborting.\n"},
      {"scratch", bare, "[Murmex] Failed to load library, aborting.\n"},
  };
  for (const auto& c : cases) {
    const auto result = in_child([&] {
      if (c.sdk_directory == nullptr) {
        remove_environment_variable("NVAFX_SDK_DIR");
      } else {
        const std::string setting = c.sdk_directory;
        set_environment_variable("NVAFX_SDK_DIR",
                                 setting == "scratch" ? scratch.string() : setting);
      }
      loaded_module module(c.module);
      return module.loaded() && !module.entered ? 0 : 1;
    });
    EXPECT_EQ(result.exit_code, 0) << (c.sdk_directory ? c.sdk_directory : "(unset)");
    EXPECT_EQ(result.err, c.line);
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

TEST_F(plugin_module, WithoutItsModelTheModuleLoadsAndPassesTheInputThroughDelayed) {
  const auto result = in_child([&] {
    // The CPU runtime without its models folder.
    fs::copy_file(cpu_runtime_file, scratch / cpu_runtime_file.filename());
    set_environment_variable("NVAFX_SDK_DIR", scratch.string());
    loaded_module module(module_file);
    if (!module.entered) return 10;
    IPtr<IPluginFactory> factory = owned(module.get_factory());
    auto processor = create<IAudioProcessor>(*factory, processor_id);
    FUnknownPtr<IComponent> component(processor);
    component->initialize(nullptr);
    SpeakerArrangement mono = SpeakerArr::kMono;
    if (processor->setBusArrangements(&mono, 1, &mono, 1) != kResultFalse) return 11;
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    processor->setupProcessing(setup);
    component->setActive(true);
    const uint32 latency = processor->getLatencySamples();
    if (latency != 512) return 12;
    std::vector<float> input(256 * 40);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i % 97) / 97.0f;
    const auto output = run_mono(*processor, input, 256);
    for (size_t i = 0; i < output.size(); ++i) {
      if (output[i] != (i < latency ? 0.0f : input[i - latency])) return 13;
    }
    component->setActive(false);
    component->terminate();
    return 0;
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "[Murmex] Failed to load effect.\n");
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
