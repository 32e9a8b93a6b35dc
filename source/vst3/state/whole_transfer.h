#pragma once
// One transfer of a whole byte block through a host's stream, judged only by the byte count
// that the stream reports, whatever result code its own call returns (as the SDK's IBStreamer,
// which the first release used, judges it).

#include <cstdint>

#include "pluginterfaces/base/ibstream.h"

namespace hushwell {

inline bool write_whole(Steinberg::IBStream& stream, const std::uint8_t* bytes,
                        Steinberg::int32 size) {
  Steinberg::int32 written = 0;
  stream.write(const_cast<std::uint8_t*>(bytes), size, &written);
  return written == size;
}

inline bool read_whole(Steinberg::IBStream& stream, std::uint8_t* bytes, Steinberg::int32 size) {
  Steinberg::int32 read = 0;
  stream.read(bytes, size, &read);
  return read == size;
}

}  // namespace hushwell
