// The host's main thread saves and restores the state, and passes the controller's messages on,
// while its audio thread processes: the parameters are shared without a lock and without a
// data race (run under ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dsp/parameter_ids.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "processor_host.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "support/test_runtime.h"
#include "vst3/controller/low_latency_message.h"

namespace hushwell::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The main thread saves and restores in a loop while the audio thread runs 2000 stereo blocks, so
// getState, setState and process overlap on one plugin. The checks cover result codes only, since
// the values seen depend on timing.
TEST(processor_threads, StateCallsDuringProcessingShareTheBypassFlagSafely) {
  test_runtime::use();
  test_runtime::configure("");
  processor_host host;
  host.arrange(SpeakerArr::kStereo);
  host.setup(48000, 128);
  host.activate(true);

  // Atomic because the audio thread sets it while the main thread polls it; a plain bool would be
  // a data race of the test's own.
  std::atomic<bool> done{false};
  std::thread audio([&] {
    channels input(2, std::vector<float>(128, 0.25f)), output;
    for (int block = 0; block < 2000; ++block) {
      parameter_changes toggle(0, {{0, block % 3 == 0 ? 1.0 : 0.0}});
      // Every seventh block carries a change, and 3 and 7 share no factor, so both values get
      // through: block 0 sends 1.0, blocks 7 and 14 send 0.0, block 21 sends 1.0 again.
      host.process(input, output, false, 0, block % 7 == 0 ? &toggle : nullptr);
    }
    done = true;
  });
  int restores = 0;
  // Runs until the audio thread has finished and at least 100 restores are done, so a fast audio
  // thread cannot cut the work short.
  while (!done || restores < 100) {
    MemoryStream saved;
    EXPECT_EQ(host.plugin().getState(&saved), kResultOk);
    const char8 bytes[2] = {0, static_cast<char8>(restores % 2)};
    MemoryStream restored;
    restored.write(const_cast<char8*>(bytes), 2, nullptr);
    // Writing leaves the position at the end, so without the rewind setState would find nothing to
    // read.
    restored.seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(host.plugin().setState(&restored), kResultOk);
    ++restores;
  }
  // The thread uses host and done by reference, so it must end before they are destroyed.
  audio.join();
}

TEST(processor_threads, StateCallsDuringAutomationShareEveryParameterSafely) {
  test_runtime::use();
  test_runtime::configure("");
  processor_host host;
  host.arrange(SpeakerArr::kMono);
  host.setup(48000, 128);
  host.activate(true);

  std::atomic<bool> done{false};
  std::thread audio([&] {
    channels input(1, std::vector<float>(128, 0.25f)), output;
    for (int block = 0; block < 2000; ++block) {
      parameter_changes reduction(hushwell::reduction_parameter_id, {{0, (block % 11) / 10.0}});
      parameter_changes low(hushwell::low_latency_parameter_id, {{0, block % 2 == 0 ? 1.0 : 0.0}});
      // Blocks rotate through reduction, low latency and no change. The reduction runs from 0.0 to
      // 1.0 in tenths; low latency still alternates, as block 1 sends 0.0 and block 4 sends 1.0.
      host.process(input, output, false, 0,
                   block % 3 == 0   ? &reduction
                   : block % 3 == 1 ? &low
                                    : nullptr);
    }
    done = true;
  });
  int restores = 0;
  while (!done || restores < 100) {
    MemoryStream saved;
    EXPECT_EQ(host.plugin().getState(&saved), kResultOk);
    // Only the last two bytes vary: restore 63 writes 1 and 1, restore 64 writes 2 and 0.
    const char8 bytes[8] = {
        0, 1, 0, 1, 0, 2, static_cast<char8>(restores % 62), static_cast<char8>(restores % 2)};
    MemoryStream restored;
    restored.write(const_cast<char8*>(bytes), 8, nullptr);
    restored.seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(host.plugin().setState(&restored), kResultOk);
    ++restores;
  }
  audio.join();
}

// The controller's "Low latency" message arrives on the main thread while the audio thread
// delivers the same parameter in its blocks: one value, handed over without a race.
TEST(processor_threads, LowLatencyMessagesDuringProcessingAreHandedOverSafely) {
  test_runtime::use();
  test_runtime::configure("");
  processor_host host;
  host.arrange(SpeakerArr::kMono);
  host.setup(48000, 128);
  host.activate(true);
  // Read once active, as the baseline that must hold however often the messages and blocks switch
  // the parameter.
  const uint32 latency = host.plugin().getLatencySamples();

  std::atomic<bool> done{false};
  std::thread audio([&] {
    channels input(1, std::vector<float>(128, 0.25f)), output;
    for (int block = 0; block < 2000; ++block) {
      parameter_changes low(hushwell::low_latency_parameter_id, {{0, block % 2 == 0 ? 1.0 : 0.0}});
      host.process(input, output, false, 0, block % 5 == 0 ? &low : nullptr);
    }
    done = true;
  });
  int messages = 0;
  while (!done || messages < 100) {
    // owned takes over the reference that new created, so each message is released at the end of
    // its pass.
    IPtr<IMessage> message = owned(new HostMessage);
    message->setMessageID(hushwell::low_latency_message_id);
    message->getAttributes()->setInt(hushwell::low_latency_message_on, messages % 2);
    EXPECT_EQ(host.plugin().notify(message), kResultOk);
    EXPECT_EQ(host.plugin().getLatencySamples(), latency) << "active: the delay that plays";
    ++messages;
  }
  audio.join();
}

}  // namespace
}  // namespace hushwell::test
