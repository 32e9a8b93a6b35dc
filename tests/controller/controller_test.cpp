/*
 * Drives the controller through the calls a host makes and compares what it publishes, displays
 * and restores. The fixture hands its tests an initialized controller; the two tests without it
 * build their own, to see one before initialize and under failing allocations. Values go in singly
 * through setParamNormalized or together as a byte state through restore, and come back through
 * getParamNormalized. Where a restore should change values, the test first sets at least one that
 * differs from the expected result, so a restore that does nothing cannot pass.
 */
#include "vst3/controller/controller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "component_handler.h"
#include "dsp/parameter_ids.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/common/memorystream.h"
#include "support/allocation_counter.h"
#include "vst/interface_expectations.h"
#include "vst/sdk_text.h"

namespace hushwell::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using bytes = std::vector<std::uint8_t>;

class controller_test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(controller_->initialize(host_context_), kResultOk); }
  void TearDown() override { controller_->terminate(); }

  ParamValue bypass_value() { return controller_->getParamNormalized(bypass_parameter_id); }

  // Restores `content` as the processor's state; answers the controller's result.
  tresult restore(bytes content) {
    // The stream works directly on the vector's memory without owning it. Taking `content` by
    // value gives writable bytes that outlive the call.
    MemoryStream stream(content.data(), static_cast<TSize>(content.size()));
    return controller_->setComponentState(&stream);
  }

  // owned() takes over the reference that `new` already holds, so nothing leaks. Members are
  // destroyed in reverse order, which lets the controller go before the context it was initialized
  // with.
  IPtr<FObject> host_context_ = owned(new FObject);
  IPtr<controller> controller_ = owned(new controller);
};

TEST(controller_without_host, HasNoParameterBeforeInitialize) {
  IPtr<controller> fresh = owned(new controller);
  EXPECT_EQ(fresh->getParameterCount(), 0);
}

// Out of memory at each allocation of initialize in turn: kOutOfMemory and no parameter, never
// a throw (nor a leak, under the sanitizer); the next initialize publishes all three.
TEST(controller_without_host, OutOfMemoryInInitializeLeavesItUninitialized) {
  std::uint64_t failures = 0;
  // The loop has no bound of its own: it ends at the first pass in which no allocation failed. If
  // initialize allocated four times, passes 1 to 4 would fail and pass 5 would succeed and break.
  for (std::uint64_t nth = 1;; ++nth) {
    SCOPED_TRACE(::testing::Message() << "allocation " << nth << " fails");
    // Both objects are built before the failure is armed, so that only allocations made by
    // initialize are counted.
    IPtr<controller> fresh = owned(new controller);
    IPtr<FObject> context = owned(new FObject);
    tresult result = kResultOk;
    bool threw = false, failed = false;
    {
      // Armed for this inner scope only, because the expectations below may allocate too. `failed`
      // is read while the guard still exists.
      const hushwell::test::allocation_failure failure(nth);
      try {
        result = fresh->initialize(context);
      } catch (...) {
        threw = true;
      }
      failed = failure.happened();
    }
    ASSERT_FALSE(threw);
    if (!failed) {
      EXPECT_EQ(result, kResultOk);
      break;
    }
    ++failures;
    EXPECT_EQ(result, kOutOfMemory);
    EXPECT_EQ(fresh->getParameterCount(), 0);
    // The same object is tried again, not a new one: a failed initialize must leave nothing that
    // blocks or doubles the next one.
    ASSERT_EQ(fresh->initialize(context), kResultOk);
    EXPECT_EQ(fresh->getParameterCount(), 3);
    fresh->terminate();
  }
  // Keeps the test from passing emptily: if no allocation were ever made to fail, the loop would
  // break on its first pass.
  EXPECT_GE(failures, 4u);
}

