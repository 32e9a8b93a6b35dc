#include "denoising_path.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include "hushwell_sample_guard.h"

namespace hushwell {

bool denoising_path::build(uint32_t channel_count, const effect_source& source) {
  engine_at_.clear();
  engines_.clear();  // every old engine is gone before the first new one is built
  engines_ready_ = false;
  channel_count_ = channel_count;
  failure_[0] = '\0';
  const auto failed = [this](const char* reason) {
    engines_.clear();
    engine_at_.clear();
    std::snprintf(failure_.data(), failure_.size(), "%s", reason);
    return false;
  };
  try {
    engine_at_.reserve(channel_count);
    while (engines_.size() < channel_count) engine_at_.push_back(&engines_.emplace_back(source));
  } catch (const std::exception& failure) {
    return failed(failure.what());
  } catch (...) {
    return failed("Failed to build the denoiser.");
  }
  return true;
}

denoising_path::readiness denoising_path::prepare(uint32_t host_rate_hz, uint32_t max_block_samples,
                                                  const settings& start) {
  unprepare();  // until all of it is in place
  const uint32_t block = std::max(max_block_samples, 1u);
  bool ready = !engines_.empty();
  for (auto& engine : engines_) {
    if (!engine.setup(host_rate_hz, block, start.least_latency)) ready = false;
  }
  // Without engines the input still passes at the latency that the host was told.
  latency_samples_ = ready ? engines_.front().latency_samples() : 2 * block;

  try {
    dry_lines_.resize(channel_count_);
    for (auto& line : dry_lines_) line.prepare(latency_samples_, block);
    dry_scratch_.assign(block, 0.0f);
    engine_input_.assign(block, 0.0f);
    recovery_fades_.resize(channel_count_);
  } catch (const std::bad_alloc&) {
    unprepare();
    return readiness::unprepared;
  }
  crossfade_.prepare(host_rate_hz);
  crossfade_.set_bypassed(start.bypassed);
  crossfade_.settle();
  for (auto& fade : recovery_fades_) {
    fade.prepare(host_rate_hz);
    fade.set_bypassed(false);
    fade.settle();
  }
  reduction_.prepare(host_rate_hz);
  reduction_.set_gain(start.reduction_gain);
  reduction_.settle();
  max_block_samples_ = block;
  engines_ready_ = ready;
  return ready ? readiness::denoising : readiness::passing_through;
}

void denoising_path::unprepare() {
  max_block_samples_ = 0;
  engines_ready_ = false;
  dry_lines_ = {};
  dry_scratch_ = {};
  engine_input_ = {};
  recovery_fades_ = {};
}

void denoising_path::process(const float* const* inputs, float* const* outputs, uint32_t channels,
                             uint32_t count, bool bypassed, float reduction_gain) {
  if (max_block_samples_ == 0) {  // unprepared: nothing to play
    for (uint32_t ch = 0; ch < channels; ++ch) {
      if (outputs[ch] != nullptr) std::fill_n(outputs[ch], count, 0.0f);
    }
    return;
  }
  crossfade_.set_bypassed(bypassed);
  reduction_.set_gain(reduction_gain);
  // Pieces of at most the prepared block: longer host blocks are served, not refused.
  for (uint32_t offset = 0; offset < count;) {
    const uint32_t piece = std::min(count - offset, max_block_samples_);
    process_piece(inputs, outputs, channels, offset, piece);
    offset += piece;
  }
}

void denoising_path::process_piece(const float* const* inputs, float* const* outputs,
                                   uint32_t channels, uint32_t offset, uint32_t count) {
  for (uint32_t ch = 0; ch < channels; ++ch) {
    if (outputs[ch] == nullptr) continue;
    float* output = outputs[ch] + offset;
    if (ch >= channel_count_ || dry_lines_.size() <= ch) {
      std::fill_n(output, count, 0.0f);
      continue;
    }
    // The host's samples are read once, here (the output may share their buffer): the dry
    // path takes them with NaN and infinities as silence, the engine also clipped to what a
    // denoiser takes.
    float* dry = dry_scratch_.data();
    float* engine_input = engine_input_.data();
    if (inputs[ch] != nullptr) {
      const float* input = inputs[ch] + offset;
      for (uint32_t i = 0; i < count; ++i) {
        dry[i] = hushwell::finite_or_silence(input[i]);
        engine_input[i] = hushwell::denoiser_sample(input[i]);
      }
    } else {
      std::fill_n(dry, count, 0.0f);
      std::fill_n(engine_input, count, 0.0f);
    }
    dry_lines_[ch].process(dry, dry, count);

    const bool wet = engines_ready_ && engine_at_[ch]->process(count, engine_input, output);
    bypass_crossfade& recovery = recovery_fades_[ch];
    recovery.set_bypassed(!wet);
    if (!wet) {
      recovery.settle();  // nothing to fade from: the engine wrote nothing
      std::copy_n(dry, count, output);
      continue;
    }
    // Whatever the runtime answered (another runtime than ours, too), the mixes below get a
    // finite denoised signal within +-2^40: mixed with any finite dry sample it cannot
    // overflow, as every mix lies between the two.
    for (uint32_t i = 0; i < count; ++i) output[i] = hushwell::denoiser_sample(output[i]);
    if (!recovery.fully_wet()) recovery.mix(output, dry, output, count);
    recovery.advance(count);
    if (crossfade_.fully_dry() || reduction_.input_only()) {
      std::copy_n(dry, count, output);
      continue;
    }
    if (!reduction_.denoised_only()) reduction_.mix(output, dry, count);
    if (!crossfade_.fully_wet()) {
      crossfade_.mix(output, dry, output, count);
    }
  }
  crossfade_.advance(count);
  reduction_.advance(count);
}

}  // namespace hushwell
