/*
 * Plays the LV2 host for a test: it loads a bundle through lilv, creates the plugin, streams the
 * input through it block by block and returns the output, the reported latency and the logged
 * lines. The features offered to the plugin are objects on run_plugin's stack, declared before the
 * instance so that they outlive it. The calls follow LV2's order: instantiate, connect ports,
 * activate, run, deactivate, free. A missing plugin or port, or a failed instantiation, ends in a
 * std::runtime_error.
 */
#include "lv2_host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

namespace hushwell::lv2::testing {
namespace {

struct uri_map {
  std::map<std::string, LV2_URID> ids;
  static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
    auto& ids = static_cast<uri_map*>(handle)->ids;
    // A known URI keeps its number, as emplace leaves it alone. New ones get 1, 2, 3 and so on,
    // because size() is read before the insertion; LV2 reserves 0 for no URID.
    return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
  }
};

struct message_log {
  std::vector<std::string> lines;
  static int vprintf(LV2_Log_Handle handle, LV2_URID, const char* format, va_list arguments) {
    // One pass measures and a second writes, and a va_list cannot be walked twice, hence the copy.
    // A text of 2 characters gets a buffer of 3 for the closing null and is then cut back to 2. A
    // negative length, meaning failure, is recorded as an empty line.
    std::va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, arguments);
    line.resize(static_cast<std::size_t>(std::max(length, 0)));
    static_cast<message_log*>(handle)->lines.push_back(line);
    return length;
  }
  static int printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int length = vprintf(handle, type, format, arguments);
    va_end(arguments);
    return length;
  }
};

template <typename T, void (*free_function)(T*)>
struct freeing {
  void operator()(T* p) const { free_function(p); }
};
using world_ptr = std::unique_ptr<LilvWorld, freeing<LilvWorld, lilv_world_free>>;
using node_ptr = std::unique_ptr<LilvNode, freeing<LilvNode, lilv_node_free>>;
using instance_ptr = std::unique_ptr<LilvInstance, freeing<LilvInstance, lilv_instance_free>>;

}  // namespace