TEST_F(controller_test, InitializePublishesBypassReductionAndLowLatency) {
  // A step count of 61 gives 62 positions: 0 to 60 for the decibels and 61 for Full. The default
  // of 1.0 is 61 / 61, so Reduction starts at Full. The rows are in the order of the parameter
  // indices.
  const struct {
    ParamID id;
    std::u16string title;
    int32 step_count;
    ParamValue default_value;
    int32 flags;
  } expected[] = {{bypass_parameter_id, u"Bypass", 1, 0.0, 0x10001},         // automatable, bypass
                  {reduction_parameter_id, u"Reduction", 61, 1.0, 0x1},      // automatable
                  {low_latency_parameter_id, u"Low latency", 1, 0.0, 0x1}};  // automatable
  // An assertion, since the loop below asks for the indices 0 to 2.
  ASSERT_EQ(controller_->getParameterCount(), 3);
  for (int32 index = 0; index < 3; ++index) {
    const auto& want = expected[index];
    ParameterInfo info{};
    ASSERT_EQ(controller_->getParameterInfo(index, info), kResultTrue);
    EXPECT_EQ(info.id, want.id);
    EXPECT_EQ(hushwell::test::sdk_text(info.title), want.title);
    EXPECT_EQ(hushwell::test::sdk_text(info.shortTitle), u"");
    EXPECT_EQ(hushwell::test::sdk_text(info.units), u"");
    EXPECT_EQ(info.stepCount, want.step_count) << index;
    EXPECT_EQ(info.defaultNormalizedValue, want.default_value) << index;
    EXPECT_EQ(info.unitId, kRootUnitId);
    EXPECT_EQ(info.flags, want.flags) << index;
    EXPECT_EQ(controller_->getParamNormalized(want.id), want.default_value) << index;
  }
}

TEST_F(controller_test, BypassReadsOnAboveHalfAndOffOtherwise) {
  // The value 0.5 pins the threshold as strict: exactly half still reads Off.
  const struct {
    ParamValue value;
    std::u16string text;
  } cases[] = {{0.7, u"On"}, {1.0, u"On"}, {0.5, u"Off"}, {0.0, u"Off"}};
  for (const auto& c : cases) {
    String128 text{};
    ASSERT_EQ(controller_->getParamStringByValue(bypass_parameter_id, c.value, text), kResultTrue);
    EXPECT_EQ(hushwell::test::sdk_text(text), c.text) << c.value;
  }
}

TEST_F(controller_test, EveryInitializeTerminateCycleLeavesExactlyTheThreeParameters) {
  // SetUp has initialized it already; a second call must be refused without adding the parameters
  // again.
  EXPECT_EQ(controller_->initialize(host_context_), kResultFalse) << "already initialized";
  EXPECT_EQ(controller_->getParameterCount(), 3);

  for (int cycle = 0; cycle < 2; ++cycle) {
    // Each cycle starts with terminate because the fixture hands over an initialized controller,
    // and ends initialized again, as TearDown expects.
    ASSERT_EQ(controller_->terminate(), kResultOk);
    EXPECT_EQ(controller_->getParameterCount(), 0) << cycle;
    ASSERT_EQ(controller_->initialize(host_context_), kResultOk) << cycle;
    EXPECT_EQ(controller_->getParameterCount(), 3) << cycle;
  }
}

