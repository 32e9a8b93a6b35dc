/*
 * Turns the neural denoiser's fields into a neural_model and back. Reading decodes the fixed
 * header, bounds it, derives the exact byte count from it, and only then sizes the arrays and
 * checks their values. Writing emits the same fields in the same order, so read_neural_fields and
 * write_unchecked_neural_model have to change together. The container is left to open_model_file
 * and seal_model_fields.
 */
#include "neural_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "model_file.h"

namespace hushwell::model {
namespace {

// From the fields' start (offset 12) to the band centres; version 3: 4 more, the flatness scale;
// version 5: 12 more, the flatness scale and the deep filter's size.
constexpr std::size_t header_field_bytes = 36;

// A cursor over little-endian fields. It moves only after a successful length check, so offset_
// never passes the end of bytes_.
class reader {
 public:
  explicit reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool u32(std::uint32_t& value) {
    // Cannot wrap, as offset_ is at most the size. A failed read leaves value and position
    // untouched.
    if (bytes_.size() - offset_ < 4) return false;
    value = std::uint32_t{bytes_[offset_]} | std::uint32_t{bytes_[offset_ + 1]} << 8 |
            std::uint32_t{bytes_[offset_ + 2]} << 16 | std::uint32_t{bytes_[offset_ + 3]} << 24;
    offset_ += 4;
    return true;
  }
  bool f32(float& value) {
    std::uint32_t bits = 0;
    if (!u32(bits)) return false;
    // Copies the bit pattern: 0x3F800000 becomes 1.0. NaN and infinity pass through here and are
    // refused later by header_supported or all_finite.
    std::memcpy(&value, &bits, sizeof value);
    return true;
  }
  bool floats(std::vector<float>& values, std::size_t count) {
    // Allocates before it reads, so count must already be bounded by the caller. A count of 0
    // succeeds and leaves the vector empty, which is how layouts 2 and 3 get their empty deep
    // filter arrays.
    values.resize(count);
    for (auto& v : values) {
      if (!f32(v)) return false;
    }
    return true;
  }
  bool at_end() const { return offset_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

void put_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> 8 * i));
}

void put_floats(std::vector<std::uint8_t>& bytes, std::span<const float> values) {
  for (float v : values) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    put_u32(bytes, bits);
  }
}

bool read_gru(reader& in, gru_layer& layer, std::size_t input_width, std::size_t hidden) {
  // The && chain runs from left to right and so fixes the order of the four arrays in the file;
  // put_gru must keep the same order.
  return in.floats(layer.input_weights, 3 * hidden * input_width) &&
         in.floats(layer.recurrent_weights, 3 * hidden * hidden) &&
         in.floats(layer.input_bias, 3 * hidden) && in.floats(layer.recurrent_bias, 3 * hidden);
}

void put_gru(std::vector<std::uint8_t>& bytes, const gru_layer& layer) {
  put_floats(bytes, layer.input_weights);
  put_floats(bytes, layer.recurrent_weights);
  put_floats(bytes, layer.input_bias);
  put_floats(bytes, layer.recurrent_bias);
}

// The bounds that the size arithmetic in read_neural_fields rests on. A NaN fails the ordered
// comparisons, but an infinite epsilon or flatness scale would pass "> 0", hence the added
// isfinite. With a window of 960 the deep filter may have at most 479 bins; with 0 bins its order
// is not looked at.
bool header_supported(const neural_model& m) {
  return m.sample_rate_hz == supported_sample_rate_hz &&
         m.frame_samples == supported_frame_samples && m.window_samples == neural_window_samples &&
         m.bands >= 2 && m.bands <= most_bands && m.hidden >= 1 && m.hidden <= widest_recurrent &&
         m.gain_floor > 0.0f && m.gain_floor < 1.0f && std::isfinite(m.feature_offset) &&
         std::isfinite(m.feature_scale) && m.energy_epsilon > 0.0f &&
         std::isfinite(m.energy_epsilon) &&
         (!m.band_flatness || (m.flatness_scale > 0.0f && std::isfinite(m.flatness_scale))) &&
         (m.deep_filter_bins == 0 ||
          (m.band_flatness && m.deep_filter_bins < m.window_samples / 2 &&
           m.deep_filter_order >= 1 && m.deep_filter_order <= longest_deep_filter));
}

