#pragma once
// A whole sound file in memory, one vector per channel, for comparing host runs.

#include <filesystem>
#include <vector>

#include "host/sound_file.h"

namespace hushwell::host {

using channels = std::vector<std::vector<float>>;

inline channels read_all(const std::filesystem::path& path, sound_format* format = nullptr) {
  sound_file_reader reader(path);
  if (format) *format = reader.format();
  channels samples(reader.format().channel_count,
                   std::vector<float>(static_cast<std::size_t>(reader.length_samples())));
  std::vector<float*> pointers;
  for (auto& channel : samples) pointers.push_back(channel.data());
  reader.read(pointers, reader.length_samples());
  return samples;
}

}  // namespace hushwell::host
