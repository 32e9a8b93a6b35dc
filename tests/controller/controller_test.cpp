#include "controller/controller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controller/parameter_ids.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/common/memorystream.h"
#include "vst/interface_expectations.h"
#include "vst/sdk_text.h"

namespace vst3::voicedenoiser::testing {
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
    MemoryStream stream(content.data(), static_cast<TSize>(content.size()));
    return controller_->setComponentState(&stream);
  }

  IPtr<FObject> host_context_ = owned(new FObject);
  IPtr<controller> controller_ = owned(new controller);
};

TEST(controller_without_host, HasNoParameterBeforeInitialize) {
  IPtr<controller> fresh = owned(new controller);
  EXPECT_EQ(fresh->getParameterCount(), 0);
}

TEST_F(controller_test, InitializePublishesTheAutomatableBypassSwitch) {
  ASSERT_EQ(controller_->getParameterCount(), 1);
  ParameterInfo info{};
  ASSERT_EQ(controller_->getParameterInfo(0, info), kResultTrue);
  EXPECT_EQ(info.id, 0u);
  EXPECT_EQ(hushwell::test::sdk_text(info.title), u"Bypass");
  EXPECT_EQ(hushwell::test::sdk_text(info.shortTitle), u"");
  EXPECT_EQ(hushwell::test::sdk_text(info.units), u"");
  EXPECT_EQ(info.stepCount, 1);
  EXPECT_EQ(info.defaultNormalizedValue, 0.0);
  EXPECT_EQ(info.unitId, kRootUnitId);
  EXPECT_EQ(info.flags, 0x10001);
  EXPECT_EQ(bypass_value(), 0.0);
}

TEST_F(controller_test, BypassReadsOnAboveHalfAndOffOtherwise) {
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

TEST_F(controller_test, EveryInitializeTerminateCycleLeavesExactlyOneParameter) {
  EXPECT_EQ(controller_->initialize(host_context_), kResultFalse) << "already initialized";
  EXPECT_EQ(controller_->getParameterCount(), 1);

  for (int cycle = 0; cycle < 2; ++cycle) {
    ASSERT_EQ(controller_->terminate(), kResultOk);
    EXPECT_EQ(controller_->getParameterCount(), 0) << cycle;
    ASSERT_EQ(controller_->initialize(host_context_), kResultOk) << cycle;
    EXPECT_EQ(controller_->getParameterCount(), 1) << cycle;
  }
}

TEST_F(controller_test, QueryInterfaceOffersItsTableButNotUnitInfo) {
  controller& object = *controller_;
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

  vst3::testing::expect_refuses(object, "IUnitInfo", IUnitInfo::iid);
  vst3::testing::expect_refuses(object, "IAudioProcessor", IAudioProcessor::iid);
}

TEST_F(controller_test, IsAControllerAndAnEditControllerByDescent) {
  EXPECT_STREQ(controller_->isA(), "controller");
  EXPECT_TRUE(controller_->isA("controller"));
  EXPECT_FALSE(controller_->isA("EditController"));
  for (const char* name :
       {"controller", "EditControllerEx1", "EditController", "ComponentBase", "FObject"}) {
    EXPECT_TRUE(controller_->isTypeOf(name, true)) << name;
    EXPECT_EQ(controller_->isTypeOf(name, false), std::string(name) == "controller") << name;
  }
  EXPECT_FALSE(controller_->isTypeOf("AudioEffect", true));
  EXPECT_FALSE(controller_->isTypeOf(nullptr, true));
}

TEST_F(controller_test, ChannelContextInfosAreAcceptedAndIgnored) {
  controller_->setParamNormalized(bypass_parameter_id, 1.0);
  EXPECT_EQ(controller_->setChannelContextInfos(nullptr), kResultOk);
  EXPECT_EQ(bypass_value(), 1.0);
  EXPECT_EQ(controller_->getParameterCount(), 1);
}

TEST_F(controller_test, HasNoEditorAndNoStateOfItsOwn) {
  for (FIDString name : {ViewType::kEditor, "", "anything"}) {
    EXPECT_EQ(controller_->createView(name), nullptr) << name;
  }
  EXPECT_EQ(controller_->createView(nullptr), nullptr);

  MemoryStream stream;
  EXPECT_EQ(controller_->setState(&stream), kNotImplemented);
  EXPECT_EQ(controller_->getState(&stream), kNotImplemented);
}

TEST_F(controller_test, ComponentStateSetsBypassOnForAnyNonZeroValue) {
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

TEST_F(controller_test, FailedRestoreKeepsTheParameter) {
  for (const ParamValue earlier : {1.0, 0.0}) {
    controller_->setParamNormalized(bypass_parameter_id, earlier);
    EXPECT_EQ(controller_->setComponentState(nullptr), kResultFalse);
    EXPECT_EQ(restore({}), kResultFalse);
    EXPECT_EQ(restore({earlier == 1.0 ? std::uint8_t{0x00} : std::uint8_t{0x01}}), kResultFalse);
    EXPECT_EQ(bypass_value(), earlier);
  }
}

}  // namespace
}  // namespace vst3::voicedenoiser::testing
