// Hosts may instantiate and free LV2 plugins from several threads at once: the runtime that the
// instances share is loaded by the first and released by the last, whatever their order. The
// library is loaded here as hosts load it (dlopen, lv2_descriptor), without lilv, whose world
// is not meant for several threads.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Lv2Threads, InstancesComeAndGoConcurrently) {
  ::setenv("NVAFX_SDK_DIR", TEST_RUNTIME_DIR, 1);
  void* library = dlopen(LV2_BUNDLE "/hushwell.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
  ASSERT_NE(entry, nullptr);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (std::uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const LV2_Descriptor* plugin = entry(t % 2);  // mono and stereo
      const LV2_Feature* none[] = {nullptr};
      const std::uint32_t channels = t % 2 + 1;
      for (int round = 0; round < 5; ++round) {
        LV2_Handle handle = plugin->instantiate(plugin, 48000.0, LV2_BUNDLE "/", none);
        if (handle == nullptr) {
          ++failures;
          continue;
        }
        float reduction = -61.0f, low_latency = 0.0f, enabled = 1.0f, latency = 0.0f;
        std::vector<std::vector<float>> audio(2 * channels, std::vector<float>(2048, 0.25f));
        plugin->connect_port(handle, 0, &reduction);
        plugin->connect_port(handle, 1, &low_latency);
        plugin->connect_port(handle, 2, &enabled);
        plugin->connect_port(handle, 3, &latency);
        for (std::uint32_t port = 0; port < 2 * channels; ++port) {
          plugin->connect_port(handle, 4 + port, audio[port].data());
        }
        plugin->activate(handle);
        plugin->run(handle, 2048);
        plugin->deactivate(handle);
        plugin->cleanup(handle);
        // The input, delayed by the reported latency: the test runtime's identity effect.
        if (latency != 1024.0f || audio[channels][1500] != 0.25f) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  dlclose(library);
}

}  // namespace
