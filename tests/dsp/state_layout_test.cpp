/*
 * Checks the saved state's byte layout in both directions without a stream. The first test
 * compares exact bytes and reads them back; the second feeds damaged, short and newer states to
 * the reader alone.
 */
#include "dsp/state_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace hushwell {
namespace {

using bytes = std::vector<std::uint8_t>;

TEST(state_layout, StatesAsBytesAndBack) {
  const struct {
    plugin_state state;
    bytes expected;
  } cases[] = {
      {{}, {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 61, 0}},
      {{true, {0, true}}, {0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0, 1}},
      {{false, {24, false}}, {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 24, 0}},
  };
  for (const auto& c : cases) {
    const bytes written = plugin_state_bytes(c.state);
    EXPECT_EQ(written, c.expected);
    EXPECT_EQ(written.size(), plugin_state_size_bytes);
    EXPECT_EQ(plugin_state_from_bytes(written.data(), written.size()), c.state);
  }
}

// Whatever the bytes, the flag counts when it is whole, and the settings are those saved or
// every default.
TEST(state_layout, AnyBytesReadAsTheFlagAndTheSettingsOrTheDefaults) {
  const saved_settings defaults;
  // Step 62 is one past Full (61) and voids the low latency byte beside it too: settings are taken
  // together or not at all. The later version declares five body bytes, of which the first two, 5
  // and 1, are used and the 9s skipped.
  const struct {
    const char* name;
    bytes content;
    plugin_state expected;
  } cases[] = {
      {"empty", {}, {}},
      {"one byte", {0x01}, {}},
      {"flag alone", {0x00, 0x01}, {true, defaults}},
      {"any non-zero flag", {0x80, 0x00}, {true, defaults}},
      {"extension cut short", {0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 5}, {true, defaults}},
      {"version 0", {0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 5, 1}, {false, defaults}},
      {"body too short", {0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 5, 1}, {false, defaults}},
      {"step beyond Full", {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 62, 0}, {false, defaults}},
      {"low latency not 0 or 1", {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 5, 2}, {false, defaults}},
      {"a later version's longer body",
       {0x00, 0x00, 0x00, 0x02, 0x00, 0x05, 5, 1, 9, 9, 9},
       {false, {5, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin_state_from_bytes(c.content.data(), c.content.size()), c.expected);
  }
  // The claimed length of 8 would fit a whole state, so the null pointer itself has to be checked
  // before the bytes are read.
  EXPECT_EQ(plugin_state_from_bytes(nullptr, 8), plugin_state{});
}

}  // namespace
}  // namespace hushwell
