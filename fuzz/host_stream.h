#pragma once
// A host's state stream as hosts really hand them over: bytes to read, a record of what was
// written, and two faults seen in the wild, transfers cut short (at most `transfer_limit_bytes`
// per call, 0 for no limit) and a failure code returned even for a transfer that went through.

#include <cstdint>
#include <span>
#include <vector>

#include "pluginterfaces/base/ibstream.h"

namespace hushwell::fuzz {

// (The SDK's interfaces have no virtual destructor by design.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class host_stream : public Steinberg::IBStream {
 public:
  host_stream(std::span<const std::uint8_t> content, std::int32_t transfer_limit_bytes,
              bool reports_failure)
      : bytes_(content.begin(), content.end()),
        transfer_limit_bytes_(transfer_limit_bytes),
        reports_failure_(reports_failure) {}
  virtual ~host_stream() = default;

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                     Steinberg::int32* numBytesRead) override;
  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                      Steinberg::int32* numBytesWritten) override;
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                     Steinberg::int64* result) override;
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

  // Lives on the fuzz target's stack: no reference counting, no other interface.
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  std::int64_t transfer_size(Steinberg::int32 requested_bytes) const;
  Steinberg::tresult answer() const {
    return reports_failure_ ? Steinberg::kResultFalse : Steinberg::kResultOk;
  }

  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
  std::int32_t transfer_limit_bytes_;
  bool reports_failure_;
};
#pragma GCC diagnostic pop

}  // namespace hushwell::fuzz
