// The processor and the controller together, connected and restarted as hosts do: "Low
// latency" reaches the processor before the host asks for the new latency, whatever the order
// of the host's calls, and any saved state gives both sides the same values.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "component_handler.h"
#include "dsp/parameter_ids.h"
#include "dsp/reduction_steps.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "processor_host.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "support/signals.h"
#include "support/test_runtime.h"
#include "vst3/controller/controller.h"
#include "vst3/state/plugin_state.h"

namespace hushwell::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using hushwell::bypass_parameter_id;
using hushwell::low_latency_parameter_id;
using hushwell::plugin_state;
using hushwell::read_plugin_state;
using hushwell::reduction_full_step;
using hushwell::reduction_normalized_from_step;
using hushwell::reduction_parameter_id;
using bytes = std::vector<std::uint8_t>;

// The host's side of restartComponent: what it does on a restart is the test's choice.
using restart_handler = hushwell::hosting::component_handler;

// Both parts initialized with a host application that makes messages, and connected to each
// other directly, as hosts in one process do.
class plugin_pair {
 public:
  plugin_pair() : processor(&application_) {
    controller_->initialize(&application_);
    controller_->setComponentHandler(&handler);
    component_point()->connect(controller_point());
    controller_point()->connect(component_point());
  }
  ~plugin_pair() {
    component_point()->disconnect(controller_point());
    controller_point()->disconnect(component_point());
    controller_->setComponentHandler(nullptr);
    controller_->terminate();
  }
  plugin_pair(const plugin_pair&) = delete;
  plugin_pair& operator=(const plugin_pair&) = delete;

  hushwell::controller& controller() { return *controller_; }

  // The same bytes to both parts; both results must agree.
  tresult restore(const bytes* content) {
    MemoryStream for_processor(const_cast<std::uint8_t*>(content ? content->data() : nullptr),
                               TSize(content ? content->size() : 0));
    MemoryStream for_controller(const_cast<std::uint8_t*>(content ? content->data() : nullptr),
                                TSize(content ? content->size() : 0));
    const tresult played = processor.plugin().setState(content ? &for_processor : nullptr);
    const tresult shown = controller_->setComponentState(content ? &for_controller : nullptr);
    EXPECT_EQ(played, shown) << "the processor and the controller answer alike";
    return played;
  }

  // What the processor plays, as its saved state tells.
  plugin_state played() {
    MemoryStream stream;
    EXPECT_EQ(processor.plugin().getState(&stream), kResultOk);
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    const auto read = read_plugin_state(&stream);
    EXPECT_EQ(read.result, kResultOk);
    return read.values.value_or(plugin_state{});
  }

 private:
  IConnectionPoint* component_point() { return &processor.plugin(); }
  IConnectionPoint* controller_point() { return controller_.get(); }

  HostApplication application_;  // counts no references: it lives as long as the pair

 public:
  restart_handler handler;
  processor_host processor;

 private:
  IPtr<hushwell::controller> controller_ = owned(new hushwell::controller);
};

class processor_with_controller : public testing::Test {
 protected:
  void SetUp() override {
    test_runtime::use();
    test_runtime::configure("");
  }
};

// One parameter change, in a block without audio, as a host flushes parameters.
void deliver(processor_host& host, ParamID id, double value) {
  parameter_changes change(id, {{0, value}});
  ProcessData flush{};
  flush.inputParameterChanges = &change;
  EXPECT_EQ(host.plugin().process(flush), kResultOk);
}

