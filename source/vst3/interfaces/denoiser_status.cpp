#include "denoiser_status.h"

namespace hushwell {

DEF_CLASS_IID(IDenoiserStatus)

}  // namespace hushwell
