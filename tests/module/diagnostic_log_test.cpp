/*
 * Captures stderr around calls to log_message and compares the whole text, so a missing prefix, a
 * lost line feed or any extra output fails the test.
 */
#include "loading/diagnostic_log.h"

#include <gtest/gtest.h>

#include <string>

namespace hushwell {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

TEST(diagnostic_log, WritesPrefixFormattedMessageAndLineFeed) {
  CaptureStderr();
  log_message("Failed to load library, aborting.");
  log_message("%s %d", "channel", 2);
  EXPECT_EQ(GetCapturedStderr(),
            "[Murmex] Failed to load library, aborting.\n[Murmex] channel 2\n");
}

TEST(diagnostic_log, MessageLongerThanInitialBufferIsWrittenWhole) {
  // The message is 70004 characters long, and the closing " end" shows that the tail arrives, not
  // just the first part.
  const std::string message = std::string(70000, 'x') + " end";
  CaptureStderr();
  log_message("%s", message.c_str());
  EXPECT_EQ(GetCapturedStderr(), "[Murmex] " + message + "\n");
}

TEST(diagnostic_log, UnformattableMessageLeavesPrefixAlone) {
  // A wide character with no narrow form in the C locale makes vsnprintf fail.
  CaptureStderr();
  log_message("%ls", L"\u20AC");
  EXPECT_EQ(GetCapturedStderr(), "[Murmex] \n");
}

}  // namespace
}  // namespace hushwell
