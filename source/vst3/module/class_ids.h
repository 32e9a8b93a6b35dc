#pragma once
// The two classes' IDs: "OrvP"/"OrvC", "NvDe", "nois", "eVoc" as four 32-bit words.
// FUID lays the bytes out in the COM-compatible order on Windows, word by word elsewhere.

#include "pluginterfaces/base/funknown.h"

namespace hushwell {

inline const Steinberg::FUID processor_class_id(0x4F727650, 0x4E764465, 0x6E6F6973, 0x65566F63);
inline const Steinberg::FUID controller_class_id(0x4F727643, 0x4E764465, 0x6E6F6973, 0x65566F63);

}  // namespace hushwell
