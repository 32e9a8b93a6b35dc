// The neural denoiser's dense layer against the row-by-row sum it stands for, to the bit, at
// shapes that take every path: eight blocks at once, four, one, and a last block part full.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dense_layer.h"
#include "support/signals.h"

namespace {

using hushwell::cpu_runtime::dense_layer;

TEST(DenseLayer, SumsEachRowInOrderToTheBit) {
  struct shape {
    std::size_t rows, cols;
  };
  // 576 x 192: a recurrent layer's gates; 32: four blocks; 100: 64 + 32 + a part block; 3 x 1.
  for (const shape s : {shape{576, 192}, shape{32, 384}, shape{100, 67}, shape{3, 1}}) {
    const std::vector<float> values =
        hushwell::test::xorshift_uniforms(s.rows * s.cols + s.rows + s.cols, 0x9E3779B9u);
    std::vector<float> weights(values.begin(), values.begin() + s.rows * s.cols);
    std::vector<float> bias(values.begin() + s.rows * s.cols, values.end() - s.cols);
    std::vector<float> in(values.end() - s.cols, values.end());
    for (auto& x : in) x *= 10.0f;
    std::vector<float> expected(s.rows);
    for (std::size_t r = 0; r < s.rows; ++r) {
      float sum = bias[r];
      for (std::size_t c = 0; c < s.cols; ++c) {
        // Volatile: a separate product and sum, as the layer rounds them, never fused.
        volatile float product = weights[r * s.cols + c] * in[c];
        sum += product;
      }
      expected[r] = sum;
    }
    const dense_layer layer(weights, bias);
    EXPECT_TRUE(weights.empty() && bias.empty()) << "the weights are not held twice";
    std::vector<float> out(s.rows + 1, -7.0f);
    layer.apply(in.data(), out.data());
    EXPECT_EQ(std::memcmp(out.data(), expected.data(), s.rows * sizeof(float)), 0)
        << s.rows << " x " << s.cols;
    EXPECT_EQ(out[s.rows], -7.0f) << "nothing written past the last row";
  }
}

}  // namespace