// A switch of "Low latency" from the host's own controls: the host sets the controller, which
// asks for a restart, and delivers the value to the processor in a block, before the restart
// or only after it. Hosts that handle the restart at once ask the latency inside the call;
// either way the answer after the restart is the new delay, and the next activation plays it.
TEST_F(processor_with_controller, LowLatencySwitchIsKnownToTheProcessorBeforeTheRestart) {
  const struct {
    const char* order;
    bool delivered_first;  // the block that carries the value comes before the controller's call
    bool restart_at_once;  // else the host restarts after a few more blocks
  } orders[] = {
      {"restart at once, value in a block only after it", false, true},
      {"value in a block first, then the restart at once", true, true},
      {"restart a few blocks later, value in a block after it", false, false},
  };
  constexpr uint32 usual = 1024, least = 479;  // 48 kHz, blocks of 512, no effect delay
  const auto input = band_limited_signal(48000, 48000, 24000, 5);
  for (const auto& order : orders) {
    SCOPED_TRACE(order.order);
    plugin_pair pair;
    processor_host& host = pair.processor;
    host.arrange(SpeakerArr::kMono);
    host.setup(48000, 512);
    host.activate(true);
    ASSERT_EQ(host.plugin().getLatencySamples(), usual);

    std::vector<uint32> latency_at_restart;
    const auto restart = [&] {
      host.activate(false);
      host.activate(true);
      latency_at_restart.push_back(host.plugin().getLatencySamples());
    };
    if (order.restart_at_once) pair.handler.on_restart = [&](int32) { restart(); };

    for (const bool on : {true, false}) {
      SCOPED_TRACE(on ? "on" : "off");
      const uint32 before = on ? usual : least, after = on ? least : usual;
      latency_at_restart.clear();
      pair.handler.restarts.clear();
      if (order.delivered_first) deliver(host, low_latency_parameter_id, on ? 1.0 : 0.0);
      pair.controller().setParamNormalized(low_latency_parameter_id, on ? 1.0 : 0.0);
      EXPECT_EQ(pair.handler.restarts, std::vector<int32>{kLatencyChanged});
      if (!order.restart_at_once) {
        // Until the host restarts, the old delay plays and is the one reported.
        EXPECT_EQ(host.run({input}, {512})[0], delayed(input, before));
        EXPECT_EQ(host.plugin().getLatencySamples(), before);
        restart();
      }
      ASSERT_EQ(latency_at_restart, std::vector<uint32>{after});
      if (!order.delivered_first) deliver(host, low_latency_parameter_id, on ? 1.0 : 0.0);
      EXPECT_EQ(host.plugin().getLatencySamples(), after);
      EXPECT_EQ(host.run({input}, {512, 77})[0], delayed(input, after));
      // A later activation keeps it.
      host.activate(false);
      host.activate(true);
      EXPECT_EQ(host.plugin().getLatencySamples(), after);
    }
  }
}

// The message itself: only the controller's own, with its value, changes the latency that the
// next activation takes; anything else leaves it.
TEST_F(processor_with_controller, ProcessorTakesOnlyAWellFormedLowLatencyMessage) {
  processor_host host;
  host.arrange(SpeakerArr::kMono);
  host.setup(48000, 512);
  const auto message = [](const char* id, const char* attribute, int64 value) {
    IPtr<IMessage> made = owned(new HostMessage);
    made->setMessageID(id);
    if (attribute != nullptr) made->getAttributes()->setInt(attribute, value);
    return made;
  };
  const struct {
    IPtr<IMessage> message;
    tresult result;
    uint32 latency;
  } cases[] = {
      {message("HushwellLowLatency", "on", 1), kResultOk, 479},
      {message("HushwellLowLatency", "off", 0), kResultFalse, 479},  // no "on": unchanged
      {message("Other", "on", 0), kResultFalse, 479},
      {message("HushwellLowLatency", "on", 0), kResultOk, 1024},
      {message("HushwellLowLatency", "on", 7), kResultOk, 479},  // any non-zero is on
      {message("HushwellLowLatency", nullptr, 0), kResultFalse, 479},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.message->getMessageID() << " -> " << c.latency);
    EXPECT_EQ(host.plugin().notify(c.message), c.result);
    EXPECT_EQ(host.plugin().getLatencySamples(), c.latency) << "asked while inactive";
  }
  EXPECT_EQ(host.plugin().notify(nullptr), kInvalidArgument);
}

