#pragma once
// A host stream whose transfers follow a script: each read or write moves at most
// `bytes_per_call` bytes, reports how many it moved, and returns `result` whatever happened.
// It records the size of every request. Lives on the stack; reference counting is a no-op.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pluginterfaces/base/ibstream.h"

namespace vst3::testing {

// IBStream has no virtual destructor by design; this double is never deleted through it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class scripted_stream : public Steinberg::IBStream {
 public:
  struct script {
    Steinberg::int32 bytes_per_call;
    Steinberg::tresult result;
  };

  explicit scripted_stream(script s, std::vector<std::uint8_t> content = {})
      : script_(s), content_(std::move(content)) {}

  std::vector<Steinberg::int32> requested_bytes;  // one entry per read or write call
  std::vector<std::uint8_t> written;

  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                     Steinberg::int32* numBytesRead) override {
    requested_bytes.push_back(numBytes);
    const auto available = static_cast<Steinberg::int32>(content_.size() - read_position_);
    const auto moved = std::min({numBytes, script_.bytes_per_call, available});
    std::memcpy(buffer, content_.data() + read_position_, static_cast<std::size_t>(moved));
    read_position_ += static_cast<std::size_t>(moved);
    if (numBytesRead != nullptr) *numBytesRead = moved;
    return script_.result;
  }

  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                      Steinberg::int32* numBytesWritten) override {
    requested_bytes.push_back(numBytes);
    const auto moved = std::min(numBytes, script_.bytes_per_call);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    written.insert(written.end(), bytes, bytes + moved);
    if (numBytesWritten != nullptr) *numBytesWritten = moved;
    return script_.result;
  }

  Steinberg::tresult PLUGIN_API seek(Steinberg::int64, Steinberg::int32,
                                     Steinberg::int64*) override {
    return Steinberg::kNotImplemented;
  }
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64*) override {
    return Steinberg::kNotImplemented;
  }

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  script script_;
  std::vector<std::uint8_t> content_;
  std::size_t read_position_ = 0;
};
#pragma GCC diagnostic pop

}  // namespace vst3::testing
