#!/usr/bin/env bash
# Times `sf6 encode` / `sf6 decode` against opusenc / opusdec on the same
# minute of speech, in one run, and prints the ratios. Target: SF6 decoding
# at least as fast as Opus decoding.
set -euo pipefail
build=${1:-build}
sf6=$build/bin/sf6
command -v opusenc >/dev/null || { echo "sf6-vs-opus: opus-tools not installed"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

text="The North Wind and the Sun were disputing which was the stronger, when a traveler came along wrapped in a warm cloak."
for i in $(seq 14); do printf '%s ' "$text"; done > "$work/text.txt"
espeak-ng -f "$work/text.txt" -w "$work/raw.wav"
sox -V1 "$work/raw.wav" "$work/minute.wav" trim 0 60

best() {  # best of three wall-clock times in ms
  local best=999999999
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N); "$@" >/dev/null 2>&1; end=$(date +%s%N)
    local ms=$(( (end - start) / 1000000 ))
    (( ms < best )) && best=$ms
  done
  echo "$best"
}

sf6_enc=$(best "$sf6" encode "$work/minute.wav" "$work/m.sf6")
sf6_dec=$(best "$sf6" decode "$work/m.sf6" "$work/m-sf6.wav")
opus_enc=$(best opusenc --quiet --bitrate 16 "$work/minute.wav" "$work/m.opus")
opus_dec=$(best opusdec --quiet "$work/m.opus" "$work/m-opus.wav")
printf 'one minute of 22,050 Hz speech (best of 3, ms)\n'
printf '  sf6 encode  %6d   opusenc %6d   ratio %.2f\n' "$sf6_enc" "$opus_enc" "$(echo "$sf6_enc / $opus_enc" | bc -l)"
printf '  sf6 decode  %6d   opusdec %6d   ratio %.2f\n' "$sf6_dec" "$opus_dec" "$(echo "$sf6_dec / $opus_dec" | bc -l)"
printf '  sizes: sf6 %d bytes, opus %d bytes\n' "$(stat -c %s "$work/m.sf6")" "$(stat -c %s "$work/m.opus")"