TEST_F(controller_test, QueryInterfaceOffersItsTableButNotUnitInfo) {
  controller& object = *controller_;
  // Several bases of the controller derive from FUnknown, so a direct cast to it would be
  // ambiguous. Going through FObject names one of them.
  auto* base = static_cast<FObject*>(&object);
  const vst3::testing::expected_interface offered[] = {
      {"IInfoListener", ChannelContext::IInfoListener::iid,
       static_cast<ChannelContext::IInfoListener*>(&object)},
      {"IEditController", IEditController::iid, static_cast<IEditController*>(&object)},
      {"IEditController2", IEditController2::iid, static_cast<IEditController2*>(&object)},
      // IEditController brings a second IPluginBase; the table answers ComponentBase's.
      {"IPluginBase", IPluginBase::iid,
       static_cast<IPluginBase*>(static_cast<ComponentBase*>(&object))},
      {"IConnectionPoint", IConnectionPoint::iid, static_cast<IConnectionPoint*>(&object)},
      {"FUnknown", FUnknown::iid, static_cast<FUnknown*>(base)},
      {"IDependent", IDependent::iid, static_cast<IDependent*>(base)},
      {"FObject", FObject::iid, base},
  };
  for (const auto& expected : offered) vst3::testing::expect_offers(object, expected);

  // The SDK's EditControllerEx1 implements IUnitInfo, so inheriting its answers unchanged would
  // offer the interface here.
  vst3::testing::expect_refuses(object, "IUnitInfo", IUnitInfo::iid);
  vst3::testing::expect_refuses(object, "IAudioProcessor", IAudioProcessor::iid);
}

TEST_F(controller_test, IsAControllerAndAnEditControllerByDescent) {
  EXPECT_STREQ(controller_->isA(), "controller");
  EXPECT_TRUE(controller_->isA("controller"));
  EXPECT_FALSE(controller_->isA("EditController"));
  // With true the whole chain of base classes is searched; with false only the object's own class
  // name matches.
  for (const char* name :
       {"controller", "EditControllerEx1", "EditController", "ComponentBase", "FObject"}) {
    EXPECT_TRUE(controller_->isTypeOf(name, true)) << name;
    EXPECT_EQ(controller_->isTypeOf(name, false), std::string(name) == "controller") << name;
  }
  EXPECT_FALSE(controller_->isTypeOf("AudioEffect", true));
  // A null name must answer false and not reach a string comparison.
  EXPECT_FALSE(controller_->isTypeOf(nullptr, true));
}

TEST_F(controller_test, ChannelContextInfosAreAcceptedAndIgnored) {
  // Bypass is moved off its default first; at 0.0 a call that reset the parameters would go
  // unnoticed.
  controller_->setParamNormalized(bypass_parameter_id, 1.0);
  EXPECT_EQ(controller_->setChannelContextInfos(nullptr), kResultOk);
  EXPECT_EQ(bypass_value(), 1.0);
  EXPECT_EQ(controller_->getParameterCount(), 3);
}

TEST_F(controller_test, HasNoEditorAndNoStateOfItsOwn) {
  // A null view is the answer for the standard editor name as well as for unknown names, which
  // tells a host to show its own generic interface.
  for (FIDString name : {ViewType::kEditor, "", "anything"}) {
    EXPECT_EQ(controller_->createView(name), nullptr) << name;
  }
  EXPECT_EQ(controller_->createView(nullptr), nullptr);

  // The settings travel in the processor's state, which reaches the controller through
  // setComponentState, so its own state calls stay unimplemented.
  MemoryStream stream;
  EXPECT_EQ(controller_->setState(&stream), kNotImplemented);
  EXPECT_EQ(controller_->getState(&stream), kNotImplemented);
}

TEST_F(controller_test, ComponentStateSetsBypassOnForAnyNonZeroValue) {
  // Either byte alone can switch bypass on. In the last row the third byte is too little for an
  // extension, yet the restore succeeds because the flag is whole. `before` is the opposite of
  // `after` in each row.
  const struct {
    bytes content;
    ParamValue before;
    ParamValue after;
  } cases[] = {{{0x00, 0x01}, 0.0, 1.0},
               {{0x01, 0x00}, 0.0, 1.0},
               {{0xFF, 0xFF}, 0.0, 1.0},
               {{0x00, 0x00}, 1.0, 0.0},
               {{0x00, 0x01, 0xAB}, 0.0, 1.0}};
  for (const auto& c : cases) {
    controller_->setParamNormalized(bypass_parameter_id, c.before);
    EXPECT_EQ(restore(c.content), kResultOk) << c.content.size() << " bytes";
    EXPECT_EQ(bypass_value(), c.after) << int(c.content[0]) << " " << int(c.content[1]);
  }
}

