// The library's one export, lv2_descriptor: the mono and the stereo plugin. Their URIs come from
// the build (HUSHWELL_LV2_URI), which writes the same ones into hushwell.ttl.

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "plugin_instance.h"

namespace {

using hushwell::lv2::message_sink;
using hushwell::lv2::plugin_instance;

const void* feature(const LV2_Feature* const* features, const char* uri) {
  for (std::size_t i = 0; features != nullptr && features[i] != nullptr; ++i) {
    if (std::strcmp(features[i]->URI, uri) == 0) return features[i]->data;
  }
  return nullptr;
}

// The block length to prepare for: the host's nominal block (what it usually runs), else its
// largest, else our default. Longer run() calls go through in pieces of it, so the choice only
// sets the latency (twice the block where that covers the engines' framing, as in the VST 3
// plugin), never whether a block can be served.
std::uint32_t block_samples(const LV2_Feature* const* features) {
  const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
  const auto* options =
      static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
  if (map == nullptr || options == nullptr) return plugin_instance::default_block_samples;
  const LV2_URID int_type = map->map(map->handle, LV2_ATOM__Int);
  const LV2_URID nominal = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
  const LV2_URID largest = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  std::int32_t nominal_value = 0;
  std::int32_t largest_value = 0;
  for (const LV2_Options_Option* option = options; option->key != 0 || option->value != nullptr;
       ++option) {
    if (option->context != LV2_OPTIONS_INSTANCE || option->type != int_type ||
        option->size != sizeof(std::int32_t) || option->value == nullptr) {
      continue;
    }
    std::int32_t value = 0;
    std::memcpy(&value, option->value, sizeof value);
    if (option->key == nominal) nominal_value = value;
    if (option->key == largest) largest_value = value;
  }
  if (nominal_value > 0) return static_cast<std::uint32_t>(nominal_value);
  if (largest_value > 0) return static_cast<std::uint32_t>(largest_value);
  return plugin_instance::default_block_samples;
}

template <std::uint32_t channels>
LV2_Handle instantiate(const LV2_Descriptor*, double sample_rate, const char* bundle_path,
                       const LV2_Feature* const* features) {
  try {
    const message_sink messages(const_cast<void*>(feature(features, LV2_LOG__log)),
                                const_cast<void*>(feature(features, LV2_URID__map)));
    return new plugin_instance(channels, sample_rate,
                               std::filesystem::path(bundle_path != nullptr ? bundle_path : ""),
                               block_samples(features), messages);
  } catch (...) {  // out of memory: the host is told that there is no instance
    return nullptr;
  }
}

void connect_port(LV2_Handle instance, std::uint32_t port, void* data) {
  static_cast<plugin_instance*>(instance)->connect(port, data);
}

void activate(LV2_Handle instance) {
  static_cast<plugin_instance*>(instance)->activate();
}

void run(LV2_Handle instance, std::uint32_t count) {
  static_cast<plugin_instance*>(instance)->run(count);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle instance) {
  delete static_cast<plugin_instance*>(instance);
}

const void* extension_data(const char*) {
  return nullptr;
}

const LV2_Descriptor descriptors[] = {
    {HUSHWELL_LV2_URI "#mono", instantiate<1>, connect_port, activate, run, deactivate, cleanup,
     extension_data},
    {HUSHWELL_LV2_URI "#stereo", instantiate<2>, connect_port, activate, run, deactivate, cleanup,
     extension_data},
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  return index < std::size(descriptors) ? &descriptors[index] : nullptr;
}
