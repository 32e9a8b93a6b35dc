#include "denoiser_channel.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>

namespace hushwell {
namespace {

// While the effect keeps failing, up to this many pieces of input wait for it; beyond that the
// oldest frames are let go unseen, silence standing in for their output, so that the stream
// keeps its alignment.
constexpr std::int64_t failed_run_tolerance_pieces = 4;

constexpr std::int64_t no_stream_index = std::numeric_limits<std::int64_t>::min();

[[noreturn]] void fail(const std::string& message) {
  throw std::runtime_error(message);
}

// Rounds towards +infinity; `denominator` > 0.
std::int64_t ceil_div(std::int64_t numerator, std::int64_t denominator) {
  return numerator >= 0 ? (numerator + denominator - 1) / denominator : -(-numerator / denominator);
}

// Rounds towards -infinity; `denominator` > 0.
std::int64_t floor_div(std::int64_t numerator, std::int64_t denominator) {
  return -ceil_div(-numerator, denominator);
}

std::string model_path_text(const effect_source& source) {
  const std::filesystem::path file = std::filesystem::absolute(source.model_file);
  return source.path_text != nullptr ? source.path_text(file) : file.string();
}

}  // namespace

denoiser_channel::denoiser_channel(const effect_source& source) : functions_(source.functions) {
  create_effect(source);
  query_effect();
  if (!input_converter_.create()) fail("Failed to create input resampler.");
  if (!output_converter_.create()) fail("Failed to create output resampler.");
}

denoiser_channel::~denoiser_channel() = default;

void denoiser_channel::create_effect(const effect_source& source) {
  const auto& functions = functions_;
  NvAFX_Handle handle = nullptr;
  if (functions.create_effect == nullptr ||
      functions.create_effect(NVAFX_EFFECT_DENOISER, &handle) != NVAFX_STATUS_SUCCESS ||
      handle == nullptr) {
    fail("Failed to create denoiser effect.");
  }
  effect_ = adopt_effect(handle, functions.destroy_effect);
  if (functions.set_u32(handle, NVAFX_PARAM_SAMPLE_RATE, model_sample_rate) !=
      NVAFX_STATUS_SUCCESS) {
    fail("Failed to set samplerate.");
  }
  if (functions.set_string(handle, NVAFX_PARAM_MODEL_PATH, model_path_text(source).c_str()) !=
      NVAFX_STATUS_SUCCESS) {
    fail("Failed to set model path.");
  }
  if (functions.load(handle) != NVAFX_STATUS_SUCCESS) fail("Failed to load effect.");
}

void denoiser_channel::query_effect() {
  const auto& functions = functions_;
  NvAFX_Handle handle = effect_.get();
  if (functions.get_u32(handle, NVAFX_PARAM_FRAME_SIZE, &frame_size_) != NVAFX_STATUS_SUCCESS) {
    fail("Can't figure out the number of samples per frame.");
  }
  if (functions.get_u32(handle, NVAFX_PARAM_CHANNEL_COUNT, &channel_count_) !=
      NVAFX_STATUS_SUCCESS) {
    fail("Can't figure out the number of channels.");
  }
  if (frame_size_ == 0) fail("The denoiser effect reports frames of 0 samples.");
  if (channel_count_ != 1) {
    fail("The denoiser effect reports " + std::to_string(channel_count_) +
         " channels; only 1 is supported.");
  }
  // NVIDIA's runtime does not know this key: its delay then counts as 0.
  std::uint32_t delay = 0;
  if (functions.get_u32(handle, NVAFX_PARAM_LATENCY_SAMPLES, &delay) == NVAFX_STATUS_SUCCESS) {
    effect_delay_samples_ = delay;
  }
}

bool denoiser_channel::setup(std::uint32_t host_sample_rate, std::uint32_t max_block_size,
                             bool least_latency) {
  ready_ = false;
  host_sample_rate_ = 0;
  max_block_size_ = 0;
  latency_samples_ = 0;
  minimum_latency_samples_ = 0;
  if (max_block_size == 0 || host_sample_rate == 0) return false;
  if (!sample_rate_converter::supports_rates(host_sample_rate, model_sample_rate)) return false;
  converting_ = host_sample_rate != model_sample_rate;
  if (converting_ && !(input_converter_.reset(host_sample_rate, model_sample_rate) &&
                       output_converter_.reset(model_sample_rate, host_sample_rate))) {
    return false;
  }
  const delays planned = plan_delays(host_sample_rate, max_block_size, least_latency);
  if (planned.latency_samples > std::numeric_limits<std::uint32_t>::max()) return false;

  host_sample_rate_ = host_sample_rate;
  max_block_size_ = max_block_size;
  latency_samples_ = static_cast<std::uint32_t>(planned.latency_samples);
  minimum_latency_samples_ = static_cast<std::uint32_t>(planned.minimum_latency_samples);
  try {
    start_stream(planned);
  } catch (const std::bad_alloc&) {
    // Low rates with long blocks need the most (tens of MB a channel); out of memory, the
    // channel is as unusable as for a rate it cannot take, and the host must not see a throw.
    host_sample_rate_ = 0;
    max_block_size_ = 0;
    latency_samples_ = 0;
    minimum_latency_samples_ = 0;
    input_accumulator_ = {};
    frame_output_ = {};
    output_scratch_ = {};
    return false;
  }
  ready_ = true;
  return true;
}

// The stream s is the effect's output at the host rate: with an identity effect, s[k] is the
// input at k - effect_delay_host (both converters are time-aligned). Output n is
// s[n - stream_delay], so latency = stream_delay + effect_delay_host.
//
// The effect's delay d (model samples) becomes a whole number of host samples by padding it
// to d' = the next multiple of 48000 / gcd(rate, 48000), with d' - d zeros fed ahead of the
// input.
//
// stream_delay must cover the worst shortfall n - S(n) of the stream count S after n input
// samples, over every n (hosts send any block lengths). With the converters' lookaheads h_in
// (host samples) and h_out (model samples), frame F, pad p and rate R:
//   model input  U(n) >= (n - h_in) * 48000 / R            (+ p zeros ahead)
//   frames run   E(n) >= U(n) + p - (F - 1)
//   stream       S(n) >= (E(n) - h_out) * R / 48000
// so n - S(n) <= h_in + (F - 1 + h_out - p) * R / 48000, rounded up. At 48000 Hz nothing
// is converted (h_in = h_out = 0) and the bound is F - 1, met by a host sending single samples.
denoiser_channel::delays denoiser_channel::plan_delays(std::uint32_t host_sample_rate,
                                                       std::uint32_t max_block_size,
                                                       bool least_latency) const {
  const std::int64_t rate = host_sample_rate;
  const std::int64_t model_rate = model_sample_rate;
  const std::int64_t frame = frame_size_;
  const std::int64_t rate_gcd = std::gcd(rate, model_rate);
  // The fewest model samples that last a whole number (rate / rate_gcd) of host samples.
  const std::int64_t model_step = model_rate / rate_gcd;

  delays planned;
  const std::int64_t padded_delay = ceil_div(effect_delay_samples_, model_step) * model_step;
  planned.pad_samples = padded_delay - effect_delay_samples_;
  const std::int64_t effect_delay_host = padded_delay / model_step * (rate / rate_gcd);

  const std::int64_t lookahead_in = converting_ ? input_converter_.lookahead_frames() : 0;
  const std::int64_t lookahead_out = converting_ ? output_converter_.lookahead_frames() : 0;
  const std::int64_t shortfall =
      lookahead_in + ceil_div((frame - 1 + lookahead_out - planned.pad_samples) * rate, model_rate);
  planned.minimum_latency_samples = std::max<std::int64_t>(shortfall, 0) + effect_delay_host;
  planned.latency_samples = least_latency ? planned.minimum_latency_samples
                                          : std::max<std::int64_t>(2 * std::int64_t{max_block_size},
                                                                   planned.minimum_latency_samples);
  planned.stream_delay_samples = planned.latency_samples - effect_delay_host;
  return planned;
}

void denoiser_channel::start_stream(const delays& planned) {
  const std::int64_t rate = host_sample_rate_;
  const std::int64_t model_rate = model_sample_rate;
  const std::int64_t block = max_block_size_;
  const std::int64_t frame = frame_size_;

  // One call of the input converter on a piece yields at most ceil(piece x 48000 / R) + 1.
  input_room_per_piece_ = ceil_div(block * model_rate, rate) + 2;
  input_accumulator_.assign(std::max(planned.pad_samples, frame) + frame +
                                failed_run_tolerance_pieces * input_room_per_piece_,
                            0.0f);
  input_head_ = 0;
  input_fill_ = planned.pad_samples;  // the pad's zeros go ahead of the first input sample
  frame_output_.assign(frame, 0.0f);
  output_scratch_.assign(converting_ ? ceil_div(frame * rate, model_rate) + 2 : 0, 0.0f);
  effect_output_to_mute_ = effect_delay_samples_;
  output_lookahead_ = converting_ ? output_converter_.lookahead_frames() : 0;

  // Unread stream at most: one piece, the stream delay, and what the pad and rounding can put
  // ahead of the input count (S(n) - n <= (p + 2) x R / 48000 + 2), plus a frame of slack.
  stream_.reset(static_cast<std::size_t>(block + planned.stream_delay_samples +
                                         ceil_div((planned.pad_samples + 2) * rate, model_rate) +
                                         2 + ceil_div(frame * rate, model_rate)));
  read_index_ = -planned.stream_delay_samples;
  underrun_samples_ = 0;
  run_failed_ = false;
  model_output_end_ = 0;
  effect_failing_ = false;
  untrusted_from_ = no_stream_index;
  untrusted_to_ = no_stream_index;
}

bool denoiser_channel::process(std::uint32_t sample_count, const float* input, float* output) {
  if (!ready_) return false;
  if (sample_count == 0) return true;
  if (input == nullptr || output == nullptr) return false;
  run_failed_ = false;
  bool written = true;
  for (std::uint32_t done = 0; done < sample_count;) {
    const std::uint32_t piece = std::min(sample_count - done, max_block_size_);
    if (!take_input(input + done, piece)) {
      ready_ = false;  // a converter error: the stream cannot stay exact until the next setup
      return false;
    }
    if (trusted(read_index_, piece)) {
      underrun_samples_ += stream_.read(read_index_, piece, output + done);
    } else {
      written = false;
    }
    read_index_ += piece;
    done += piece;
  }
  return written;
}

// Converts all of `input`: offers again what a converter call did not take, and calls again
// while a call filled all the room it was given.
bool denoiser_channel::take_input(const float* input, std::int64_t count) {
  for (std::int64_t used = 0;;) {
    if (!make_input_room()) return false;
    const std::int64_t room = std::int64_t(input_accumulator_.size()) - input_fill_;
    sample_rate_converter::progress done;
    if (!convert_input(input + used, count - used, room, done)) return false;
    used += done.input_used;
    input_fill_ += done.output_generated;
    if (used == count && done.output_generated < room) break;
    if (done.input_used == 0 && done.output_generated == 0 && used < count) return false;
  }
  return run_pending_frames();
}

bool denoiser_channel::make_input_room() {
  if (!run_pending_frames()) return false;
  const auto room = [this] { return std::int64_t(input_accumulator_.size()) - input_fill_; };
  if (room() >= input_room_per_piece_) return true;
  const auto compact = [this] {
    std::copy(input_accumulator_.begin() + input_head_, input_accumulator_.begin() + input_fill_,
              input_accumulator_.begin());
    input_fill_ -= input_head_;
    input_head_ = 0;
  };
  compact();
  while (room() < input_room_per_piece_) {  // only while the effect keeps failing
    if (!drop_oldest_frame()) return false;
    compact();
  }
  return true;
}

bool denoiser_channel::convert_input(const float* input, std::int64_t count, std::int64_t room,
                                     sample_rate_converter::progress& done) {
  float* destination = input_accumulator_.data() + input_fill_;
  if (converting_) return input_converter_.process(input, count, destination, room, done);
  const std::int64_t taken = std::min(count, room);
  std::copy_n(input, taken, destination);
  done = {taken, taken};
  return true;
}

bool denoiser_channel::run_pending_frames() {
  const auto& functions = functions_;
  while (!run_failed_ && input_fill_ - input_head_ >= frame_size_) {
    input_pointers_[0] = input_accumulator_.data() + input_head_;
    output_pointers_[0] = frame_output_.data();
    if (functions.run(effect_.get(), input_pointers_.data(), output_pointers_.data(), frame_size_,
                      channel_count_) != NVAFX_STATUS_SUCCESS) {
      run_failed_ = true;  // the frame stays and runs first in the next call
      effect_failed();
      break;
    }
    if (effect_failing_) effect_recovered();
    input_head_ += frame_size_;
    if (!emit_effect_output(frame_output_.data())) return false;
  }
  return true;
}

// A frame the effect never sees: its delay line falls out of step with the stream, which the
// untrusted stretch covers until the effect's output holds post-gap input only.
bool denoiser_channel::drop_oldest_frame() {
  effect_failed();
  std::fill(frame_output_.begin(), frame_output_.end(), 0.0f);
  input_head_ += frame_size_;
  return emit_to_stream(frame_output_.data());
}

void denoiser_channel::effect_failed() {
  if (effect_failing_) return;
  effect_failing_ = true;
  // A stretch that the reader has not yet passed grows instead of starting anew.
  if (untrusted_to_ <= read_index_) untrusted_from_ = stream_index_before(model_output_end_);
  untrusted_to_ = std::numeric_limits<std::int64_t>::max();
}

// Called before the first frame that ran again goes on: for as long as the effect's own delay,
// its output still comes from before the gap.
void denoiser_channel::effect_recovered() {
  effect_failing_ = false;
  untrusted_to_ = stream_index_after(model_output_end_ + effect_delay_samples_);
}

// The first stream sample that model output from `model_position` on can reach through the
// output converter (whose filter reaches output_lookahead_ model samples either way).
std::int64_t denoiser_channel::stream_index_before(std::int64_t model_position) const {
  if (!converting_) return model_position;
  return floor_div((model_position - output_lookahead_) * host_sample_rate_, model_sample_rate) - 1;
}

// The first stream sample that model output before `model_position` cannot reach.
std::int64_t denoiser_channel::stream_index_after(std::int64_t model_position) const {
  if (!converting_) return model_position;
  return ceil_div((model_position + output_lookahead_) * host_sample_rate_, model_sample_rate) + 1;
}

bool denoiser_channel::trusted(std::int64_t first, std::int64_t count) const {
  return first + count <= untrusted_from_ || first >= untrusted_to_;
}

bool denoiser_channel::emit_effect_output(float* frame) {
  const std::int64_t muted = std::min<std::int64_t>(effect_output_to_mute_, frame_size_);
  std::fill_n(frame, muted, 0.0f);
  effect_output_to_mute_ -= muted;
  return emit_to_stream(frame);
}

bool denoiser_channel::emit_to_stream(const float* frame) {
  const std::int64_t frame_samples = frame_size_;
  model_output_end_ += frame_samples;
  if (!converting_) {
    stream_.write(frame, frame_samples, read_index_);
    return true;
  }
  const std::int64_t scratch_samples = std::int64_t(output_scratch_.size());
  for (std::int64_t used = 0;;) {
    sample_rate_converter::progress done;
    if (!output_converter_.process(frame + used, frame_samples - used, output_scratch_.data(),
                                   scratch_samples, done)) {
      return false;
    }
    stream_.write(output_scratch_.data(), std::size_t(done.output_generated), read_index_);
    used += done.input_used;
    if (used == frame_samples && done.output_generated < scratch_samples) return true;
    if (done.input_used == 0 && done.output_generated == 0) return used == frame_samples;
  }
}

}  // namespace hushwell
