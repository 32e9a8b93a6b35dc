#pragma once
// A host's state stream as hosts really hand them over: bytes to read, a record of what was
// written and of every transfer's requested size, and two faults seen in the wild, transfers
// cut short and a failure code returned even for a transfer that went through.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pluginterfaces/base/ibstream.h"

namespace hushwell::hosting {

// (The SDK's interfaces have no virtual destructor by design.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class host_stream : public Steinberg::IBStream {
 public:
  // Each read or write moves at most `bytes_per_call` bytes (0: none) and returns `result`
  // whatever happened.
  struct script {
    Steinberg::int32 bytes_per_call;
    Steinberg::tresult result;
  };

  // At most `transfer_limit_bytes` per call (0 for no limit); kResultFalse from every call
  // when `reports_failure`.
  host_stream(std::span<const std::uint8_t> content, std::int32_t transfer_limit_bytes,
              bool reports_failure)
      : bytes_(content.begin(), content.end()),
        transfer_limit_bytes_(transfer_limit_bytes > 0
                                  ? std::optional<std::int64_t>(transfer_limit_bytes)
                                  : std::nullopt),
        result_(reports_failure ? Steinberg::kResultFalse : Steinberg::kResultOk) {}
  explicit host_stream(script s, std::span<const std::uint8_t> content = {})
      : bytes_(content.begin(), content.end()),
        transfer_limit_bytes_(s.bytes_per_call),
        result_(s.result) {}
  virtual ~host_stream() = default;

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<Steinberg::int32> requested_bytes;  // one entry per read or write call

  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                     Steinberg::int32* numBytesRead) override;
  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                      Steinberg::int32* numBytesWritten) override;
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                     Steinberg::int64* result) override;
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

  // Lives on the caller's stack: no reference counting, no other interface.
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  std::int64_t transfer_size(Steinberg::int32 asked_bytes) const;

  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
  std::optional<std::int64_t> transfer_limit_bytes_;
  Steinberg::tresult result_;
};
#pragma GCC diagnostic pop

}  // namespace hushwell::hosting
