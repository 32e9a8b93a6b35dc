#!/usr/bin/env bash
# Records through a PipeWire filter chain that runs the LV2 mono plugin, headless: a private
# PipeWire (dummy driver, no devices) and WirePlumber on a private D-Bus, the chain's input a
# sink that pw-cat plays the noisy clip into, its output a source that pw-cat records, as
# programs record from the denoised microphone. Passes when the recording holds the voice and
# the clip's noise-only opening came out at least 10 dB quieter. Skips (exit 77) when PipeWire
# or WirePlumber cannot start here.
# Usage: pipewire_chain_test.sh LV2_DIR PLUGIN_URI NOISY_48K_MONO_WAV
set -euo pipefail
[[ -n ${HUSHWELL_TRACE:-} ]] && set -x
lv2_dir=$1 uri=$2 clip=$3

skip() { echo "SKIP: $*"; exit 77; }
for program in pipewire wireplumber pw-cat pw-cli dbus-run-session sox; do
  command -v "$program" >/dev/null || skip "$program is not installed"
done

if [[ ${HUSHWELL_IN_DBUS_SESSION:-} != 1 ]]; then
  export HUSHWELL_IN_DBUS_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/run"
# Everything private: the user's PipeWire, its configuration and WirePlumber's saved state stay
# untouched.
export XDG_RUNTIME_DIR=$work/run PIPEWIRE_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config \
  XDG_STATE_HOME=$work/state LV2_PATH=$lv2_dir
unset PIPEWIRE_REMOTE

cat >"$work/pipewire.conf" <<CONF
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 48000
    default.clock.quantum = 256
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
    { name = libpipewire-module-filter-chain
        args = {
            node.description = "Hushwell test chain"
            filter.graph = {
                nodes = [ { type = lv2 name = hushwell plugin = "$uri" control = { reduction = -61 } } ]
            }
            capture.props = {
                node.name      = "hushwell_test_input"
                media.class    = Audio/Sink
                audio.position = [ MONO ]
            }
            playback.props = {
                node.name      = "hushwell_test_microphone"
                media.class    = Audio/Source
                audio.position = [ MONO ]
            }
        }
    }
]
context.objects = [
    { factory = metadata args = { metadata.name = default } }
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Dummy-Driver priority.driver = 20000 }
    }
]
CONF

pipewire -c "$work/pipewire.conf" >"$work/pipewire.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -S $work/run/pipewire-0 ]] && break; sleep 0.1; done
[[ -S $work/run/pipewire-0 ]] || skip "PipeWire did not start: $(tail -3 "$work/pipewire.log")"
wireplumber >"$work/wireplumber.log" 2>&1 &
pids+=($!)
node_ready() { # (not grep -q in a pipe: pipefail would count pw-cli's broken pipe)
  local nodes
  nodes=$(timeout 5 pw-cli list-objects Node 2>/dev/null || true)
  [[ $nodes == *"node.name = \"$1\""* ]]
}
for _ in $(seq 50); do node_ready hushwell_test_microphone && break; sleep 0.1; done
node_ready hushwell_test_microphone || { cat "$work/pipewire.log" >&2; echo "FAIL: the filter chain did not load the plugin" >&2; exit 1; }
sleep 1  # WirePlumber's first pass over the graph
kill -0 "${pids[1]}" 2>/dev/null || skip "WirePlumber did not start: $(tail -3 "$work/wireplumber.log")"

pw-cat --record --target hushwell_test_microphone --rate 48000 --channels 1 --format f32 \
  "$work/recorded.wav" >"$work/recorder.log" 2>&1 &
recorder=$!
pids+=($recorder)
# The recorder linked before the clip starts, so that the recording holds its opening.
for _ in $(seq 100); do
  links=$(timeout 5 pw-cli list-objects Link 2>/dev/null || true)
  [[ $links == *Link* ]] && break
  sleep 0.1
done
[[ $links == *Link* ]] || { echo "FAIL: WirePlumber did not link the recorder" >&2; exit 1; }
timeout 60 pw-cat --playback --target hushwell_test_input "$clip" >"$work/player.log" 2>&1 ||
  { cat "$work/player.log" >&2; echo "FAIL: playing into the chain failed" >&2; exit 1; }
sleep 0.5  # the chain's latency and PipeWire's own
kill -INT "$recorder"
wait "$recorder" || true

# The recording from the clip's first sound on (the chain plays exact zeros before it).
sox "$work/recorded.wav" "$work/from-start.wav" silence 1 1 0.0001%
rms_db() { sox "$1" -n trim "$2" "$3" stats 2>&1 | awk '/RMS lev dB/ { print $4 }'; }
noise_in=$(rms_db "$clip" 0.25 1.0)
noise_out=$(rms_db "$work/from-start.wav" 0.25 1.0)
voice_out=$(rms_db "$work/from-start.wav" 2 6)
echo "noise-only stretch: ${noise_in} dB in, ${noise_out} dB recorded; voice ${voice_out} dB recorded"
awk -v i="$noise_in" -v o="$noise_out" -v v="$voice_out" \
  'BEGIN { exit !(i - o >= 10 && v > -40) }' || { echo "FAIL: not denoised" >&2; exit 1; }
echo "PASS"