// Needs at least one centre for front and back, which the lower limit on bands in header_supported
// ensures. adjacent_find looks for a pair that does not rise, so centres 0, 10, 10, 480 are
// refused at the second 10.
bool bands_supported(const neural_model& m) {
  const auto& c = m.band_centres;
  return c.front() == 0 && c.back() == m.window_samples / 2 &&
         std::adjacent_find(c.begin(), c.end(), std::greater_equal<>()) == c.end();
}

// Covers the weight arrays only; the header's floats are checked in header_supported. An empty
// vector counts as finite, so a model without a deep filter passes.
bool all_finite(const neural_model& m) {
  const auto finite = [](const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
  };
  for (const auto* layer : {&m.gru1, &m.gru2}) {
    if (!finite(layer->input_weights) || !finite(layer->recurrent_weights) ||
        !finite(layer->input_bias) || !finite(layer->recurrent_bias)) {
      return false;
    }
  }
  return finite(m.input_weights) && finite(m.input_bias) && finite(m.output_weights) &&
         finite(m.output_bias) && finite(m.deep_filter_weights) && finite(m.deep_filter_bias);
}

}  // namespace

bool is_neural_version(std::uint32_t version) {
  return version == neural_format_version || version == neural_flatness_format_version ||
         version == neural_deep_filter_format_version;
}

std::uint32_t neural_layout(const neural_model& m) {
  // The bin count decides first, whatever band_flatness says. With 0 bins, flatness alone chooses
  // between 3 and 2.
  if (m.deep_filter_bins != 0) return neural_deep_filter_format_version;
  return m.band_flatness ? neural_flatness_format_version : neural_format_version;
}

std::uint32_t file_version(std::span<const std::uint8_t> bytes) {
  // The length test guards both the magic comparison and the read below, whose result therefore
  // needs no check. The version is returned as it stands, known or not.
  if (bytes.size() < version_offset + 4 ||
      !std::equal(file_magic.begin(), file_magic.end(), bytes.begin())) {
    return 0;
  }
  reader in(bytes.subspan(version_offset));
  std::uint32_t version = 0;
  in.u32(version);
  return version;
}

std::variant<neural_model, read_error> read_neural_model(std::span<const std::uint8_t> bytes) {
  const auto opened = open_model_file(bytes);
  if (const auto* error = std::get_if<read_error>(&opened)) return *error;
  const auto& [layout, fields] = std::get<model_fields>(opened);
  return read_neural_fields(layout, fields);
}