// As the processor takes them: a null stream changes nothing, a state too short for the flag
// gives every default; both answer kResultFalse.
TEST_F(controller_test, FailedRestoresChangeWhatTheProcessorChanges) {
  // Starting from 1.0 shows the reset to not bypassed, and starting from 0.0 shows that the lone
  // byte 0x01 is not taken as "on". The reduction of 0.5 differs from its default of 1.0, so
  // keeping and resetting it can be told apart.
  for (const ParamValue earlier : {1.0, 0.0}) {
    controller_->setParamNormalized(bypass_parameter_id, earlier);
    controller_->setParamNormalized(reduction_parameter_id, 0.5);
    EXPECT_EQ(controller_->setComponentState(nullptr), kResultFalse);
    EXPECT_EQ(bypass_value(), earlier);
    EXPECT_EQ(controller_->getParamNormalized(reduction_parameter_id), 0.5);
    for (const bytes& content : {bytes{}, bytes{0x01}}) {
      // Set again for each content, since the restore before it has already put the defaults in
      // place.
      controller_->setParamNormalized(bypass_parameter_id, earlier);
      controller_->setParamNormalized(reduction_parameter_id, 0.5);
      EXPECT_EQ(restore(content), kResultFalse) << content.size() << " bytes";
      EXPECT_EQ(bypass_value(), 0.0) << content.size() << " bytes";
      EXPECT_EQ(controller_->getParamNormalized(reduction_parameter_id), 1.0);
    }
  }
}

TEST_F(controller_test, ReductionTextBothWays) {
  // The shown step is the value times 61, rounded: 12.4 / 61 gives 12.4, hence "-12 dB". Step 61
  // has no number and reads "Full".
  const struct {
    ParamValue value;
    std::u16string shown;
  } shown[] = {{0.0, u"0 dB"},         {1.0 / 61, u"-1 dB"},
               {12.0 / 61, u"-12 dB"}, {60.0 / 61, u"-60 dB"},
               {1.0, u"Full"},         {12.4 / 61, u"-12 dB"}};  // between steps: the nearest
  for (const auto& c : shown) {
    String128 text{};
    ASSERT_EQ(controller_->getParamStringByValue(reduction_parameter_id, c.value, text),
              kResultTrue);
    EXPECT_EQ(hushwell::test::sdk_text(text), c.shown) << c.value;
  }
  // The sign, the unit, outer spaces and letter case are optional or free, and U+2212 counts as a
  // minus. Numbers round to the nearest step, so -7.6 gives 8. Too large a number stops at 60: -80
  // does not become Full, which has to be typed as a word.
  const struct {
    std::u16string text;
    double step;  // -1: refused
  } typed[] = {{u"-12 dB", 12}, {u"\u221212 dB", 12}, {u"12", 12},     {u" -6dB ", 6},
               {u"0 dB", 0},    {u"-0", 0},           {u"-80 dB", 60}, {u"-7.6", 8},
               {u"Full", 61},   {u"full", 61},        {u"FULL", 61},   {u"", -1},
               {u"dB", -1},     {u"-12 dBx", -1},     {u"twelve", -1}, {u"1e3", -1},
               {u"--12", -1},   {u"Fully", -1}};
  for (const auto& c : typed) {
    // The interface takes a pointer to writable text, so each row is copied before the call.
    std::u16string buffer = c.text;
    // Starts outside the range 0 to 1, so a success that stores no value fails the comparison
    // below.
    ParamValue value = -1.0;
    const tresult result = controller_->getParamValueByString(
        reduction_parameter_id, reinterpret_cast<TChar*>(buffer.data()), value);
    if (c.step < 0) {
      // The narrowed text serves only the failure message; U+2212 does not survive the conversion.
      EXPECT_EQ(result, kResultFalse) << std::string(c.text.begin(), c.text.end());
      continue;
    }
    EXPECT_EQ(result, kResultTrue) << std::string(c.text.begin(), c.text.end());
    EXPECT_DOUBLE_EQ(value, c.step / 61.0) << std::string(c.text.begin(), c.text.end());
  }
}

