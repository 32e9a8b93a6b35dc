// A small VST 3 module for the host's tests. Its audio effect is an exact delay of
// (max block + 7) samples that negates the signal while its bypass parameter is on, switching
// at the sample offset of each point, so the host's latency removal, block schedule and
// automation show up sample for sample in the output. It aborts when the host breaks the call
// order, and it refuses a step when HUSHWELL_FIXTURE_REFUSE names it ("entry", "arrangement",
// "bus", "setup", "processing", or "process": every block from the fourth on, once output has
// been written). HUSHWELL_FIXTURE_SIGNAL=N raises signal N in the fourth block, as a user's
// Ctrl-C would arrive mid-run; HUSHWELL_FIXTURE_TRUNCATE=FILE cuts FILE to half its size there,
// as another program may cut the input while the host reads it. With HUSHWELL_FIXTURE_TRACE set
// it reports the wiring on stderr.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pluginterfaces/base/fstrdefs.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "public.sdk/source/vst/vstcomponent.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr ParamID gain_id = 7;
constexpr ParamID bypass_id = 42;
// Added to the block size so that the delay differs from the block length, and an error of one
// block in latency removal cannot go unseen.
constexpr int32 extra_latency_samples = 7;
constexpr char state_magic[4] = {'F', 'I', 'X', 'T'};

const FUID processor_id(0x46495854, 0x50524F43, 0x45535355, 0x52000001);
const FUID controller_id(0x46495854, 0x434F4E54, 0x524F4C4C, 0x45520001);

// Matches the whole value, so one run refuses one step; an unset variable refuses none.
bool refuses(std::string_view step) {
  const char* refused = std::getenv("HUSHWELL_FIXTURE_REFUSE");
  return refused && step == refused;
}

void trace(const char* what) {
  if (std::getenv("HUSHWELL_FIXTURE_TRACE")) std::fprintf(stderr, "fixture: %s\n", what);
}

// Aborts instead of returning an error, so a host that ignores result codes still fails its test.
[[noreturn]] void host_broke_rule(const char* rule) {
  std::fprintf(stderr, "fixture: the host broke a rule: %s\n", rule);
  std::abort();
}

