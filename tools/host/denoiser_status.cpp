/*
 * Queries the processor's own status interface with one text call per field and returns owned
 * strings, or nullopt when the interface is absent.
 */
#include "host/denoiser_status.h"

#include <array>

#include "vst3/interfaces/denoiser_status.h"

namespace hushwell::host {

using namespace Steinberg;

namespace {

template <typename Getter>
std::string text_from(Getter getter) {
  std::array<char8, 32768> text{};
  // Only kInvalidArgument gives an empty string; after other results the zeroed array still ends
  // the text if nothing was written.
  if (getter(text.data(), static_cast<int32>(text.size())) == kInvalidArgument) return {};
  return text.data();
}

}  // namespace

std::optional<denoiser_status> read_denoiser_status(Vst::IAudioProcessor& processor) {
  FUnknownPtr<hushwell::IDenoiserStatus> status(&processor);
  if (!status) return std::nullopt;
  return denoiser_status{
      text_from([&](char8* text, int32 size) { return status->getRuntimeFile(text, size); }),
      text_from([&](char8* text, int32 size) { return status->getModelFile(text, size); }),
      text_from([&](char8* text, int32 size) { return status->getPassThroughReason(text, size); })};
}

}  // namespace hushwell::host