// A project saved with "Low latency" on, reopened by a host that activates the plugin before
// it restores the state (Ardour): the controller asks for a restart, which plays the restored
// delay. Restoring the value already in place asks for nothing.
TEST_F(processor_with_controller, RestoredStateThatChangesTheLatencyAnnouncesIt) {
  plugin_pair pair;
  processor_host& host = pair.processor;
  host.arrange(SpeakerArr::kMono);
  host.setup(48000, 512);
  host.activate(true);
  ASSERT_EQ(host.plugin().getLatencySamples(), 1024u);
  std::vector<uint32> latency_at_restart;
  pair.handler.on_restart = [&](int32) {
    host.activate(false);
    host.activate(true);
    latency_at_restart.push_back(host.plugin().getLatencySamples());
  };
  const bytes low_on = {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x0C, 0x01};
  const bytes low_off = {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x0C, 0x00};
  const struct {
    const bytes* state;
    std::vector<uint32> restarts_at;
  } steps[] = {{&low_on, {479}}, {&low_on, {}}, {&low_off, {1024}}, {&low_off, {}}};
  const auto input = band_limited_signal(48000, 48000, 12000, 2);
  for (const auto& step : steps) {
    latency_at_restart.clear();
    EXPECT_EQ(pair.restore(step.state), kResultOk);
    EXPECT_EQ(latency_at_restart, step.restarts_at);
    const uint32 latency = (*step.state)[7] != 0 ? 479 : 1024;
    EXPECT_EQ(host.plugin().getLatencySamples(), latency);
    // Without a restart the stream goes on: its first samples are the last run's tail.
    const auto output = host.run({input}, {512})[0];
    const auto expected = delayed(input, latency);
    EXPECT_TRUE(std::equal(output.begin() + latency, output.end(), expected.begin() + latency));
  }
}

bytes state_of(std::uint8_t bypass, std::uint8_t reduction_step, std::uint8_t low_latency) {
  return {0x00, bypass, 0x00, 0x01, 0x00, 0x02, reduction_step, low_latency};
}

// Any bytes give the processor and the controller the same values: what plays is what the
// host shows. Both start away from the defaults, so that a value left unchanged shows.
TEST_F(processor_with_controller, EveryStateGivesBothSidesTheSameValues) {
  const plugin_state start{true, {30, true}};
  const plugin_state defaults{};
  const plugin_state defaults_bypassed{true, {}};
  const struct {
    const char* what;
    std::optional<bytes> content;  // empty: a null stream
    tresult result;
    plugin_state values;
  } cases[] = {
      {"first release's two bytes, bypassed", bytes{0x00, 0x01}, kResultOk, defaults_bypassed},
      {"first release's two bytes", bytes{0x00, 0x00}, kResultOk, defaults},
      {"full current state", state_of(0, 12, 1), kResultOk, {false, {12, true}}},
      {"full current state, 0 dB", state_of(1, 0, 0), kResultOk, {true, {0, false}}},
      {"extension cut short in its body", bytes{0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x0C},
       kResultOk, defaults_bypassed},
      {"extension cut short in its header", bytes{0x00, 0x00, 0x00, 0x01, 0x00}, kResultOk,
       defaults},
      {"version 0", bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x0C, 0x01}, kResultOk,
       defaults_bypassed},
      {"body shorter than version 1's", bytes{0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x0C, 0x01},
       kResultOk, defaults_bypassed},
      {"reduction step beyond Full", state_of(1, reduction_full_step + 1, 1), kResultOk,
       defaults_bypassed},
      {"low latency neither 0 nor 1", state_of(0, 12, 2), kResultOk, defaults},
      {"a later version with a longer body",
       bytes{0x00, 0x01, 0x00, 0x02, 0x00, 0x04, 0x06, 0x01, 0xAA, 0xBB},
       kResultOk,
       {true, {6, true}}},
      {"garbage", bytes{0xDE, 0xAD, 0xBE, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0x42}, kResultOk,
       defaults_bypassed},
      {"empty", bytes{}, kResultFalse, defaults},
      {"one byte", bytes{0x01}, kResultFalse, defaults},
      {"null stream", std::nullopt, kResultFalse, start},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plugin_pair pair;
    const bytes started = state_of(1, 30, 1);
    ASSERT_EQ(pair.restore(&started), kResultOk);
    ASSERT_EQ(pair.played(), start);

    EXPECT_EQ(pair.restore(c.content ? &*c.content : nullptr), c.result);
    EXPECT_EQ(pair.played(), c.values) << "the processor";
    auto& controller = pair.controller();
    EXPECT_EQ(controller.getParamNormalized(bypass_parameter_id), c.values.bypass ? 1.0 : 0.0);
    EXPECT_EQ(controller.getParamNormalized(reduction_parameter_id),
              reduction_normalized_from_step(c.values.settings.reduction_step));
    EXPECT_EQ(controller.getParamNormalized(low_latency_parameter_id),
              c.values.settings.low_latency ? 1.0 : 0.0);
  }
}

}  // namespace
}  // namespace hushwell::test