// Expects one or two channels of equal length; crossed sharing needs two. When there is audio,
// run_lengths needs at least one positive entry, or the loop below could not advance.
run_result run_plugin(const std::filesystem::path& bundle, const run_settings& settings,
                      const channels& input) {
  world_ptr world(lilv_world_new());
  // lilv expects a bundle's URI to end in a slash. The load's outcome is not checked here, so a
  // wrong path shows up below as a plugin not found.
  const std::string folder = std::filesystem::absolute(bundle).string() + "/";
  node_ptr bundle_uri(lilv_new_file_uri(world.get(), nullptr, folder.c_str()));
  lilv_world_load_bundle(world.get(), bundle_uri.get());
  node_ptr plugin_uri(lilv_new_uri(world.get(), settings.plugin_uri.c_str()));
  const LilvPlugin* plugin =
      lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world.get()), plugin_uri.get());
  if (plugin == nullptr) throw std::runtime_error("no plugin " + settings.plugin_uri);

  uri_map ids;
  LV2_URID_Map map{&ids, uri_map::map};
  message_log log;
  LV2_Log_Log log_feature{&log, message_log::printf, message_log::vprintf};
  // LV2_ATOM__Int is a signed 32-bit value. The option holds only its address, so the variable
  // must outlive the instance.
  const std::int32_t block = static_cast<std::int32_t>(settings.nominal_block);
  const LV2_Options_Option options[] = {
      {LV2_OPTIONS_INSTANCE, 0, uri_map::map(&ids, LV2_BUF_SIZE__nominalBlockLength), sizeof block,
       uri_map::map(&ids, LV2_ATOM__Int), &block},
      {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  const LV2_Feature map_feature{LV2_URID__map, &map};
  const LV2_Feature log_entry{LV2_LOG__log, &log_feature};
  const LV2_Feature options_feature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
  const LV2_Feature* offered[] = {&map_feature, &log_entry, &options_feature, nullptr};
  const LV2_Feature* none[] = {nullptr};

  // With a nominal block of 0 the plugin is offered no features at all, so it has no way to reach
  // the log.
  instance_ptr instance(lilv_plugin_instantiate(plugin, settings.sample_rate,
                                                settings.nominal_block > 0 ? offered : none));
  if (!instance) throw std::runtime_error("cannot instantiate " + settings.plugin_uri);

  const auto index_of = [&](const char* symbol) {
    node_ptr name(lilv_new_string(world.get(), symbol));
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, name.get());
    if (port == nullptr) throw std::runtime_error(std::string("no port ") + symbol);
    return lilv_port_get_index(plugin, port);
  };
  float reduction = settings.reduction_db;
  float low_latency = settings.low_latency;
  float enabled = settings.enabled;
  // Starts negative, which marks a latency not yet reported. The ports keep the addresses of these
  // four locals, so they must stay in place while the plugin runs.
  float latency = -1.0f;
  lilv_instance_connect_port(instance.get(), index_of("reduction"), &reduction);
  lilv_instance_connect_port(instance.get(), index_of("low_latency"), &low_latency);
  lilv_instance_connect_port(instance.get(), index_of("enabled"), &enabled);
  lilv_instance_connect_port(instance.get(), index_of("latency"), &latency);

  const bool stereo = input.size() == 2;
  const std::vector<const char*> in_symbols =
      stereo ? std::vector<const char*>{"in_left", "in_right"} : std::vector<const char*>{"in"};
  const std::vector<const char*> out_symbols =
      stereo ? std::vector<const char*>{"out_left", "out_right"} : std::vector<const char*>{"out"};
  run_result result;
  const std::size_t length = input.empty() ? 0 : input[0].size();
  result.output.assign(input.size(), std::vector<float>(length));
  lilv_instance_activate(instance.get());
  std::size_t next_length = 0;
  for (std::size_t offset = 0; offset < length;) {
    // The lengths repeat in a cycle and the last is cut to fit: 64 and 100 over 200 samples give
    // runs of 64, 100 and 36.
    const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(
        settings.run_lengths[next_length++ % settings.run_lengths.size()], length - offset));
    // Each block's input in buffers of its own, which the plugin may overwrite when shared.
    channels pieces(input.size());
    for (std::size_t ch = 0; ch < input.size(); ++ch) {
      pieces[ch].assign(input[ch].begin() + static_cast<std::ptrdiff_t>(offset),
                        input[ch].begin() + static_cast<std::ptrdiff_t>(offset + count));
    }
    std::vector<float> crossed_right(count);
    for (std::size_t ch = 0; ch < input.size(); ++ch) {
      float* out = result.output[ch].data() + offset;
      if (settings.buffers == run_settings::sharing::in_place) out = pieces[ch].data();
      if (settings.buffers == run_settings::sharing::crossed) {
        // The left output lands on the right input, so a plugin that finished the left channel
        // before reading the right one would spoil its own input.
        out = ch == 0 ? pieces[1].data() : crossed_right.data();
      }
      // The buffers are new for each block, so the audio ports must be connected again before each
      // run.
      lilv_instance_connect_port(instance.get(), index_of(in_symbols[ch]), pieces[ch].data());
      lilv_instance_connect_port(instance.get(), index_of(out_symbols[ch]), out);
    }
    lilv_instance_run(instance.get(), count);
    if (settings.buffers == run_settings::sharing::in_place) {
      for (std::size_t ch = 0; ch < input.size(); ++ch) {
        std::copy(pieces[ch].begin(), pieces[ch].end(), result.output[ch].begin() + offset);
      }
    } else if (settings.buffers == run_settings::sharing::crossed) {
      std::copy(pieces[1].begin(), pieces[1].end(), result.output[0].begin() + offset);
      std::copy(crossed_right.begin(), crossed_right.end(), result.output[1].begin() + offset);
    }
    // Keeps the first latency that is not negative; later changes are not recorded.
    if (result.latency < 0.0f) result.latency = latency;
    offset += count;
  }
  lilv_instance_deactivate(instance.get());
  // Freed before the log is copied, so that lines written during cleanup are included.
  instance.reset();
  result.messages = log.lines;
  return result;
}

}  // namespace hushwell::lv2::testing
