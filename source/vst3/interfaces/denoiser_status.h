#pragma once
// An interface of Hushwell's own on its audio processor, beside the VST 3 ones: which runtime
// and model it runs, and why it only passes its input through when it does. Hosts that do not
// know it lose nothing; our host prints it. Texts are UTF-8, zero-terminated, cut to `size`
// bytes (kResultFalse when cut, kInvalidArgument for no buffer).

#include "pluginterfaces/base/funknown.h"

namespace hushwell {

// Interfaces have no virtual destructor by design: objects die through their own release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class IDenoiserStatus : public Steinberg::FUnknown {
 public:
  // Main thread. Empty until the processor has built its engines.
  virtual Steinberg::tresult PLUGIN_API getRuntimeFile(Steinberg::char8* text,
                                                       Steinberg::int32 size) = 0;
  virtual Steinberg::tresult PLUGIN_API getModelFile(Steinberg::char8* text,
                                                     Steinberg::int32 size) = 0;
  // Main thread. Empty while the processor denoises (or has no channel to denoise).
  virtual Steinberg::tresult PLUGIN_API getPassThroughReason(Steinberg::char8* text,
                                                             Steinberg::int32 size) = 0;
  static const Steinberg::FUID iid;
};
#pragma GCC diagnostic pop

DECLARE_CLASS_IID(IDenoiserStatus, 0x6A1F3C20, 0x7B5E4D19, 0x9C2E8F41, 0x3D7A6B55)

}  // namespace hushwell
