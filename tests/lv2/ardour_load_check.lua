-- A check by hand that Ardour 7 loads both LV2 plugins (not a ctest test: Ardour is no build
-- dependency). Headless, on Ardour's dummy backend:
--   LV2_PATH=$PWD/build/lv2 ardour7-lua tests/lv2/ardour_load_check.lua /tmp/hushwell-ardour
-- Prints each plugin's name, ports and the latency that Ardour takes from the latency port,
-- rolls the transport for half a second, and saves the session in the folder given.
local folder = arg and arg[1] or "/tmp/hushwell-ardour"
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend)
AudioEngine:set_sample_rate(48000)
AudioEngine:start(false)
local s = create_session(folder, "hushwell-check", 48000)
assert(s, "no session")
for _, uri in ipairs({"https://orvane.example/plugins/hushwell#mono", "https://orvane.example/plugins/hushwell#stereo"}) do
  local p = ARDOUR.LuaAPI.new_plugin(s, uri, ARDOUR.PluginType.LV2, "")
  if p:isnil() then
    print("NOT LOADED " .. uri)
  else
    local tl = s:new_audio_track(1, 2, nil, 1, "t", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    local track = tl:front()
    assert(track:add_processor_by_index(p, 0, nil, true))
    local pi = p:to_insert()
    local plug = pi:plugin(0)
    print("loaded " .. plug:name() .. " (" .. plug:unique_id() .. "), parameters " .. plug:parameter_count() .. ", latency " .. tostring(pi:signal_latency()) .. " samples")
    for i = 0, plug:parameter_count() - 1 do
      local _, pd = plug:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
      print("  " .. i .. " " .. plug:parameter_label(i) .. " input " .. tostring(plug:parameter_is_input(i)))
    end
  end
end
-- roll the transport a little so the plugin runs
s:request_transport_speed(1.0, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(200000)
s:save_state("", false, false, false, false, false)
close_session()
AudioEngine:stop(false)
