/*
 * Turns the normalized 0 to 1 value that hosts store into a reduction step and back, so that the
 * text a host shows or accepts names a whole step.
 */
#include "vst3/controller/reduction_parameter.h"

#include "dsp/parameter_ids.h"
#include "dsp/reduction_steps.h"
#include "dsp/reduction_text.h"
#include "pluginterfaces/base/ustring.h"

namespace hushwell {

using namespace Steinberg;
using namespace Steinberg::Vst;

reduction_parameter::reduction_parameter(ParamID id) {
  info.id = id;
  UString(info.title, str16BufferSize(String128)).fromAscii(reduction_parameter_name);
  info.stepCount = reduction_step_count;
  info.defaultNormalizedValue = reduction_normalized_from_step(reduction_full_step);
  info.unitId = kRootUnitId;
  info.flags = ParameterInfo::kCanAutomate;
  // The default alone does not set the current value: without this line the parameter would not
  // start at full reduction.
  valueNormalized = info.defaultNormalizedValue;
}

void reduction_parameter::toString(ParamValue normalized, String128 string) const {
  // Rounding to a step first, with the function the processor also uses, keeps the shown text
  // equal to the step applied.
  const std::u16string text = reduction_text_from_step(reduction_step_from_normalized(normalized));
  UString(string, str16BufferSize(String128)).assign(reinterpret_cast<const TChar*>(text.c_str()));
}

bool reduction_parameter::fromString(const TChar* string, ParamValue& normalized) const {
  if (string == nullptr) return false;
  const auto step =
      reduction_step_from_text(std::u16string(reinterpret_cast<const char16_t*>(string)));
  // Text that names no step leaves the caller's value untouched.
  if (!step) return false;
  normalized = reduction_normalized_from_step(*step);
  return true;
}

}  // namespace hushwell
