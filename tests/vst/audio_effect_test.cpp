/*
 * Exercises AudioEffect through a tiny subclass, calling the same entry points a host would and
 * then reading back what the effect stored. Google Test builds a new fixture for each test, so
 * every test starts from an effect with default set-up, no buses and no controller class. State
 * goes in through setupProcessing, the bus calls and the protected members that the subclass opens
 * up, and comes out through getters and result codes. Several tests depend on call order: they
 * check the answer before a setting is made, make it, then check again.
 */
#include "vst3/sdk/audio_effect.h"

#include <gtest/gtest.h>

#include <functional>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "vst/interface_expectations.h"
#include "vst/sdk_text.h"

namespace vst3::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The smallest effect: it can be told to accept 64-bit samples, to show that setupProcessing
// asks the derived class, and it opens the protected set-up to the tests.
class tiny_effect : public AudioEffect {
 public:
  // Read afresh on each canProcessSampleSize call, so one test can have kSample64 refused or
  // accepted by setting this between calls.
  bool accepts_64_bit = false;

  tresult PLUGIN_API canProcessSampleSize(int32 size) override {
    // kSample32 passes whatever the flag says, kSample64 only with it, and any other value is
    // refused.
    const bool accepted = size == kSample32 || (accepts_64_bit && size == kSample64);
    return accepted ? kResultTrue : kResultFalse;
  }
  // A reference to the effect's own member, not a snapshot: it shows whatever the latest
  // setupProcessing call left there.
  const ProcessSetup& setup() const { return processSetup; }
  // Replaces the whole mask, so flags that belong together must be passed in one call, joined with
  // "|".
  void require_context(uint32 flags) { processContextRequirements = flags; }
};

class audio_effect : public ::testing::Test {
 protected:
  // owned() adopts the reference that `new` already holds instead of adding one, so the effect is
  // destroyed along with the fixture.
  IPtr<tiny_effect> effect_ = owned(new tiny_effect);
};

// Compares field by field with EXPECT rather than ASSERT, so a single failure run names each field
// that differs.
void expect_setup(const ProcessSetup& actual, const ProcessSetup& expected) {
  EXPECT_EQ(actual.processMode, expected.processMode);
  EXPECT_EQ(actual.symbolicSampleSize, expected.symbolicSampleSize);
  EXPECT_EQ(actual.maxSamplesPerBlock, expected.maxSamplesPerBlock);
  EXPECT_EQ(actual.sampleRate, expected.sampleRate);
}

TEST_F(audio_effect, NewEffectHasDefaultSetupNoLatencyNoTailNoContextNeeds) {
  expect_setup(effect_->setup(), {kRealtime, kSample32, 1024, 44100.0});
  EXPECT_EQ(effect_->getLatencySamples(), 0u);
  EXPECT_EQ(effect_->getTailSamples(), kNoTail);
  EXPECT_EQ(effect_->getProcessContextRequirements(), 0u);
  EXPECT_EQ(effect_->getBusCount(kAudio, kInput), 0);
  EXPECT_EQ(effect_->getBusCount(kAudio, kOutput), 0);
}

TEST_F(audio_effect, SetupProcessingStoresModeBlockSizeRateAndAcceptedSampleSize) {
  ProcessSetup offline{kOffline, kSample32, 512, 48000.0};
  EXPECT_EQ(effect_->setupProcessing(offline), kResultOk);
  expect_setup(effect_->setup(), offline);

  // Without this, setupProcessing would answer kResultFalse for kSample64 and keep the previous
  // sample size.
  effect_->accepts_64_bit = true;
  ProcessSetup double_precision{kRealtime, kSample64, 256, 96000.0};
  EXPECT_EQ(effect_->setupProcessing(double_precision), kResultOk);
  expect_setup(effect_->setup(), double_precision);
}

// A kResultFalse answer does not mean that nothing changed. Starting from kRealtime, 1024 and
// 44100, the refused call still moves the mode to kOffline, the block size to 256 and the rate to
// 96000; only the sample size stays at kSample32.
TEST_F(audio_effect, RefusedSampleSizeKeepsThePreviousOneButTakesTheRest) {
  ProcessSetup double_precision{kOffline, kSample64, 256, 96000.0};
  EXPECT_EQ(effect_->setupProcessing(double_precision), kResultFalse);
  expect_setup(effect_->setup(), {kOffline, kSample32, 256, 96000.0});
}

