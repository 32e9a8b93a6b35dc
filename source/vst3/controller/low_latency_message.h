#pragma once
// The controller's "Low latency" for the processor, through the connection the host makes
// between the two: attribute "on" (0 or 1) of this message, sent before the controller asks
// for a restart, so that the processor knows the value whenever the host restarts.

namespace hushwell {

inline constexpr const char* low_latency_message_id = "HushwellLowLatency";
inline constexpr const char* low_latency_message_on = "on";

}  // namespace hushwell