std::variant<neural_model, read_error> read_neural_fields(std::uint32_t layout,
                                                          std::span<const std::uint8_t> fields) {
  if (!is_neural_version(layout)) return read_error::wrong_version;
  neural_model m;
  const bool deep_filter = layout == neural_deep_filter_format_version;
  m.band_flatness = layout == neural_flatness_format_version || deep_filter;
  const std::size_t header = header_field_bytes + (m.band_flatness ? 4 : 0) + (deep_filter ? 8 : 0);
  // The header is 36, 40 or 48 bytes for layouts 2, 3 and 5. This one check covers all the header
  // reads below, so their results are not tested.
  if (fields.size() < header) return read_error::truncated;
  reader in(fields);
  in.u32(m.sample_rate_hz);
  in.u32(m.frame_samples);
  in.u32(m.window_samples);
  in.u32(m.bands);
  in.u32(m.hidden);
  in.f32(m.gain_floor);
  in.f32(m.feature_offset);
  in.f32(m.feature_scale);
  in.f32(m.energy_epsilon);
  if (m.band_flatness) in.f32(m.flatness_scale);
  if (deep_filter) {
    in.u32(m.deep_filter_bins);
    in.u32(m.deep_filter_order);
    // Zero bins would be layout 3 under another number.
    if (m.deep_filter_bins == 0) return read_error::bad_value;
  }
  if (!header_supported(m)) return read_error::bad_value;
  // Sizes follow from the now bounded header, so a short or long file is told apart from a
  // bad value before any large allocation.
  const std::size_t b = m.bands;
  const std::size_t h = m.hidden;
  const std::size_t inputs = input_width(m);
  // Outputs of the deep filter layer, a real and an imaginary part per bin and tap: 96 bins of
  // order 5 give 960. It is 0 for layouts 2 and 3, and the last two terms of the sum below vanish.
  const std::size_t taps = 2 * std::size_t{m.deep_filter_bins} * m.deep_filter_order;
  // Counts the floats after the band centres, in file order. For layout 2 with b = 2 and h = 1:
  // input layer 2 + 1, two GRU layers of 12 each, output layer 4 + 2, so 33 floats, and the fields
  // must be 36 + 8 + 132 = 176 bytes.
  const std::size_t weights =
      h * inputs + h + 2 * (3 * h * h * 2 + 6 * h) + b * 2 * h + b + taps * 2 * h + taps;
  if (fields.size() != header + 4 * b + 4 * weights) return read_error::truncated;
  // The length is now known to be exact, so the results of these reads are not tested. Their order
  // is the file's order.
  m.band_centres.resize(b);
  for (auto& centre : m.band_centres) in.u32(centre);
  in.floats(m.input_weights, h * inputs);
  in.floats(m.input_bias, h);
  read_gru(in, m.gru1, h, h);
  read_gru(in, m.gru2, h, h);
  in.floats(m.output_weights, b * 2 * h);
  in.floats(m.output_bias, b);
  in.floats(m.deep_filter_weights, taps * 2 * h);
  in.floats(m.deep_filter_bias, taps);
  // Holds after the exact length check unless the reads above take less than the sum counted, so
  // it guards against the two drifting apart when a field is added.
  if (!in.at_end()) return read_error::truncated;
  if (!bands_supported(m) || !all_finite(m)) return read_error::bad_value;
  return m;
}

std::vector<std::uint8_t> write_neural_model(const neural_model& m) {
  const auto unchecked = write_unchecked_neural_model(m);
  // Cuts magic and version off the bare file; the version travels on as the layout number in the
  // sealed header.
  return seal_model_fields(neural_layout(m), std::span(unchecked).subspan(fields_offset));
}

// Writes the vectors as they are, without checking them against bands and hidden. Their lengths
// must match the header, or the reader's size check refuses the file.
std::vector<std::uint8_t> write_unchecked_neural_model(const neural_model& m) {
  std::vector<std::uint8_t> bytes(file_magic.begin(), file_magic.end());
  put_u32(bytes, neural_layout(m));
  for (std::uint32_t v : {m.sample_rate_hz, m.frame_samples, m.window_samples, m.bands, m.hidden}) {
    put_u32(bytes, v);
  }
  put_floats(bytes, std::array{m.gain_floor, m.feature_offset, m.feature_scale, m.energy_epsilon});
  // Layout 5 always holds the flatness scale: a model without it is refused on reading.
  if (m.band_flatness || m.deep_filter_bins != 0) put_floats(bytes, std::array{m.flatness_scale});
  // Must test the same condition as neural_layout, since the reader expects these two values
  // exactly when the version is 5.
  if (m.deep_filter_bins != 0) {
    put_u32(bytes, m.deep_filter_bins);
    put_u32(bytes, m.deep_filter_order);
  }
  for (std::uint32_t c : m.band_centres) put_u32(bytes, c);
  put_floats(bytes, m.input_weights);
  put_floats(bytes, m.input_bias);
  put_gru(bytes, m.gru1);
  put_gru(bytes, m.gru2);
  put_floats(bytes, m.output_weights);
  put_floats(bytes, m.output_bias);
  // Without a deep filter both vectors must be empty, as any bytes they added would break the
  // reader's exact size.
  put_floats(bytes, m.deep_filter_weights);
  put_floats(bytes, m.deep_filter_bias);
  return bytes;
}

}  // namespace hushwell::model
