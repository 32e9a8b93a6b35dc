// The model file format: the readable source compiles to what the reader reads back, and a
// faulty source is refused with the line at fault; every writer seals its fields in version 4,
// whose checksum refuses any damaged byte, while versions 1 to 3 still read as before.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "model/denoiser_model.h"
#include "model/model_file.h"
#include "model/neural_model.h"
#include "runtime/neural_test_model.h"

namespace {

using hushwell::model::denoiser_model;

// Compiles one deliberately untidy source, writes it with both writers and reads both files back.
// The size and offset checks come first because the loop after them relies on both files being
// well formed.
TEST(DenoiserModel, SourceCompilesToAFileThatReadsBackTheSameModel) {
  // The text mixes padding around a key, no spaces around an equals sign, a trailing comment, a
  // carriage return before the line feed and a blank line. None of these may change the three
  // parsed values.
  const auto parsed = hushwell::model::parse_model_source(
      "# comment\n sample_rate_hz = 48000 \nframe_samples=480 # trailing\r\n\n"
      "noise_suppress_db = -45\n");
  // The assertion ends the test before std::get could throw on the wrong alternative. The parser's
  // own message is fetched only on failure, when the variant does hold a string.
  ASSERT_TRUE(std::holds_alternative<denoiser_model>(parsed)) << std::get<std::string>(parsed);
  const auto bytes = hushwell::model::write_model(std::get<denoiser_model>(parsed));
  const auto unchecked = hushwell::model::write_unchecked_model(std::get<denoiser_model>(parsed));
  // These size checks also protect the comparison of fields below, whose three-iterator std::equal
  // does no bounds check on the second file.
  ASSERT_EQ(unchecked.size(), hushwell::model::file_size_bytes);
  // Version 4 holds version 1's fields byte for byte between its header and its checksum.
  ASSERT_EQ(bytes.size(), hushwell::model::file_size_bytes + 12);
  EXPECT_EQ(hushwell::model::file_version(bytes), 4u);
  // Fields start at byte 12 without a seal and at byte 20 with one. The sealed file is 12 bytes
  // longer: 8 more before the fields and 4 of checksum after them.
  EXPECT_TRUE(std::equal(unchecked.begin() + 12, unchecked.end(), bytes.begin() + 20));
  for (const auto& file : {bytes, unchecked}) {
    const auto read = hushwell::model::read_model(file);
    ASSERT_TRUE(std::holds_alternative<denoiser_model>(read)) << file.size();
    const auto& model = std::get<denoiser_model>(read);
    EXPECT_EQ(model.sample_rate_hz, 48000u);
    EXPECT_EQ(model.frame_samples, 480u);
    EXPECT_EQ(model.noise_suppress_db, -45);
  }
}

TEST(DenoiserModel, FaultySourcesAreRefusedWithTheirFault) {
  const std::string complete = "sample_rate_hz = 48000\nframe_samples = 480\n";
  // Messages are compared whole, so a changed wording fails here too. Faults of a single line
  // carry its number, while a missing key or a value out of range is reported without one. The
  // value "-3O" ends in the letter O, not in a zero.
  const struct {
    std::string source;
    std::string message;
  } cases[] = {
      {complete + "noise_suppress_db = -30\nsuppress = 1\n", "line 4: unknown key \"suppress\""},
      {complete + "frame_samples = 480\n", "line 3: \"frame_samples\" given twice"},
      {complete, "\"noise_suppress_db\" is missing"},
      {complete + "noise_suppress_db = -3O\n", "line 3: \"-3O\" is not a whole number"},
      {complete + "noise_suppress_db\n", "line 3: expected \"key = value\""},
      {complete + "noise_suppress_db = 0\n", "noise_suppress_db must be from -90 to -1"},
      {"sample_rate_hz = 44100\nframe_samples = 480\nnoise_suppress_db = -30\n",
       "sample_rate_hz must be 48000"},
  };
  for (const auto& [source, message] : cases) {
    const auto parsed = hushwell::model::parse_model_source(source);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << source;
    EXPECT_EQ(std::get<std::string>(parsed), message) << source;
  }
}

}  // namespace

