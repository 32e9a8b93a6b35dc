// One build's function table, compiled beside resample.c with the same prefix
// (HUSHWELL_SPEEX_RESAMPLER_BUILD names the table).
#include "speex_resampler_builds.h"

#include <speex_resampler.h>

namespace hushwell::speex_resampler {

extern const functions HUSHWELL_SPEEX_RESAMPLER_BUILD;
const functions HUSHWELL_SPEEX_RESAMPLER_BUILD = {
    speex_resampler_init,          speex_resampler_destroy,
    speex_resampler_process_float, speex_resampler_get_input_latency,
    speex_resampler_skip_zeros,    speex_resampler_reset_mem,
    RESAMPLER_ERR_SUCCESS};

}  // namespace hushwell::speex_resampler