// SDK interfaces have no virtual destructor; objects die through release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class fixture_processor : public Component, public IAudioProcessor {
 public:
  // Tells the host which class to create as this component's controller.
  fixture_processor() { setControllerClass(controller_id); }

  // Every override but process: the host's main thread.

  tresult PLUGIN_API initialize(FUnknown* context) override {
    // The base class goes first; the buses are added only if it succeeds. The other methods reach
    // them through bus(), so they need this call to have come before.
    if (tresult result = Component::initialize(context); result != kResultOk) return result;
    audioInputs.push_back(
        owned(new AudioBus(STR16("In"), kMain, BusInfo::kDefaultActive, SpeakerArr::kMono)));
    audioOutputs.push_back(
        owned(new AudioBus(STR16("Out"), kMain, BusInfo::kDefaultActive, SpeakerArr::kMono)));
    return kResultOk;
  }

  tresult PLUGIN_API connect(IConnectionPoint* other) override {
    tresult result = Component::connect(other);
    // The message travels over the connection just made, so it can be sent only after the base
    // class has accepted the peer. The controller's notify traces its arrival.
    if (result == kResultOk) sendMessageID("hello");
    return result;
  }

  tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 input_count,
                                        SpeakerArrangement* outputs, int32 output_count) override {
    if (active_) host_broke_rule("setBusArrangements while active");
    // The counts are tested before inputs[0] and outputs[0] are read. Mono to mono or stereo to
    // stereo is accepted, mono to stereo is not, as each output channel is the delay of the same
    // input channel.
    if (refuses("arrangement") || input_count != 1 || output_count != 1 || inputs[0] != outputs[0])
      return kResultFalse;
    bus(audioInputs).setArrangement(inputs[0]);
    bus(audioOutputs).setArrangement(outputs[0]);
    return kResultOk;
  }

  tresult PLUGIN_API activateBus(MediaType type, BusDirection direction, int32 index,
                                 TBool state) override {
    // Refuses deactivation as well as activation, since the requested state is not looked at.
    if (refuses("bus")) return kResultFalse;
    return Component::activateBus(type, direction, index, state);
  }

  tresult PLUGIN_API getBusArrangement(BusDirection direction, int32 index,
                                       SpeakerArrangement& arrangement) override {
    if (index != 0) return kInvalidArgument;
    arrangement = bus(direction == kInput ? audioInputs : audioOutputs).getArrangement();
    return kResultOk;
  }

  // process reads and writes only channelBuffers32, so 64-bit samples are declined here and again
  // in setupProcessing.
  tresult PLUGIN_API canProcessSampleSize(int32 size) override {
    return size == kSample32 ? kResultTrue : kResultFalse;
  }

  // Follows the last accepted setup: a maximum of 512 gives 519 samples, and the default of 1024
  // gives 1031. A host must therefore ask again after setupProcessing.
  uint32 PLUGIN_API getLatencySamples() override {
    return static_cast<uint32>(setup_.maxSamplesPerBlock + extra_latency_samples);
  }
  uint32 PLUGIN_API getTailSamples() override { return getLatencySamples(); }

  tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override {
    if (active_) host_broke_rule("setupProcessing while active");
    if (refuses("setup") || setup.symbolicSampleSize != kSample32) return kResultFalse;
    // setActive sizes the delay lines from this, and process checks block lengths against it, so
    // it must not change while active.
    setup_ = setup;
    return kResultOk;
  }

  tresult PLUGIN_API setActive(TBool state) override {
    active_ = state;
    // Each activation starts from silence, with bypass off and the block count at 0, so a test can
    // run the same instance again and get the same output. Deactivation leaves the buffers in
    // place.
    if (active_) {
      const int channels = SpeakerArr::getChannelCount(bus(audioInputs).getArrangement());
      // Uses the arrangement and the setup as they stand now, so both must be settled before
      // activation. Allocating here spares process from doing it.
      delay_.assign(channels, std::vector<float>(getLatencySamples(), 0.0f));
      delay_position_ = 0;
      negate_ = false;
      blocks_ = 0;
      // The environment is read here on the main thread; process uses the stored copies, and later
      // changes take effect at the next activation.
      refuse_blocks_ = refuses("process");
      const char* signal = std::getenv("HUSHWELL_FIXTURE_SIGNAL");
      signal_ = signal ? std::atoi(signal) : 0;
      const char* truncate = std::getenv("HUSHWELL_FIXTURE_TRUNCATE");
      truncate_ = truncate ? truncate : "";
    }
    return kResultOk;
  }

  tresult PLUGIN_API setProcessing(TBool state) override {
    // Holds for stopping too: the host has to call setProcessing(false) before setActive(false).
    if (!active_) host_broke_rule("setProcessing while inactive");
    // Only starting can be refused, and a refusal leaves processing_ as it was.
    if (state && refuses("processing")) return kResultFalse;
    processing_ = state;
    return kResultOk;
  }

  // Audio thread.
  tresult PLUGIN_API process(ProcessData& data) override {
    if (!processing_) host_broke_rule("process without setProcessing(true)");
    // Shorter blocks are fine, and so is an empty one, which still adds to blocks_.
    if (data.numSamples < 0 || data.numSamples > setup_.maxSamplesPerBlock)
      host_broke_rule("a block longer than the maximum");
    if (data.numInputs < 1 || data.numOutputs < 1 ||
        data.inputs[0].numChannels != static_cast<int32>(delay_.size()) ||
        data.outputs[0].numChannels != static_cast<int32>(delay_.size()))
      host_broke_rule("buses unlike the arrangement");
    // The increment happens in this condition, so it must stay ahead of the two later tests of
    // blocks_. Equality makes the signal fire once per activation.
    if (++blocks_ == 4 && signal_ != 0) std::raise(signal_);
    if (blocks_ == 4 && !truncate_.empty()) {
      std::error_code failed;
      const auto size = std::filesystem::file_size(truncate_, failed);
      // The error_code overloads keep a file error from throwing out of the audio callback; it is
      // reported and the block goes on.
      if (!failed) std::filesystem::resize_file(truncate_, size / 2, failed);
      if (failed)
        std::fprintf(stderr, "fixture: cannot cut the file: %s\n", failed.message().c_str());
    }
    // The first three blocks deliver output, and the fourth and later ones return before touching
    // the output buffers. The signal and the file cut come earlier, so they still happen in a
    // refused run.
    if (blocks_ >= 4 && refuse_blocks_) return kResultFalse;
    IParamValueQueue* bypass = bypass_queue(data.inputParameterChanges);
    // Without a bypass queue there are no points, and negate_ keeps its value from the previous
    // block.
    const int32 point_count = bypass ? bypass->getPointCount() : 0;
    int32 next_point = 0;
    for (int32 i = 0; i < data.numSamples; ++i) {
      int32 offset = 0;
      ParamValue value = 0;
      // Applies the points due by sample i before that sample is used. With 1.0 at offset 3 and
      // 0.0 at offset 10, input samples 3 to 9 are negated. When several points share an offset,
      // the last one wins.
      while (next_point < point_count && bypass->getPoint(next_point, offset, value) == kResultOk &&
             offset <= i) {
        negate_ = value > 0.5;
        ++next_point;
      }
      for (std::size_t ch = 0; ch < delay_.size(); ++ch) {
        const float in = data.inputs[0].channelBuffers32[ch][i];
        // The slot holds the sample stored one full turn earlier. Reading it before overwriting
        // makes the delay exactly the line's length; the other order would give no delay at all.
        float& slot = delay_[ch][delay_position_];
        data.outputs[0].channelBuffers32[ch][i] = slot;
        // The sign is fixed on the way in, so a switch at input sample 100 shows in the output at
        // 100 plus the latency, and lines up with the input once the host removes the latency.
        slot = negate_ ? -in : in;
      }
      // All channels share one position, so it moves only after each of them has used it. The
      // lines have equal lengths, so the first one's size serves for all.
      delay_position_ = (delay_position_ + 1) % delay_[0].size();
    }
    // A point at offset numSamples or beyond is never reached by the loop. In a block of 64,
    // offset 63 is the last valid one; an empty block cannot take any point.
    if (next_point < point_count) host_broke_rule("a parameter point outside its block");
    return kResultOk;
  }

  // Main thread.
  tresult PLUGIN_API getState(IBStream* stream) override {
    // The state is just the four magic bytes, which the controller's setComponentState checks. A
    // short write counts as failure.
    int32 written = 0;
    char magic[4];
    std::memcpy(magic, state_magic, sizeof magic);
    return stream && stream->write(magic, sizeof magic, &written) == kResultOk &&
                   written == sizeof magic
               ? kResultOk
               : kResultFalse;
  }
  // Accepts anything without reading it, as the bypass state is driven by parameter points alone.
  tresult PLUGIN_API setState(IBStream*) override { return kResultOk; }

  OBJ_METHODS(fixture_processor, Component)
  DEFINE_INTERFACES
  DEF_INTERFACE(IAudioProcessor)
  END_DEFINE_INTERFACES(Component)
  REFCOUNT_METHODS(Component)

 private:
  // The cast holds because initialize puts only AudioBus objects in both lists.
  static AudioBus& bus(BusList& list) { return static_cast<AudioBus&>(*list.at(0)); }

  static IParamValueQueue* bypass_queue(IParameterChanges* changes) {
    if (!changes) return nullptr;
    // Takes the first queue with the bypass id. Changes to other parameters, gain among them, have
    // no effect on the audio.
    for (int32 i = 0; i < changes->getParameterCount(); ++i) {
      IParamValueQueue* queue = changes->getParameterData(i);
      if (queue && queue->getParameterId() == bypass_id) return queue;
    }
    return nullptr;
  }

  ProcessSetup setup_{kRealtime, kSample32, 1024, 44100.0};
  bool active_ = false;
  bool processing_ = false;
  bool negate_ = false;
  int blocks_ = 0;  // since activation
  bool refuse_blocks_ = false;
  int signal_ = 0;
  std::string truncate_;
  std::vector<std::vector<float>> delay_;
  // The next slot to read and overwrite, common to every channel and kept between blocks so that
  // the delay runs on across their borders.
  std::size_t delay_position_ = 0;
};