namespace {

using hushwell::model::neural_model;
using hushwell::model::read_error;

TEST(NeuralModel, WrittenFileReadsBackTheSameModel) {
  // One row for each layout the unsealed writer picks from the model: 2 for plain bands, 3 once
  // flatness is on, 5 once there are deep filter bins. Number 4 is missing because it marks the
  // seal, not a layout.
  const struct {
    bool band_flatness;
    std::uint32_t deep_filter_bins;
    std::uint32_t layout;
  } cases[] = {{false, 0, 2}, {true, 0, 3}, {true, 40, 5}};
  for (const auto& c : cases) {
    const auto model = hushwell::runtime_tests::make_neural_model(8, 11, 0.5f, c.band_flatness,
                                                                  c.deep_filter_bins);
    const auto unchecked = hushwell::model::write_unchecked_neural_model(model);
    EXPECT_EQ(hushwell::model::file_version(unchecked), c.layout);
    const auto bytes = hushwell::model::write_neural_model(model);
    EXPECT_EQ(hushwell::model::file_version(bytes), 4u);
    if (c.layout == 5) {
      // Layout 5 loads only sealed.
      const auto bare = hushwell::model::read_neural_model(unchecked);
      ASSERT_TRUE(std::holds_alternative<read_error>(bare));
      EXPECT_EQ(std::get<read_error>(bare), read_error::wrong_version);
    }
    for (const auto& file : {bytes, unchecked}) {
      // An unsealed layout 5 was already seen to be refused above, so reading it here would fail
      // the test.
      if (c.layout == 5 && file == unchecked) continue;
      const auto read = hushwell::model::read_neural_model(file);
      ASSERT_TRUE(std::holds_alternative<neural_model>(read)) << c.layout;
      const auto& back = std::get<neural_model>(read);
      // The model has 17 bands and 8 hidden units. Flatness adds a second input per band, so the
      // weights grow from 8 * 17 = 136 to 8 * 34 = 272.
      EXPECT_EQ(back.input_weights.size(), c.band_flatness ? 8u * 34 : 8u * 17);
      EXPECT_EQ(back.deep_filter_weights, model.deep_filter_weights);
      EXPECT_EQ(back.deep_filter_bias, model.deep_filter_bias);
      // Writing the model again and comparing bytes covers all written fields at once. An unsealed
      // file must also end up as the same sealed bytes.
      EXPECT_EQ(hushwell::model::write_neural_model(back), bytes);
    }
  }
}

TEST(NeuralModel, FaultyFilesAreRefusedWithTheirFault) {
  using change = void (*)(neural_model&, std::vector<std::uint8_t>&);
  // A row changes either the model before it is written or the bytes afterwards, as the rewrite
  // flag says. The lambdas capture nothing, which is what lets them convert to the plain function
  // pointer.
  const struct {
    const char* name;
    bool rewrite;  // the change is to the model (then written again), not to the bytes
    change apply;
    read_error expected;
  } cases[] = {
      {"one byte short", false, [](neural_model&, auto& b) { b.pop_back(); },
       read_error::truncated},
      {"one byte long", false, [](neural_model&, auto& b) { b.push_back(0); },
       read_error::truncated},
      {"header only", false, [](neural_model&, auto& b) { b.resize(48); }, read_error::truncated},
      {"another magic", false, [](neural_model&, auto& b) { b[0] = 'X'; }, read_error::wrong_magic},
      // Its first band centre, 0, is read as the flatness scale.
      {"version 2 marked 3", false, [](neural_model&, auto& b) { b[8] = 3; },
       read_error::bad_value},
      {"version 6", false, [](neural_model&, auto& b) { b[8] = 6; }, read_error::wrong_version},
      // Its first band centres are read as the flatness scale (0) and the deep filter's size.
      {"version 2 marked 5", false, [](neural_model&, auto& b) { b[8] = 5; },
       read_error::bad_value},
      {"deep filter of no bins", false,
       [](neural_model&, auto& b) {
         auto deep = hushwell::runtime_tests::make_neural_model(8, 11, 0.5f, true, 4);
         deep.deep_filter_bins = 0;  // written as layout 3, then marked 5
         deep.deep_filter_weights.clear();
         deep.deep_filter_bias.clear();
         // Replaces the bytes handed in, so the loop's own model plays no part in this case.
         b = hushwell::model::write_unchecked_neural_model(deep);
         b[8] = 5;
       },
       read_error::bad_value},
      {"deep filter up to Nyquist", true,
       [](neural_model& m, auto&) {
         // Bin 480 is the Nyquist bin of a 960-sample window, and also the last band centre of the
         // test model.
         m = hushwell::runtime_tests::make_neural_model(8, 11, 0.5f, true, 480);
       },
       read_error::bad_value},
      {"deep filter of order 9", true,
       [](neural_model& m, auto&) {
         m = hushwell::runtime_tests::make_neural_model(8, 11, 0.5f, true, 4);
         m.deep_filter_order = 9;
         // The arrays grow along with the order, so their sizes agree and the order itself is what
         // gets refused: 2 * 4 * 9 = 72 biases, and 72 * 16 = 1152 weights, where 16 is twice the
         // hidden size.
         m.deep_filter_weights.resize(2 * 4 * 9 * 16);
         m.deep_filter_bias.resize(2 * 4 * 9);
       },
       read_error::bad_value},
      {"deep filter without band flatness", true,
       [](neural_model& m, auto&) {
         m = hushwell::runtime_tests::make_neural_model(8, 11, 0.5f, true, 4);
         m.band_flatness = false;
         // Narrows the input weights to the 17 per hidden unit that a model without flatness has,
         // so that they agree with the cleared flag.
         m.input_weights.resize(8 * 17);
       },
       read_error::truncated},
      {"NaN deep filter weight", true,
       [](neural_model& m, auto&) {
         m = hushwell::runtime_tests::make_neural_model(8, 11, 0.5f, true, 4);
         m.deep_filter_weights[7] = std::nanf("");
       },
       read_error::bad_value},
      {"rate 44100", true, [](neural_model& m, auto&) { m.sample_rate_hz = 44100; },
       read_error::bad_value},
      {"window 1024", true, [](neural_model& m, auto&) { m.window_samples = 1024; },
       read_error::bad_value},
      {"floor 0", true, [](neural_model& m, auto&) { m.gain_floor = 0.0f; }, read_error::bad_value},
      {"floor 1", true, [](neural_model& m, auto&) { m.gain_floor = 1.0f; }, read_error::bad_value},
      {"hidden 0", true, [](neural_model& m, auto&) { m.hidden = 0; }, read_error::bad_value},
      {"flatness scale 0", true,
       [](neural_model& m, auto&) {
         // The loop's model has no flatness, and layout 2 has no flatness scale; the flag selects
         // a layout that stores the zero set next.
         m.band_flatness = true;
         m.flatness_scale = 0.0f;
       },
       read_error::bad_value},
      {"bands not rising", true, [](neural_model& m, auto&) { m.band_centres[3] = 2; },
       read_error::bad_value},
      {"last band below Nyquist", true, [](neural_model& m, auto&) { m.band_centres.back() = 470; },
       read_error::bad_value},
      {"NaN weight", true,
       [](neural_model& m, auto&) { m.gru2.recurrent_weights[5] = std::nanf(""); },
       read_error::bad_value},
  };
  // Each fault as version 2 (or 3) writes it and as version 4 seals it: the fields are checked
  // alike. Layout 5 only as sealed.
  for (const bool sealed : {false, true}) {
    for (const auto& c : cases) {
      // A fresh model for each case keeps one case's change out of the next.
      auto model = hushwell::runtime_tests::make_neural_model(8, 11, 0.5f);
      std::vector<std::uint8_t> bytes;
      // The order matters: a model change must come before writing to reach the file, and a byte
      // change after it, or the write would replace it.
      if (c.rewrite) c.apply(model, bytes);
      bytes = hushwell::model::write_unchecked_neural_model(model);
      if (!c.rewrite) c.apply(model, bytes);
      if (!sealed && hushwell::model::file_version(bytes) == 5) continue;  // loads only sealed
      if (sealed) {
        const auto layout = hushwell::model::file_version(bytes);
        // Sealing takes just a layout and the fields and builds a new header, so a wrong magic or
        // version would not survive it and the case would have nothing left to refuse.
        if (!hushwell::model::is_neural_version(layout)) continue;  // a fault of the header's own
        // Drops the 12-byte unsealed header and seals the rest. The file must hold at least those
        // 12 bytes; the shortest case keeps 48. The span points into the old bytes, which stay
        // alive until the new vector is assigned.
        bytes = hushwell::model::seal_model_fields(layout, std::span(bytes).subspan(12));
      }
      const auto read = hushwell::model::read_neural_model(bytes);
      ASSERT_TRUE(std::holds_alternative<read_error>(read)) << c.name << ", sealed " << sealed;
      EXPECT_EQ(std::get<read_error>(read), c.expected) << c.name << ", sealed " << sealed;
    }
  }
}

TEST(ModelFile, Crc32IsTheStandardOne) {
  const std::string check = "123456789";
  // The nine digits are the customary check input of CRC-32, and the size leaves out the string's
  // terminating zero.
  EXPECT_EQ(hushwell::model::crc32(
                std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
            0xCBF43926u);
  // With no input, the all-ones start value and the final inversion cancel out to 0.
  EXPECT_EQ(hushwell::model::crc32({}), 0u);
}

// CRC-32 finds every error within 32 consecutive bits, so no damaged byte anywhere in a sealed
// file can go through, whatever its new value: the header, the fields and the checksum itself.
TEST(ModelFile, EveryDamagedByteOfASealedFileIsRefused) {
  // Two hidden units keep the file small, since the loops below read it four times for each of its
  // bytes.
  const auto neural = hushwell::model::write_neural_model(
      hushwell::runtime_tests::make_neural_model(2, 7, 0.5f, true));
  const auto speexdsp = hushwell::model::write_model(denoiser_model{});
  for (const auto& good : {neural, speexdsp}) {
    // The undamaged file has to load first, otherwise the refusals below would prove nothing about
    // the damage.
    ASSERT_TRUE(
        std::holds_alternative<hushwell::model::any_model>(hushwell::model::read_model_file(good)));
    for (std::size_t offset = 0; offset < good.size(); ++offset) {
      // No mask is zero, so the byte always changes. The version's low byte, 4, becomes 5, 132,
      // 251 or 94.
      for (const std::uint8_t flip : {0x01, 0x80, 0xFF, 0x5A}) {
        auto bytes = good;
        bytes[offset] ^= flip;
        const auto read = hushwell::model::read_model_file(bytes);
        ASSERT_TRUE(std::holds_alternative<read_error>(read)) << offset << " ^ " << int(flip);
        // The magic and the version are told as before (no flip here turns 4 into 1 to 3); a
        // size that lies is a cut file.
        const read_error expected = offset < 8                    ? read_error::wrong_magic
                                    : offset < 12                 ? read_error::wrong_version
                                    : offset >= 16 && offset < 20 ? read_error::truncated
                                                                  : read_error::checksum_mismatch;
        // Bytes 12 to 15 expect a checksum mismatch although they belong to the header, as do the
        // fields and the checksum's own four bytes.
        EXPECT_EQ(std::get<read_error>(read), expected) << offset << " ^ " << int(flip);
      }
    }
  }
}

TEST(ModelFile, ASealedFileCutOrGrownOrOfAnUnknownLayoutIsRefused) {
  const auto good =
      hushwell::model::write_neural_model(hushwell::runtime_tests::make_neural_model(3, 5, 0.5f));
  // If a file loaded after all, std::get would throw and the test would fail, so each use also
  // checks that the file was refused.
  const auto refusal = [](std::vector<std::uint8_t> bytes) {
    return std::get<read_error>(hushwell::model::read_model_file(bytes));
  };
  auto cut = good;
  cut.pop_back();
  EXPECT_EQ(refusal(cut), read_error::truncated);
  auto grown = good;
  grown.push_back(0);
  EXPECT_EQ(refusal(grown), read_error::truncated);
  // One byte less than the smallest frame of a sealed file, 20 bytes before the fields and 4
  // after.
  EXPECT_EQ(refusal({good.begin(), good.begin() + 23}), read_error::truncated);
  // A layout that no version has, sealed with a right checksum.
  const auto fields = std::span(good).subspan(20, good.size() - 24);
  // The seal's checksum matches its contents, so the layout number alone is at fault. Number 4
  // names the seal and cannot also be a layout inside it.
  EXPECT_EQ(refusal(hushwell::model::seal_model_fields(4, fields)), read_error::wrong_version);
  EXPECT_EQ(refusal(hushwell::model::seal_model_fields(0, fields)), read_error::wrong_version);
  // A neural file's fields sealed as speexdsp's layout are too long for it.
  EXPECT_EQ(refusal(hushwell::model::seal_model_fields(1, fields)), read_error::truncated);
}

}  // namespace
