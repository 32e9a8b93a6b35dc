#pragma once
// The test runtime's behaviour for the effects that a fuzz run builds, chosen from the input:
// the identity effect with some frame size and own delay, and, where failures are wanted, a
// stretch of failing NvAFX_Run calls (1 to 1000 in a row) or a call of the set-up that fails,
// so that no engine gets built. Every choice keeps the rule that the output is the input
// delayed by the reported latency (the effect's delay is always reported).

#include <string>

#include "fuzz_input.h"

namespace hushwell::fuzz {

enum class runtime_failures { none, injected };

// The settings text for hushwell_test_runtime_configure.
std::string runtime_settings(fuzz_input& in, runtime_failures failures);

}  // namespace hushwell::fuzz