TEST_F(audio_effect, BaseAcceptsOnly32BitSamples) {
  AudioEffect& base = *effect_;
  // The qualified name calls the base version directly. A plain call through the reference would
  // be dispatched to the override in tiny_effect and test that instead.
  EXPECT_EQ(base.AudioEffect::canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(base.AudioEffect::canProcessSampleSize(kSample64), kResultFalse);
}

TEST_F(audio_effect, LifecycleCallsAnswerTheirFixedResults) {
  RoutingInfo in_routing{}, out_routing{};
  ProcessData data;
  const struct {
    const char* call;
    // Each call is wrapped in a lambda so that it runs inside the loop, where a failure can be
    // labelled with its name. The captures are by reference, which is fine because the table does
    // not outlive the locals above it.
    std::function<tresult()> invoke;
    tresult expected;
  } cases[] = {
      {"setActive(true)", [&] { return effect_->setActive(true); }, kResultOk},
      {"setActive(false)", [&] { return effect_->setActive(false); }, kResultOk},
      {"setProcessing(true)", [&] { return effect_->setProcessing(true); }, kNotImplemented},
      {"setProcessing(false)", [&] { return effect_->setProcessing(false); }, kNotImplemented},
      {"getRoutingInfo", [&] { return effect_->getRoutingInfo(in_routing, out_routing); },
       kNotImplemented},
      {"setIoMode", [&] { return effect_->setIoMode(kAdvanced); }, kNotImplemented},
      {"process", [&] { return effect_->process(data); }, kNotImplemented},
  };
  for (const auto& c : cases) EXPECT_EQ(c.invoke(), c.expected) << c.call;
}

TEST_F(audio_effect, AnswersTheContextRequirementsAndControllerClassItWasGiven) {
  TUID answered{};
  // Before setControllerClass the effect has no class to report and says so with kResultFalse.
  EXPECT_EQ(effect_->getControllerClassId(answered), kResultFalse);

  const FUID controller_id(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
  effect_->setControllerClass(controller_id);
  effect_->require_context(IProcessContextRequirements::kNeedContinousTimeSamples |
                           IProcessContextRequirements::kNeedSamplesToNextClock);

  // ASSERT, because the bytes in `answered` mean something only when the call succeeded.
  ASSERT_EQ(effect_->getControllerClassId(answered), kResultTrue);
  EXPECT_EQ(FUID::fromTUID(answered), controller_id);
  // The two flags are bits 1 and 5: 0x02 | 0x20 = 0x22.
  EXPECT_EQ(effect_->getProcessContextRequirements(), 0x22u);
}

TEST_F(audio_effect, AddedBusesAreNamedAndCarryTheirArrangements) {
  // The input leaves type and flags to their defaults, which must come out as kMain and
  // kDefaultActive below; the output passes kAux and 0 to show that explicit values win.
  ASSERT_NE(effect_->addAudioInput(STR16("In"), SpeakerArr::kMono), nullptr);
  ASSERT_NE(effect_->addAudioOutput(STR16("Out"), SpeakerArr::kStereo, kAux, 0), nullptr);
  EXPECT_EQ(effect_->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(effect_->getBusCount(kAudio, kOutput), 1);

  BusInfo input{}, output{};
  ASSERT_EQ(effect_->getBusInfo(kAudio, kInput, 0, input), kResultTrue);
  ASSERT_EQ(effect_->getBusInfo(kAudio, kOutput, 0, output), kResultTrue);
  EXPECT_EQ(hushwell::test::sdk_text(input.name), u"In");
  EXPECT_EQ(input.channelCount, 1);
  EXPECT_EQ(input.busType, kMain);
  EXPECT_EQ(input.flags, static_cast<uint32>(BusInfo::kDefaultActive));
  EXPECT_EQ(hushwell::test::sdk_text(output.name), u"Out");
  EXPECT_EQ(output.channelCount, 2);
  EXPECT_EQ(output.busType, kAux);
  EXPECT_EQ(output.flags, 0u);

  SpeakerArrangement arrangement = 0;
  EXPECT_EQ(effect_->getBusArrangement(kInput, 0, arrangement), kResultTrue);
  EXPECT_EQ(arrangement, SpeakerArr::kMono);
  EXPECT_EQ(effect_->getBusArrangement(kOutput, 0, arrangement), kResultTrue);
  EXPECT_EQ(arrangement, SpeakerArr::kStereo);
  // With one bus per direction the only valid index is 0, so 1 tests just past the end and -1 just
  // below the start.
  EXPECT_EQ(effect_->getBusArrangement(kInput, 1, arrangement), kInvalidArgument);
  EXPECT_EQ(effect_->getBusArrangement(kOutput, -1, arrangement), kInvalidArgument);
}

TEST_F(audio_effect, SetBusArrangementsTakesOneArrangementPerExistingBus) {
  effect_->addAudioInput(STR16("In"), SpeakerArr::kMono);
  effect_->addAudioOutput(STR16("Out"), SpeakerArr::kMono);
  // Two entries each, although there is one bus per direction, so that the calls passing a count
  // of 2 still describe real memory.
  SpeakerArrangement inputs[] = {SpeakerArr::k51, SpeakerArr::kStereo};
  SpeakerArrangement outputs[] = {SpeakerArr::kStereo, SpeakerArr::kStereo};

  // A negative count is an invalid argument, while a count that differs from the number of buses
  // is an ordinary refusal, kResultFalse.
  EXPECT_EQ(effect_->setBusArrangements(inputs, -1, outputs, 1), kInvalidArgument);
  EXPECT_EQ(effect_->setBusArrangements(inputs, 1, outputs, -1), kInvalidArgument);
  EXPECT_EQ(effect_->setBusArrangements(inputs, 2, outputs, 1), kResultFalse);
  EXPECT_EQ(effect_->setBusArrangements(inputs, 1, outputs, 2), kResultFalse);
  SpeakerArrangement arrangement = 0;
  // The last refused call had a matching input count and only its output count was wrong, so
  // applying the inputs before checking the outputs would show up here as k51.
  effect_->getBusArrangement(kInput, 0, arrangement);
  EXPECT_EQ(arrangement, SpeakerArr::kMono) << "a refused call changes nothing";

  EXPECT_EQ(effect_->setBusArrangements(inputs, 1, outputs, 1), kResultTrue);
  effect_->getBusArrangement(kInput, 0, arrangement);
  EXPECT_EQ(arrangement, SpeakerArr::k51);
  effect_->getBusArrangement(kOutput, 0, arrangement);
  EXPECT_EQ(arrangement, SpeakerArr::kStereo);
}

TEST_F(audio_effect, QueryInterfaceOffersTheProcessorComponentAndObjectInterfaces) {
  tiny_effect& effect = *effect_;
  // FUnknown is reachable through several bases, so a direct cast from the effect would be
  // ambiguous; going through FObject picks the one that the table is expected to answer.
  auto* object = static_cast<FObject*>(&effect);
  const expected_interface offered[] = {
      {"IAudioProcessor", IAudioProcessor::iid, static_cast<IAudioProcessor*>(&effect)},
      {"IProcessContextRequirements", IProcessContextRequirements::iid,
       static_cast<IProcessContextRequirements*>(&effect)},
      {"IComponent", IComponent::iid, static_cast<IComponent*>(&effect)},
      // IComponent brings a second IPluginBase; the table answers ComponentBase's.
      {"IPluginBase", IPluginBase::iid,
       static_cast<IPluginBase*>(static_cast<ComponentBase*>(&effect))},
      {"IConnectionPoint", IConnectionPoint::iid, static_cast<IConnectionPoint*>(&effect)},
      {"FUnknown", FUnknown::iid, static_cast<FUnknown*>(object)},
      {"IDependent", IDependent::iid, static_cast<IDependent*>(object)},
      {"FObject", FObject::iid, object},
  };
  // Multiple inheritance gives the bases different addresses, so the exact pointer matters: a
  // caller would use a wrong one with the wrong vtable.
  for (const auto& expected : offered) expect_offers(effect, expected);

  expect_refuses(effect, "IEditController", IEditController::iid);
  expect_refuses(effect, "IUnitInfo", IUnitInfo::iid);
}

TEST_F(audio_effect, IsAnAudioEffectAndAComponent) {
  EXPECT_STREQ(effect_->isA(), "AudioEffect");
  EXPECT_TRUE(effect_->isA("AudioEffect"));
  // The second argument says whether base classes count. With true the search climbs from
  // AudioEffect to its ancestors; with false only the class itself matches, hence the refusal of
  // "Component" below.
  EXPECT_TRUE(effect_->isTypeOf("Component", true));
  EXPECT_TRUE(effect_->isTypeOf("FObject", true));
  EXPECT_FALSE(effect_->isTypeOf("Component", false));
}

}  // namespace
}  // namespace vst3::testing
