/*
 * Checks how the bypass flag is stored in a VST3 stream as a 16-bit big-endian number, and what
 * happens when the stream delivers too little. Memory streams hold real bytes and show the layout
 * and the position left behind. The scripted stream answers with a preset byte count and result,
 * and records the sizes it was asked for. A read returns a result and an optional flag, which
 * tells a short read (false) from a null stream (no value).
 */
#include "vst3/state/component_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host_stream.h"
#include "public.sdk/source/common/memorystream.h"

namespace hushwell::testing {
namespace {

using namespace Steinberg;
using bytes = std::vector<std::uint8_t>;
using scripted_stream = hushwell::hosting::host_stream;

// A stream holding `content`, read from its start.
struct stream_of {
  explicit stream_of(bytes content) : data(std::move(content)), stream(data.data(), data.size()) {}
  bytes data;
  // The stream works on data's buffer without owning it, so data must stay declared first: members
  // are built in that order and destroyed in reverse.
  MemoryStream stream;
};

bytes written_bytes(MemoryStream& stream) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(stream.getData());
  return bytes(data, data + stream.getSize());
}

int64 position(IBStream& stream) {
  // Starts at -1, so a tell that sets nothing cannot pass for a real position.
  int64 at = -1;
  stream.tell(&at);
  return at;
}

TEST(component_state, WritesTheFlagAsTwoBigEndianBytes) {
  const struct {
    bool bypass;
    bytes expected;
  } cases[] = {{true, {0x00, 0x01}}, {false, {0x00, 0x00}}};
  for (const auto& c : cases) {
    MemoryStream stream;
    EXPECT_EQ(write_component_state(&stream, c.bypass), kResultOk);
    EXPECT_EQ(written_bytes(stream), c.expected) << "bypass " << c.bypass;
    EXPECT_EQ(position(stream), 2);
  }
}

// The rows 01 00 and 80 00 have a zero low byte, so reading that byte alone would lose the flag.
// 80 00 is also negative as a signed 16-bit number, so a test for greater than zero would miss it.
TEST(component_state, EveryNonZeroValueRestoresAsBypassed) {
  const struct {
    bytes content;
    bool bypass;
  } cases[] = {{{0x00, 0x01}, true},
               {{0x01, 0x00}, true},
               {{0xFF, 0xFF}, true},
               {{0x80, 0x00}, true},
               {{0x00, 0x00}, false}};
  for (const auto& c : cases) {
    stream_of source(c.content);
    const auto read = read_component_state(&source.stream);
    EXPECT_EQ(read.result, kResultOk);
    EXPECT_EQ(read.bypass, c.bypass) << int(c.content[0]) << " " << int(c.content[1]);
  }
}

TEST(component_state, WrittenStateReadsBack) {
  for (const bool bypass : {true, false}) {
    MemoryStream stream;
    ASSERT_EQ(write_component_state(&stream, bypass), kResultOk);
    // Writing leaves the position after the flag; without the seek the read would find no bytes.
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(read_component_state(&stream).bypass, bypass);
  }
}

// Whatever follows the flag belongs to the next reader, so reading must not run ahead or go to the
// end.
TEST(component_state, ReadTakesTwoBytesAndLeavesTheRestUnread) {
  stream_of source({0x00, 0x01, 0xAB, 0xCD});
  EXPECT_EQ(read_component_state(&source.stream).result, kResultOk);
  EXPECT_EQ(position(source.stream), 2);

  std::uint8_t rest[2] = {};
  int32 rest_read = 0;
  source.stream.read(rest, 2, &rest_read);
  EXPECT_EQ(rest_read, 2);
  EXPECT_EQ(rest[0], 0xAB);
  EXPECT_EQ(rest[1], 0xCD);
}

TEST(component_state, ShortReadFailsAndReadsBypassFalse) {
  // The lone FF would count as bypassed if half a value were used.
  for (const bytes& content : {bytes{}, bytes{0xFF}}) {
    stream_of source(content);
    const auto read = read_component_state(&source.stream);
    EXPECT_EQ(read.result, kResultFalse) << content.size() << " bytes";
    EXPECT_EQ(read.bypass, false) << content.size() << " bytes";
  }
}

TEST(component_state, NullStreamFailsAndReadsNothing) {
  EXPECT_EQ(write_component_state(nullptr, true), kResultFalse);

  const auto read = read_component_state(nullptr);
  EXPECT_EQ(read.result, kResultFalse);
  // Unlike after a short read, the flag is absent rather than false, so a caller can keep its
  // current value.
  EXPECT_FALSE(read.bypass.has_value());
}

// The stream's own result code never counts: only the number of bytes it reports.
TEST(component_state, OneTransferJudgedByItsByteCountAlone) {
  const struct {
    scripted_stream::script script;
    tresult expected;
  } cases[] = {
      {{2, kResultOk}, kResultOk},         {{2, kInternalError}, kResultOk},
      {{2, kResultFalse}, kResultOk},      {{1, kResultOk}, kResultFalse},
      {{1, kInternalError}, kResultFalse}, {{0, kResultOk}, kResultFalse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.script.bytes_per_call << " bytes, stream result " << c.script.result);
    scripted_stream sink(c.script);
    EXPECT_EQ(write_component_state(&sink, true), c.expected);
    // One request for the full size, even when the script moves only one byte: a short transfer is
    // not retried.
    EXPECT_EQ(sink.requested_bytes, std::vector<int32>{component_state_size_bytes});

    // Both bytes are non-zero, so a full read gives true and the expected false of a short one
    // cannot come from the content.
    const std::vector<std::uint8_t> content = {0xFF, 0xFF};
    scripted_stream source(c.script, content);
    const auto read = read_component_state(&source);
    EXPECT_EQ(read.result, c.expected);
    EXPECT_EQ(read.bypass, c.expected == kResultOk);
    EXPECT_EQ(source.requested_bytes, std::vector<int32>{component_state_size_bytes});
  }
}

}  // namespace
}  // namespace hushwell::testing
