#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the demo need, and
# makes Debian's source packages reachable (the Windows cross-build compiles its libraries from
# them). The one place that lists packages. Idempotent; quick when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  juce-modules-source-data            # the VST 3 SDK subset (interfaces, base, helpers)
  libsamplerate0-dev                  # the benchmarks' baseline rate converter
  libspeexdsp-dev                     # the CPU runtime's denoiser, the benchmarks' baseline resampler
  libkissfft-dev                      # the neural denoiser's FFT
  libsndfile1-dev                     # the command-line host's sound files
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  espeak-ng sox                       # test and demo voice clips, spectrograms
  g++-mingw-w64-x86-64-posix          # the Windows x64 cross-build
  dpkg-dev                            # apt-get source: the sources the builds compile (resampler, Windows libraries)
  wine64                              # runs the Windows tests
  locales                             # a locale whose Windows code page is UTF-8, for wine
  nsis                                # makensis: the Windows installer
  clang-format
  lv2-dev sordi                       # the LV2 plugin's headers; lv2_validate (on sord_validate)
  liblilv-dev lilv-utils              # the LV2 tests' host library, and lv2apply
  pipewire-bin wireplumber dbus-daemon  # the LV2 plugin in a PipeWire filter chain, headless
  clang libclang-rt-14-dev            # the libFuzzer targets (libFuzzer and the sanitizer runtimes)
)

# A deb-src twin of every Debian entry of this release, derived from the machine's own deb
# entries (one-line and deb822 forms); other vendors' entries are left alone.
source_entries=/etc/apt/sources.list.d/hushwell-deb-src.sources
has_source_entries() {
  grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list \
    /etc/apt/sources.list.d/ --include='*.list' --include='*.sources' --include=sources.list
}
write_source_entries() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [[ -n $codename ]] || return 0
  {
    # One-line entries: "deb [options] URI SUITE COMPONENTS...".
    if [[ -f /etc/apt/sources.list ]]; then
      awk -v release="$codename" '
        $1 == "deb" {
          n = 2; if ($2 ~ /^\[/) { while ($n !~ /\]$/) n++; n++ }
          if ($(n + 1) == release || index($(n + 1), release "-") == 1) {
            printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $n, $(n + 1)
            for (i = n + 2; i <= NF; i++) printf " %s", $i
            printf "\n\n"
          }
        }' /etc/apt/sources.list
    fi
    # deb822 stanzas whose suites are all of this release.
    for file in /etc/apt/sources.list.d/*.sources; do
      [[ -f $file && $file != "$source_entries" ]] || continue
      awk -v release="$codename" '
        function flush() {
          if (stanza != "" && types ~ /(^| )deb( |$)/ && suites_ok) {
            gsub(/\nTypes:[^\n]*/, "\nTypes: deb-src", stanza); printf "%s\n\n", substr(stanza, 2)
          }
          stanza = ""; types = ""; suites_ok = 0
        }
        /^[[:space:]]*$/ { flush(); next }
        /^#/ { next }
        {
          stanza = stanza "\n" $0
          if ($1 == "Types:") { types = $0; sub(/^Types:[[:space:]]*/, "", types) }
          if ($1 == "Suites:") {
            suites_ok = NF > 1
            for (i = 2; i <= NF; i++) if ($i != release && index($i, release "-") != 1) suites_ok = 0
          }
        }
        END { flush() }' "$file"
    done
  } >"$source_entries.new"
  if [[ -s $source_entries.new ]]; then
    mv "$source_entries.new" "$source_entries"
  else
    rm -f "$source_entries.new"
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
need_sources=0
has_source_entries || need_sources=1
if ((${#missing[@]} == 0 && need_sources == 0)); then
  exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: missing packages: ${missing[*]:-none}; deb-src entries: $((1 - need_sources)) (run as root to set them up)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ((need_sources)); then
  echo "install-deps: adding deb-src entries ($source_entries)"
  write_source_entries
fi
apt-get update -qq
if ((${#missing[@]} > 0)); then
  echo "install-deps: installing ${missing[*]}"
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
