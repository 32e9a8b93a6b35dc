#include "dense_layer.h"

#include <algorithm>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The AVX path is compiled beside the baseline one and chosen when the layer is made, so that
// the library still runs on processors without AVX.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define HUSHWELL_DENSE_AVX 1
#endif

namespace hushwell::cpu_runtime {

dense_layer::dense_layer(std::vector<float>& weights, std::vector<float>& bias)
    : rows_(bias.size()), cols_(bias.empty() ? 0 : weights.size() / bias.size()) {
  const std::size_t blocks = (rows_ + block - 1) / block;
  weights_.assign(blocks * cols_ * block, 0.0f);
  for (std::size_t r = 0; r < rows_; ++r) {
    const std::size_t b = r / block;
    for (std::size_t c = 0; c < cols_; ++c) {
      weights_[(b * cols_ + c) * block + r % block] = weights[r * cols_ + c];
    }
  }
  bias_ = std::move(bias);
  std::vector<float>().swap(weights);
  std::vector<float>().swap(bias);
#if defined(HUSHWELL_DENSE_AVX)
  // GCC's and Clang's check includes the system's support for the wide registers.
  __builtin_cpu_init();
  avx_ = __builtin_cpu_supports("avx");
#endif
}

void dense_layer::apply(const float* in, float* out) const {
  const std::size_t blocks = (rows_ + block - 1) / block;
  std::size_t b = 0;
#if defined(HUSHWELL_DENSE_AVX)
  if (avx_) {
    for (; b + 8 <= blocks; b += 8) apply_eight_blocks_avx(b, in, out);
  }
#endif
#if defined(__SSE2__)
  for (; b + 4 <= blocks; b += 4) apply_blocks<4>(b, in, out);
#endif
  for (; b < blocks; ++b) apply_blocks<1>(b, in, out);
}

// Blocks first_block to first_block + count - 1 (the last may hold fewer rows).
template <std::size_t count>
void dense_layer::apply_blocks(std::size_t first_block, const float* in, float* out) const {
  const std::size_t first = first_block * block;
  const std::size_t used = std::min(count * block, rows_ - first);
  alignas(16) float sum[count * block] = {};
  std::copy_n(bias_.data() + first, used, sum);
  const float* w = weights_.data() + first * cols_;
  const std::size_t stride = cols_ * block;  // from one block's weights to the next one's
#if defined(__SSE2__)
  static_assert(block == 8, "two SSE registers a block");
  __m128 low[count], high[count];
  for (std::size_t k = 0; k < count; ++k) {
    low[k] = _mm_load_ps(sum + k * block);
    high[k] = _mm_load_ps(sum + k * block + 4);
  }
  for (std::size_t c = 0; c < cols_; ++c, w += block) {
    const __m128 x = _mm_set1_ps(in[c]);
#pragma GCC unroll 4
    for (std::size_t k = 0; k < count; ++k) {
      // A product, then a sum (no fused multiply-add): each row's rounding as row by row.
      low[k] = _mm_add_ps(low[k], _mm_mul_ps(_mm_loadu_ps(w + k * stride), x));
      high[k] = _mm_add_ps(high[k], _mm_mul_ps(_mm_loadu_ps(w + k * stride + 4), x));
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    _mm_store_ps(sum + k * block, low[k]);
    _mm_store_ps(sum + k * block + 4, high[k]);
  }
#else
  for (std::size_t c = 0; c < cols_; ++c, w += block) {
    const float x = in[c];
    for (std::size_t k = 0; k < count; ++k) {
      for (std::size_t j = 0; j < block; ++j) sum[k * block + j] += w[k * stride + j] * x;
    }
  }
#endif
  std::copy_n(sum, used, out + first);
}

#if defined(HUSHWELL_DENSE_AVX)
// As apply_blocks<8>, one AVX register a block.
__attribute__((target("avx"))) void dense_layer::apply_eight_blocks_avx(std::size_t first_block,
                                                                        const float* in,
                                                                        float* out) const {
  constexpr std::size_t count = 8;
  const std::size_t first = first_block * block;
  const std::size_t used = std::min(count * block, rows_ - first);
  alignas(32) float sum[count * block] = {};
  std::copy_n(bias_.data() + first, used, sum);
  const float* w = weights_.data() + first * cols_;
  const std::size_t stride = cols_ * block;
  __m256 acc[count];
  for (std::size_t k = 0; k < count; ++k) acc[k] = _mm256_load_ps(sum + k * block);
  for (std::size_t c = 0; c < cols_; ++c, w += block) {
    const __m256 x = _mm256_set1_ps(in[c]);
#pragma GCC unroll 8
    for (std::size_t k = 0; k < count; ++k) {
      acc[k] = _mm256_add_ps(acc[k], _mm256_mul_ps(_mm256_loadu_ps(w + k * stride), x));
    }
  }
  for (std::size_t k = 0; k < count; ++k) _mm256_store_ps(sum + k * block, acc[k]);
  std::copy_n(sum, used, out + first);
}
#endif

}  // namespace hushwell::cpu_runtime
