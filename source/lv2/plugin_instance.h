#pragma once
// One instance of the LV2 plugin (mono or stereo): the VST 3 plugin's signal path behind LV2's
// ports. Set up at instantiation (runtime and engines) and at each activation (rate, block
// size, Low latency); run() only moves audio.

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "dsp/denoising_path.h"
#include "ports.h"
#include "shared_runtime.h"

namespace hushwell::lv2 {

// Where the instance's messages go: the host's log when it offers one (with URIDs for its
// levels), else the diagnostic log on standard error. Never used from run().
class message_sink {
 public:
  message_sink() = default;
  message_sink(void* log_feature, void* urid_map_feature);
  void note(const char* text) const;
  void error(const char* text) const;

 private:
  void say(std::uint32_t type, const char* text) const;
  void* log_ = nullptr;  // LV2_Log_Log
  std::uint32_t note_type_ = 0;
  std::uint32_t error_type_ = 0;
};

class plugin_instance {
 public:
  // The block length that the engines are prepared for when the host names none: longer
  // run() calls go through in pieces of it.
  static constexpr std::uint32_t default_block_samples = 512;
  static constexpr std::uint32_t largest_block_samples = 1u << 15;

  // Instantiation thread. Takes one use of the shared runtime (given back by the destructor)
  // and builds the engines; a failure is said once, and the instance then plays its input
  // delayed. May throw std::bad_alloc.
  plugin_instance(std::uint32_t channels, double sample_rate,
                  const std::filesystem::path& bundle_directory, std::uint32_t block_samples,
                  message_sink messages);
  ~plugin_instance();
  plugin_instance(const plugin_instance&) = delete;
  plugin_instance& operator=(const plugin_instance&) = delete;

  void connect(std::uint32_t port, void* data);
  // Instantiation thread: the stream starts afresh with Low latency as it is now.
  void activate();
  // Audio thread: no allocation, lock, log or wait.
  void run(std::uint32_t count);

  std::uint32_t latency_samples() const { return path_.latency_samples(); }

 private:
  void build_engines();
  void pass_through_because(const char* reason);
  float control(std::uint32_t port, float fallback) const;

  // One use of the shared runtime, held for the instance's life; declared before the path,
  // so that the engines are gone before the runtime may be unloaded.
  struct runtime_hold {
    explicit runtime_hold(const std::filesystem::path& bundle_directory)
        : use(acquire_runtime(bundle_directory)) {}
    ~runtime_hold() { release_runtime(); }
    runtime_hold(const runtime_hold&) = delete;
    runtime_hold& operator=(const runtime_hold&) = delete;
    runtime_use use;
  };

  std::uint32_t channels_;
  std::uint32_t rate_hz_;
  double sample_rate_;
  std::uint32_t block_samples_;
  message_sink messages_;
  runtime_hold runtime_;
  hushwell::denoising_path path_;
  bool engines_built_ = false;
  bool low_latency_requested_ = false;  // the port's last value, for the next activation
  std::array<char, 512> last_reason_{};
  std::array<const float*, 2> inputs_{};
  std::array<float*, 2> outputs_{};
  std::array<const float*, 4> controls_{};
  float* latency_output_ = nullptr;
  std::vector<float> aliased_input_;  // one block of an input that an earlier output overwrites
};

}  // namespace hushwell::lv2
