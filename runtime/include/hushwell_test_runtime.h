/* The test runtime's controls: C exports beside the seven NvAFX_* functions that only tests
 * call. The test runtime's effect is the identity, optionally delayed, with switches that
 * make any one function fail. */
#ifndef HUSHWELL_TEST_RUNTIME_H
#define HUSHWELL_TEST_RUNTIME_H

#include "nvafx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Behaviour of effects created afterwards (existing effects keep theirs), as "key=value"
 * pairs separated by ';', e.g. "frame=480;channels=1;delay=0;fail=load;run_fail_at=3".
 * Null or "" restores the defaults: frame 480, channels 1, delay 0, nothing fails.
 *   frame=N            answer for "num_samples_per_frame"
 *   channels=N         answer for "num_channels"
 *   delay=N            identity delay in samples, the answer for "latency_samples"
 *   mute=1             output silence instead of the (delayed) input
 *   no_latency_key=1   refuse "latency_samples" as NVIDIA's runtime does
 *   fail=WHAT          create|set_u32|set_string|load|frame|channels|latency|destroy answers
 *                      non-zero (several: "fail=load,destroy"); destroy still frees the effect
 *   run_fail_at=N      the N-th NvAFX_Run call of each effect (from 1) fails without output
 *   run_fail_count=K   ... and so do the K-1 calls after it (default 1); then it recovers
 * Also resets the Run call counter and the last model path. A malformed string aborts the
 * process with a message, so that a typo in a test cannot pass unnoticed.
 * Until the first call, each NvAFX_CreateEffect reads the same settings from the environment
 * variable HUSHWELL_TEST_RUNTIME (for tests that run the plugin in another process). */
NVAFX_EXPORT void hushwell_test_runtime_configure(const char* settings);

/* Effects created and not yet destroyed. */
NVAFX_EXPORT int hushwell_test_runtime_live_effects(void);

/* The last "denoiser_model_path" set on any effect; "" when none since the last configure.
 * The text stays valid until the calling thread asks again. */
NVAFX_EXPORT const char* hushwell_test_runtime_last_model_path(void);

/* NvAFX_Run calls on any effect since the last configure, failed ones included. */
NVAFX_EXPORT unsigned hushwell_test_runtime_run_calls(void);

#ifdef __cplusplus
}
#endif

#endif
