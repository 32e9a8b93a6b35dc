#pragma once
// The neural denoiser for 48 kHz frames: per 480-sample hop, a 960-sample square-root Hann
// window, band energies (and, in version 3 and 5 models, each band's spectral flatness) into two
// GRU layers, band gains (never below the model's floor, never above 1) spread over the bins; in
// version 5 models, a complex filter per low bin over the last frames on top; then overlap-add.
// Each call puts out the previous hop, fully overlapped: a delay of exactly one frame.

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "band_features.h"
#include "dense_layer.h"
#include "model/neural_model.h"
#include "real_fft.h"

namespace hushwell::cpu_runtime {

class neural_denoiser {
 public:
  static constexpr std::uint32_t frame_samples = model::supported_frame_samples;
  static constexpr std::uint32_t latency_samples = frame_samples;

  // Takes every buffer it will use; process() allocates nothing.
  explicit neural_denoiser(model::neural_model model);

  // One frame of frame_samples; input and output may be the same array. A NaN or infinite
  // input sample counts as silence, one beyond +-2^40 as that (hushwell_sample_guard.h).
  void process(const float* input, float* output);

  // For NvAFX_Load, on the loading thread: whether this model's output is finite for any
  // input. Its sums must stay far inside the float range for the largest inputs each layer can
  // get, and a few frames of a fixed test signal, at speech level and at the largest sample a
  // denoiser takes, must come out finite. The denoiser then starts afresh.
  bool passes_load_check();

 private:
  struct gru_layers {
    dense_layer input, recurrent;
  };

  void band_gains();
  void reset();
  void gru_step(const gru_layers& layer, const float* input, float* state);
  void deep_filter();

  model::neural_model m_;  // its weights move into the dense layers below
  bool sums_stay_finite_;
  bool first_frame_ = true;
  dense_layer input_, output_, deep_filter_;
  gru_layers gru1_, gru2_;
  real_fft fft_;
  std::vector<float> window_;                  // window_samples
  std::vector<float> history_;                 // the last window_samples input samples
  std::vector<float> overlap_;                 // second half of the previous synthesis frame
  std::vector<float> frame_;                   // window_samples: windowed input, then synthesis
  std::vector<std::complex<float>> spectrum_;  // window / 2 + 1
  band_features bands_;                        // spectrum to features, band gains to bins
  std::vector<float> features_;                // the input layer's input
  std::vector<float> band_gain_;               // B: the output layer's sums, then the gains
  std::vector<float> bin_gain_;                // window / 2 + 1
  std::vector<float> layer_in_;                // H
  std::vector<float> states_;                  // 2H: both GRU layers, the output layer's input
  std::vector<float> gates_;                   // 6H: input and recurrent parts of the three gates
  std::vector<std::complex<float>> past_;      // N x K: bins 1..K unfiltered, this frame first
  std::vector<float> taps_;                    // 2KN: the deep filter's coefficients
};

}  // namespace hushwell::cpu_runtime
