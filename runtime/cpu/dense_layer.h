#pragma once
// An affine layer for the neural denoiser: out = bias + weights x in, each row summed over its
// columns in order, so that every path below gives the same output to the bit.

#include <cstddef>
#include <vector>

namespace hushwell::cpu_runtime {

class dense_layer {
 public:
  dense_layer() = default;
  // Takes the row-major weights (rows = bias.size()) and the bias; both are left empty, so that
  // the weights are not held twice.
  dense_layer(std::vector<float>& weights, std::vector<float>& bias);

  // out[r] = bias[r] + sum_c weights[r][c] in[c]. Allocates nothing.
  void apply(const float* in, float* out) const;

 private:
  // The weights in blocks of `block` rows, column by column within a block (row r, column c of
  // block b at (b cols + c) block + r % block; rows past the end zero): a block's sums then run
  // over the columns in order, as one row's would, but `block` rows at once in vector registers,
  // and several blocks at once keep enough sums in flight to hide each add's latency.
  static constexpr std::size_t block = 8;
  template <std::size_t count>
  void apply_blocks(std::size_t first_block, const float* in, float* out) const;
  void apply_eight_blocks_avx(std::size_t first_block, const float* in, float* out) const;

  std::size_t rows_ = 0, cols_ = 0;
  std::vector<float> weights_;  // ceil(rows / block) x cols x block
  std::vector<float> bias_;     // rows
  bool avx_ = false;            // the processor and the system run AVX: eight blocks at once
};

}  // namespace hushwell::cpu_runtime