// All overrides: the host's main thread.
class fixture_controller : public EditController {
 public:
  tresult PLUGIN_API initialize(FUnknown* context) override {
    if (tresult result = EditController::initialize(context); result != kResultOk) return result;
    parameters.addParameter(STR16("Gain"), nullptr, 0, 1.0, ParameterInfo::kCanAutomate, gain_id);
    // The step count of 1 makes this a two-state switch, matching the 0.5 threshold in process.
    // kIsBypass lets a host find it without knowing the id.
    parameters.addParameter(STR16("Bypass"), nullptr, 1, 0.0,
                            ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, bypass_id);
    return kResultOk;
  }

  tresult PLUGIN_API setComponentState(IBStream* stream) override {
    char magic[4] = {};
    int32 read = 0;
    // Needs exactly the four bytes that the processor's getState writes, so the trace below shows
    // that the host carried the state over intact.
    if (!stream || stream->read(magic, sizeof magic, &read) != kResultOk || read != sizeof magic ||
        std::memcmp(magic, state_magic, sizeof magic) != 0)
      return kResultFalse;
    trace("controller got the component state");
    return kResultOk;
  }

  tresult PLUGIN_API notify(IMessage* message) override {
    // Other messages are accepted silently.
    if (message && std::string_view(message->getMessageID()) == "hello")
      trace("controller got a message from the component");
    return kResultOk;
  }
};

