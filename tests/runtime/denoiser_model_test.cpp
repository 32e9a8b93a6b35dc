// The model file format: the readable source compiles to what the reader reads back, and a
// faulty source is refused with the line at fault.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "model/denoiser_model.h"

namespace {

using hushwell::model::denoiser_model;

TEST(DenoiserModel, SourceCompilesToAFileThatReadsBackTheSameModel) {
  const auto parsed = hushwell::model::parse_model_source(
      "# comment\n sample_rate_hz = 48000 \nframe_samples=480 # trailing\r\n\n"
      "noise_suppress_db = -45\n");
  ASSERT_TRUE(std::holds_alternative<denoiser_model>(parsed)) << std::get<std::string>(parsed);
  const auto bytes = hushwell::model::write_model(std::get<denoiser_model>(parsed));
  ASSERT_EQ(bytes.size(), hushwell::model::file_size_bytes);
  const auto read = hushwell::model::read_model(bytes);
  ASSERT_TRUE(std::holds_alternative<denoiser_model>(read));
  const auto& model = std::get<denoiser_model>(read);
  EXPECT_EQ(model.sample_rate_hz, 48000u);
  EXPECT_EQ(model.frame_samples, 480u);
  EXPECT_EQ(model.noise_suppress_db, -45);
}

TEST(DenoiserModel, FaultySourcesAreRefusedWithTheirFault) {
  const std::string complete = "sample_rate_hz = 48000\nframe_samples = 480\n";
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
