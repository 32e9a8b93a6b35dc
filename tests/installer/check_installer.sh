#!/usr/bin/env bash
# The Windows installer under wine, in a wine prefix of its own (WORK/wineprefix), one step per
# ctest test:
#   install    silent install into a clean prefix: exactly the bundle's files (byte for byte),
#              the uninstaller and the licence appear, nothing else; the Add/Remove Programs
#              entry holds the version, the publisher and the uninstall commands
#   use        our host loads the installed bundle, reports one latency and lowers the noise
#              floor of a noisy voice clip with NVAFX_SDK_DIR unset, with it naming a runtime
#              that cannot build its effect, and under the ANSI code page 65001
#   in-use     while a program holds the installed module loaded (as a running host does),
#              silent install and uninstall fail with exit code 2 and change nothing
#   uninstall  silent uninstall removes every installed file and the entry, but keeps files
#              that others put in the bundle or the VST3 folder; after a second install over a
#              first, uninstalling leaves the prefix's files as they were before installing
#   usage: check_installer.sh STEP WORK INSTALLER HOST_EXE HOLD_EXE STAGED_BUNDLE VERSION
#          SOURCE_DIR WINE64
set -euo pipefail

step=$1 work=$2 installer=$3 host=$4 hold=$5 staged_bundle=$6 version=$7 source_dir=$8 wine64=$9
wineserver=$(dirname "$wine64")/wineserver
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset NVAFX_SDK_DIR

drive_c=$WINEPREFIX/drive_c
vst3_dir="$drive_c/Program Files/Common Files/VST3"
bundle="$vst3_dir/orvane-quellox.vst3"
vendor_dir="$drive_c/Program Files/Orvane"
app_dir="$vendor_dir/Hushwell"
bundle_windows='C:\Program Files\Common Files\VST3\orvane-quellox.vst3'
module_windows="$bundle_windows"'\Contents\x86_64-win\orvane-quellox.vst3'
app_windows='C:\Program Files\Orvane\Hushwell'
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hushwell'
before=$work/files-before-install.txt

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs a Windows program in the test's prefix; its output goes to WORK/last-run.log (never to
# ctest's pipe, which wine's services would otherwise keep open), its exit code to $status.
run() {
  status=0
  if [[ $1 == env ]]; then
    "$@" </dev/null >"$work/last-run.log" 2>&1 || status=$?
  else
    "$wine64" "$@" </dev/null >"$work/last-run.log" 2>&1 || status=$?
  fi
}
show_run() { sed 's/^/  | /' "$work/last-run.log" >&2; }
# Waits until every program in the prefix has ended (the uninstaller goes on in a copy of
# itself) and the registry is written out.
settle() { "$wineserver" -w; }
trap '"$wineserver" -k 2>/dev/null || true' EXIT