// All overrides: the host's main thread.
class fixture_factory : public IPluginFactory2 {
 public:
  fixture_factory() { FUNKNOWN_CTOR }
  virtual ~fixture_factory() = default;

  tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override {
    *info = PFactoryInfo("Hushwell Tests", "https://example.org", "mailto:tests@example.org",
                         PFactoryInfo::kUnicode);
    return kResultOk;
  }
  int32 PLUGIN_API countClasses() override { return 2; }
  tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override {
    PClassInfo2 full;
    // Takes the fields from getClassInfo2, so the two descriptions cannot drift apart and an index
    // outside 0 and 1 is rejected in one place.
    if (getClassInfo2(index, &full) != kResultOk) return kInvalidArgument;
    *info = PClassInfo(full.cid, full.cardinality, full.category, full.name);
    return kResultOk;
  }
  tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override {
    TUID cid;
    if (index == 0) {
      processor_id.toTUID(cid);
      *info = PClassInfo2(cid, PClassInfo::kManyInstances, kVstAudioEffectClass, "Fixture Delay", 0,
                          "Fx", nullptr, "1.0.0", kVstVersionString);
    } else if (index == 1) {
      controller_id.toTUID(cid);
      *info = PClassInfo2(cid, PClassInfo::kManyInstances, kVstComponentControllerClass,
                          "Fixture Delay Controller", 0, "", nullptr, "1.0.0", kVstVersionString);
    } else {
      return kInvalidArgument;
    }
    return kResultOk;
  }
  tresult PLUGIN_API createInstance(FIDString cid, FIDString interface_id, void** obj) override {
    *obj = nullptr;
    // Stays null for an unknown class id, which gives kNoInterface. The casts choose one of
    // several FUnknown bases, since a direct conversion would be ambiguous.
    FUnknown* object = nullptr;
    if (FUnknownPrivate::iidEqual(cid, processor_id.toTUID()))
      object = static_cast<IAudioProcessor*>(new fixture_processor);
    else if (FUnknownPrivate::iidEqual(cid, controller_id.toTUID()))
      object = static_cast<IEditController*>(new fixture_controller);
    if (!object) return kNoInterface;
    tresult result = object->queryInterface(interface_id, obj);
    // The new object starts with one reference and a successful query adds the caller's. Dropping
    // the first leaves the caller as sole owner, or destroys the object when the interface is not
    // supported.
    object->release();
    return result;
  }

  DECLARE_FUNKNOWN_METHODS
};

IMPLEMENT_REFCOUNT(fixture_factory)

tresult PLUGIN_API fixture_factory::queryInterface(const TUID interface_id, void** obj) {
  // Each macro returns from the function on a match, after adding a reference, so the lines after
  // them run only for an unknown interface.
  QUERY_INTERFACE(interface_id, obj, FUnknown::iid, IPluginFactory)
  QUERY_INTERFACE(interface_id, obj, IPluginFactory::iid, IPluginFactory)
  QUERY_INTERFACE(interface_id, obj, IPluginFactory2::iid, IPluginFactory2)
  *obj = nullptr;
  return kNoInterface;
}

#pragma GCC diagnostic pop

// Counts entries not yet matched by an exit, so nested entries are allowed.
int module_entries = 0;

bool enter_module() {
  // A refused entry is not counted, so a host that calls exit after it is stopped by leave_module.
  if (refuses("entry")) return false;
  ++module_entries;
  return true;
}

bool leave_module() {
  if (module_entries == 0) host_broke_rule("module exit without module entry");
  --module_entries;
  return true;
}

}  // namespace

// The platform's entry and exit functions, as its hosts call them.
extern "C" {

#if SMTG_OS_WINDOWS
SMTG_EXPORT_SYMBOL bool InitDll() {
  return enter_module();
}
SMTG_EXPORT_SYMBOL bool ExitDll() {
  return leave_module();
}
#else
SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) {
  return enter_module();
}
SMTG_EXPORT_SYMBOL bool ModuleExit() {
  return leave_module();
}
#endif

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
  if (module_entries == 0) host_broke_rule("GetPluginFactory before the module entry");
  // Every call makes a new factory with one reference, which the caller owns and must release.
  return new fixture_factory;
}
}
