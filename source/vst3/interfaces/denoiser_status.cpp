#include "denoiser_status.h"

namespace vst3::voicedenoiser {

DEF_CLASS_IID(IDenoiserStatus)

}  // namespace vst3::voicedenoiser
