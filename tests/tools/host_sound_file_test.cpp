/*
 * Writes sound files with sound_file_writer, reads them back with sound_file_reader and compares
 * format, length and samples, then checks which files and names are refused with host_error. The
 * helpers make the tones and move them in blocks through arrays of channel pointers, with
 * different block sizes for writing and reading. A writer is closed before the reader opens the
 * same file. Each test works in a scratch folder that its fixture creates and removes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/host_error.h"
#include "host/sound_file.h"
#include "host_runner.h"

namespace hushwell::host {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

class HostSoundFile : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart and the test name keeps tests of one process apart,
    // so no test finds another's files.
    directory_ = fs::temp_directory_path() /
                 ("hushwell-sound-file-" + testing_support::current_process_id() + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }
  fs::path file(const char* name) const { return directory_ / name; }

  fs::path directory_;
};

// A different tone per channel, below full scale so that every encoding holds it.
std::vector<std::vector<float>> tones(int channel_count, std::int64_t length) {
  // Sample 100 is about 0.42 in channel 0 and 0.45 in channel 1, so swapped channels show up as
  // wrong samples.
  std::vector<std::vector<float>> channels(channel_count, std::vector<float>(length));
  for (int ch = 0; ch < channel_count; ++ch)
    for (std::int64_t i = 0; i < length; ++i)
      channels[ch][i] = 0.5f * std::sin(0.01f * (ch + 1) * static_cast<float>(i));
  return channels;
}

void write_in_blocks(sound_file_writer& writer, const std::vector<std::vector<float>>& channels,
                     std::int64_t block) {
  const std::int64_t length = static_cast<std::int64_t>(channels[0].size());
  // The last block may be shorter: 3001 samples in blocks of 512 make five full ones and one of
  // 441. channels[0] sets the length, so there must be a channel and the others must be as long.
  for (std::int64_t start = 0; start < length; start += block) {
    std::vector<const float*> pointers;
    for (const auto& channel : channels) pointers.push_back(channel.data() + start);
    writer.write(pointers, std::min(block, length - start));
  }
}

std::vector<std::vector<float>> read_in_blocks(sound_file_reader& reader, std::int64_t block) {
  const int channel_count = reader.format().channel_count;
  std::vector<std::vector<float>> channels(channel_count);
  std::vector<std::vector<float>> buffer(channel_count, std::vector<float>(block));
  std::vector<float*> pointers;
  for (auto& channel : buffer) pointers.push_back(channel.data());
  // A count of 0 ends the loop. The buffer is reused and its tail may hold old samples, so only
  // the first got samples of each channel are appended.
  while (std::int64_t got = reader.read(pointers, block)) {
    for (int ch = 0; ch < channel_count; ++ch)
      channels[ch].insert(channels[ch].end(), buffer[ch].begin(), buffer[ch].begin() + got);
  }
  return channels;
}

TEST_F(HostSoundFile, RoundTripKeepsRateChannelsLengthAndSamples) {
  // The file name picks the container, whatever its case, and the input's encoding is kept where
  // the container has it: float input becomes 24-bit PCM in FLAC, which has no float. The
  // tolerance is one step of the encoding, 1/32768 for 16 bits, and 0 for float, which must come
  // back exactly.
  const struct {
    const char* name;
    int input_encoding;
    int channel_count;
    double rate_hz;
    int expected_format;
    float tolerance;
  } cases[] = {
    {"mono.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0},
    {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
     1.0f / 32768},
#if defined(_WIN32)  // libsndfile for Windows is built without FLAC
    {"six.aiff", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 6, 96000, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0},
#else
    {"six.flac", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 6, 96000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
     1.0f / 8388608},
    {"three.aiff", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 3, 22050, SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
     1.0f / 8388608},
#endif
    {"upper.WAV", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
     1.0f / 32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto samples = tones(c.channel_count, 3001);
    {
      sound_file_writer writer(file(c.name), {c.rate_hz, c.channel_count, c.input_encoding});
      write_in_blocks(writer, samples, 512);
      writer.close();
    }
    sound_file_reader reader(file(c.name));
    EXPECT_EQ(reader.format().sample_rate_hz, c.rate_hz);
    EXPECT_EQ(reader.format().channel_count, c.channel_count);
    EXPECT_EQ(reader.format().sndfile_format, c.expected_format);
    EXPECT_EQ(reader.length_samples(), 3001);
    const auto back = read_in_blocks(reader, 700);
    ASSERT_EQ(back.size(), samples.size());
    for (int ch = 0; ch < c.channel_count; ++ch) {
      ASSERT_EQ(back[ch].size(), samples[ch].size());
      for (std::size_t i = 0; i < samples[ch].size(); ++i)
        ASSERT_NEAR(back[ch][i], samples[ch][i], c.tolerance) << "channel " << ch << " at " << i;
    }
  }
}

TEST_F(HostSoundFile, IntegerFilesClipRatherThanWrapBeyondFullScale) {
  {
    sound_file_writer writer(file("loud.wav"), {48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16});
    // If the values wrapped, 1.5 would become about 49152 - 65536 = -16384, read back as -0.5, and
    // -1.5 would come back as about +0.5.
    const float loud[] = {1.5f, -1.5f};
    const float* channel = loud;
    writer.write({&channel, 1}, 2);
    writer.close();
  }
  sound_file_reader reader(file("loud.wav"));
  const auto back = read_in_blocks(reader, 16);
  EXPECT_GT(back[0][0], 0.99f);
  EXPECT_LT(back[0][1], -0.99f);
}

TEST_F(HostSoundFile, UnreadableFilesNameThePathAndTheReason) {
  std::ofstream(file("text.wav")) << "not a sound file";
  const struct {
    fs::path path;
    const char* reason;
  } cases[] = {{file("missing.wav"), testing_support::missing_file_reason},
               {file("text.wav"), "cannot read"}};
  for (const auto& [path, reason] : cases) {
    try {
      sound_file_reader reader(path);
      ADD_FAILURE() << "read " << path;
    } catch (const host_error& error) {
      EXPECT_THAT(error.what(), HasSubstr(path.string()));
      EXPECT_THAT(error.what(), HasSubstr(reason));
    }
  }
}

TEST_F(HostSoundFile, OutputNamesOfNoSupportedTypeAreRefused) {
  const sound_format like{48000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT};
  for (const char* name : {"out.mp3", "out", "out.ogg"})
    EXPECT_THROW(output_format_for(file(name), like), host_error) << name;
  // The file type is accepted here; the writer's constructor fails because the folder does not
  // exist.
  EXPECT_THROW(sound_file_writer(directory_ / "no-such-dir" / "out.wav", like), host_error);
}

}  // namespace
}  // namespace hushwell::host
