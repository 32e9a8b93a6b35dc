/*
 * Reads and writes share one byte vector and one position, so a read after a write continues
 * behind the written bytes. Both size their transfer through the same helper and return the preset
 * result even when bytes moved. Seek and tell ignore that result and answer by their own outcome.
 */
#include "host_stream.h"

#include <algorithm>
#include <cstring>

namespace hushwell::hosting {

using namespace Steinberg;

std::int64_t host_stream::transfer_size(int32 asked_bytes) const {
  // A negative request counts as zero. A limit that is present but 0 moves nothing, while an
  // absent one leaves the request whole.
  std::int64_t size = std::max<int32>(asked_bytes, 0);
  if (transfer_limit_bytes_) size = std::min(size, *transfer_limit_bytes_);
  return size;
}

tresult PLUGIN_API host_stream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  requested_bytes.push_back(numBytes);
  // A seek may have left the position beyond the end, hence the floor at 0. With 8 bytes, position
  // 6 and a limit of 3, a request for 6 gets min(3, 2) = 2.
  const std::int64_t available = std::max<std::int64_t>(std::int64_t(bytes_.size()) - position_, 0);
  const std::int64_t count = std::min(transfer_size(numBytes), available);
  if (count > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(count));
  position_ += count;
  if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(count);
  return result_;
}

tresult PLUGIN_API host_stream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  requested_bytes.push_back(numBytes);
  const std::int64_t count = transfer_size(numBytes);
  const auto* source = static_cast<const std::uint8_t*>(buffer);
  // Grows only when the write passes the end, so bytes behind an overwrite in the middle stay. A
  // gap left by a seek is filled with zeros.
  if (std::int64_t(bytes_.size()) < position_ + count) {
    bytes_.resize(static_cast<size_t>(position_ + count));
  }
  std::copy_n(source, count, bytes_.begin() + position_);
  position_ += count;
  if (numBytesWritten != nullptr) *numBytesWritten = static_cast<int32>(count);
  return result_;
}

tresult PLUGIN_API host_stream::seek(int64 pos, int32 mode, int64* result) {
  const int64 base = mode == kIBSeekCur ? position_ : mode == kIBSeekEnd ? int64(bytes_.size()) : 0;
  if (base + pos < 0) return kResultFalse;
  position_ = base + pos;
  if (result != nullptr) *result = position_;
  return kResultOk;
}

tresult PLUGIN_API host_stream::tell(int64* pos) {
  if (pos == nullptr) return kInvalidArgument;
  *pos = position_;
  return kResultOk;
}

}  // namespace hushwell::hosting