# Every file and folder of drive C:, but the temporary folders (the uninstaller leaves empty
# folders there, as on Windows, until the next start).
snapshot() {
  (cd "$drive_c" && find . \( -path './users/*/Temp' -o -path './windows/temp' \) -prune -o -print) |
    LC_ALL=C sort
}
# The snapshot's lines for a folder and everything in it, and for the folders above it.
paths_of() {
  local path=${1#"$drive_c"} parent
  parent=$path
  while [[ $parent == /*/* ]]; do
    parent=${parent%/*}
    echo ".$parent"
  done
  (cd "$drive_c" && find ".$path")
}
expect_snapshot() { # description, expected lines on stdin
  local expected=$work/expected.txt actual=$work/actual.txt
  LC_ALL=C sort -u >"$expected"
  snapshot >"$actual"
  if ! diff -u "$expected" "$actual" >"$work/snapshot.diff"; then
    cat "$work/snapshot.diff" >&2
    fail "$1 (- expected, + found)"
  fi
}
registry_entry() { # prints the entry's values, empty when it is missing
  run reg query "$key"
  if ((status == 0)); then tr -d '\r' <"$work/last-run.log"; fi
}
expect_value() { # entry text, name, type, value
  grep -qxF "    $2    $3    $4" <<<"$1" || fail "the entry lacks $2 = $4; it holds:
$1"
}
expect_installed() { # the bundle, byte for byte as staged, and the entry
  (cd "$staged_bundle" && find . -type f | LC_ALL=C sort) >"$work/staged-files.txt"
  (cd "$bundle" && find . -type f | LC_ALL=C sort) >"$work/installed-files.txt"
  diff -u "$work/staged-files.txt" "$work/installed-files.txt" >&2 ||
    fail "the installed bundle's files differ from the release's"
  while read -r file; do
    cmp -s "$staged_bundle/$file" "$bundle/$file" || fail "installed $file differs from the release's"
  done <"$work/staged-files.txt"
  local entry
  entry=$(registry_entry)
  [[ -n $entry ]] || fail "no Add/Remove Programs entry $key"
  expect_value "$entry" DisplayName REG_SZ "Hushwell (VST 3 plugin)"
  expect_value "$entry" DisplayVersion REG_SZ "$version"
  expect_value "$entry" Publisher REG_SZ Orvane
  expect_value "$entry" InstallLocation REG_SZ "$bundle_windows"
  expect_value "$entry" UninstallString REG_SZ "\"$app_windows\\uninstall.exe\""
  expect_value "$entry" QuietUninstallString REG_SZ "\"$app_windows\\uninstall.exe\" /S"
}
install() {
  run "$installer" /S
  ((status == 0)) || {
    show_run
    fail "the silent install exited with $status"
  }
}
uninstall() {
  [[ -f $app_dir/uninstall.exe ]] || fail "no uninstaller in $app_dir"
  run "$app_dir/uninstall.exe" /S
  ((status == 0)) || {
    show_run
    fail "the silent uninstall exited with $status"
  }
  settle
  [[ -z $(registry_entry) ]] || fail "the uninstaller left the entry $key"
}
# The folders and files an install adds (the shared folders, too, may have been there).
installed_paths() {
  echo "./Program Files/Common Files/VST3"
  (cd "$staged_bundle" && find . | sed 's|^\.|./Program Files/Common Files/VST3/orvane-quellox.vst3|')
  printf '%s\n' "./Program Files/Orvane" "./Program Files/Orvane/Hushwell" \
    "./Program Files/Orvane/Hushwell/LICENSE.txt" "./Program Files/Orvane/Hushwell/uninstall.exe"
}

case $step in
install)
  [[ $(basename "$installer") == "hushwell-$version-windows-x64-setup.exe" ]] ||
    fail "the installer's name $(basename "$installer") does not carry the version $version"
  # A prefix from an earlier run is used again only when it is clean, as a passing run leaves it.
  if [[ -e $vst3_dir || -e $vendor_dir || ! -f $WINEPREFIX/system.reg ]] ||
    grep -qF 'Uninstall\\Hushwell]' "$WINEPREFIX/system.reg"; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$work"
    run wineboot --init
    ((status == 0)) || {
      show_run
      fail "wine could not make the prefix $WINEPREFIX"
    }
  fi
  settle
  snapshot >"$before"
  install
  expect_installed
  { cat "$before"; installed_paths; } | expect_snapshot "a silent install added other files than the bundle's, the uninstaller's and the licence"
  ;;

use)
  [[ -d $bundle ]] || fail "nothing installed at $bundle"
  # A short clip: 1.5 s of noise alone, then the voice begins.
  bash "$source_dir/scripts/make-noisy-clip.sh" "$work/noisy-full.wav" 48000 1 >/dev/null
  sox "$work/noisy-full.wav" "$work/noisy.wav" trim 0 3
  # NVIDIA's runtime where it cannot build its effect: here a runtime without its model.
  no_model="$drive_c/runtime-without-model"
  mkdir -p "$no_model"
  cp "$bundle/Contents/Resources/cpu-runtime/NVAudioEffects.dll" "$no_model/"
  # The noise floor, after the denoiser has had 0.75 s to learn the noise.
  rms_db() { sox "$1" -n trim 0.75 0.7 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'; }
  noisy_db=$(rms_db "$work/noisy.wav")
  latencies=()
  # Each setting in its own environment; the code page comes from a locale without a legacy one.
  for setup in unset failing-runtime utf8-code-page; do
    case $setup in
    unset) settings=() ;;
    failing-runtime) settings=("NVAFX_SDK_DIR=C:\\runtime-without-model") ;;
    utf8-code-page) settings=("LC_ALL=hi_IN.UTF-8" "LOCPATH=$HUSHWELL_LOCALE_DIR") ;;
    esac
    run env "${settings[@]}" "$wine64" "$host" info "$bundle_windows"
    if ((status != 0)); then
      show_run
      fail "$setup: the host could not load the installed bundle (exit $status)"
    fi
    grep -qF 'audio class: "Hushwell"' "$work/last-run.log" || {
      show_run
      fail "$setup: the host's info lacks the audio class"
    }
    grep -qF "version:        $version" "$work/last-run.log" || {
      show_run
      fail "$setup: the installed module is not version $version"
    }
    grep -qF "cpu-runtime\NVAudioEffects.dll" "$work/last-run.log" || {
      show_run
      fail "$setup: the plugin does not run the bundled CPU runtime"
    }
    latencies+=("$(awk '/^  latency:/ { print $2 }' "$work/last-run.log")")
    rm -f "$work/denoised.wav"
    run env "${settings[@]}" "$wine64" "$host" process "$bundle_windows" "$work/noisy.wav" \
      "$work/denoised.wav"
    if ((status != 0)); then
      show_run
      fail "$setup: the host could not denoise through the installed bundle (exit $status)"
    fi
    denoised_db=$(rms_db "$work/denoised.wav")
    echo "$setup: noise floor $noisy_db dB before, $denoised_db dB after, latency ${latencies[-1]}"
    awk -v a="$noisy_db" -v b="$denoised_db" 'BEGIN { exit !(b == "-inf" || a - b >= 10) }' ||
      fail "$setup: the noise floor fell from $noisy_db dB only to $denoised_db dB"
  done
  rm -rf "$no_model"
  [[ ${latencies[0]} == "${latencies[1]}" && ${latencies[0]} == "${latencies[2]}" ]] ||
    fail "the latency differs between the setups: ${latencies[*]}"
  ;;

in-use)
  [[ -d $bundle ]] || fail "nothing installed at $bundle"
  # Marks an installed file as an older release would differ: a failed install must not touch it.
  model=$bundle/Contents/Resources/cpu-runtime/models/denoiser_48k.wpkg
  printf 'an older model' >"$model"
  snapshot >"$work/files-in-use.txt"
  installer_windows="Z:${installer//\//\\}"
  run "$hold" "$module_windows" "\"$installer_windows\" /S"
  if ((status != 2)); then
    show_run
    fail "a silent install while the module is loaded exited with $status, not 2"
  fi
  [[ $(cat "$model") == 'an older model' ]] || fail "the failed install still wrote the model"
  # In place (_?=), so that the exit code is the uninstaller's own.
  run "$hold" "$module_windows" "\"$app_windows\\uninstall.exe\" /S _?=$app_windows"
  if ((status != 2)); then
    show_run
    fail "a silent uninstall while the module is loaded exited with $status, not 2"
  fi
  expect_snapshot "a failed install or uninstall changed the installed files" <"$work/files-in-use.txt"
  [[ -n $(registry_entry) ]] || fail "a failed uninstall removed the entry"
  install
  expect_installed
  ;;

uninstall)
  # Another plugin in the VST3 folder, and a file of the user's in the bundle: both stay, and the
  # folders that hold them.
  others=("$vst3_dir/other.vst3/Contents/x86_64-win/other.vst3"
    "$bundle/Contents/Resources/cpu-runtime/models/my-own-model.wpkg")
  for file in "${others[@]}"; do
    mkdir -p "$(dirname "$file")"
    echo "not Hushwell's" >"$file"
  done
  uninstall
  { cat "$before"; for file in "${others[@]}"; do paths_of "$file"; done; } |
    expect_snapshot "the uninstaller did not remove exactly what it installed"

  rm -rf "$vst3_dir/other.vst3" "$bundle"
  grep -qxF "./Program Files/Common Files/VST3" "$before" || rmdir "$vst3_dir"
  install
  install # over the first, as an update would
  expect_installed
  uninstall
  expect_snapshot "after installing twice, uninstalling left other files than before the install" <"$before"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
settle
echo "$step: passed"