// Records what a host's component handler is asked.
using recording_handler = hushwell::hosting::component_handler;

// A change of "Low latency", from the host or from a restored state, asks for a restart with
// the latency flag, once per change; nothing else does.
TEST_F(controller_test, LowLatencyChangeAsksTheHostForANewLatency) {
  recording_handler handler;
  ASSERT_EQ(controller_->setComponentHandler(&handler), kResultTrue);
  controller_->setParamNormalized(low_latency_parameter_id, 1.0);
  // Both 1.0 and 0.9 mean on, so a restart here would show that raw values are compared and not
  // the switch's position.
  controller_->setParamNormalized(low_latency_parameter_id, 0.9);  // still on
  controller_->setParamNormalized(reduction_parameter_id, 0.0);
  controller_->setParamNormalized(bypass_parameter_id, 1.0);
  EXPECT_EQ(handler.restarts, std::vector<int32>{kLatencyChanged});

  // Low latency is still on here. The first restore turns it off, the second changes nothing and
  // the third turns it on again, which makes two requests from three restores.
  handler.restarts.clear();
  EXPECT_EQ(restore({0x00, 0x00}), kResultOk);  // an older state: low latency off
  EXPECT_EQ(restore({0x00, 0x00}), kResultOk);
  EXPECT_EQ(restore({0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x3D, 0x01}), kResultOk);
  EXPECT_EQ(handler.restarts, (std::vector<int32>{kLatencyChanged, kLatencyChanged}));
  // The handler is local to this test, while the controller lives on until TearDown, so it is
  // detached before it goes out of scope.
  controller_->setComponentHandler(nullptr);
}

// The controller follows every parameter of the processor's state; an extension that is
// absent or unusable gives the defaults, and the flag before it still counts.
TEST_F(controller_test, ComponentStateSetsEveryParameter) {
  // After the flag come two bytes of version, two of body length, the reduction step and the low
  // latency switch. 0x0C is step 12, hence 12 / 61. The fourth row lacks its last byte and the
  // fifth holds step 62, one beyond Full, so both settings fall back together. The last row is a
  // later version with a body of three bytes: its first two are used and 0xFF is ignored.
  const struct {
    bytes content;
    ParamValue bypass;
    ParamValue reduction;
    ParamValue low_latency;
  } cases[] = {{{0x00, 0x01}, 1.0, 1.0, 0.0},
               {{0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x0C, 0x01}, 0.0, 12.0 / 61, 1.0},
               {{0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00}, 1.0, 0.0, 0.0},
               {{0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x0C}, 1.0, 1.0, 0.0},
               {{0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x3E, 0x00}, 0.0, 1.0, 0.0},
               {{0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x06, 0x01, 0xFF}, 1.0, 6.0 / 61, 1.0}};
  for (const auto& c : cases) {
    // Bypass and low latency start opposite to the expected values and reduction at step 30, which
    // no row expects, so a parameter that the restore skips shows up.
    controller_->setParamNormalized(bypass_parameter_id, 1.0 - c.bypass);
    controller_->setParamNormalized(reduction_parameter_id, 30.0 / 61);
    controller_->setParamNormalized(low_latency_parameter_id, 1.0 - c.low_latency);
    EXPECT_EQ(restore(c.content), kResultOk) << c.content.size() << " bytes";
    EXPECT_EQ(bypass_value(), c.bypass) << c.content.size() << " bytes";
    EXPECT_DOUBLE_EQ(controller_->getParamNormalized(reduction_parameter_id), c.reduction)
        << c.content.size() << " bytes";
    EXPECT_EQ(controller_->getParamNormalized(low_latency_parameter_id), c.low_latency)
        << c.content.size() << " bytes";
  }
}

}  // namespace
}  // namespace hushwell::testing
