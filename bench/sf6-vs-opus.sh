#!/usr/bin/env bash
# Times `sf6 encode` / `sf6 decode` against opusenc / opusdec on the same
# minute of speech, in one run, at every preset of `sf6 encode --bitrate`, and
# prints the speed-ups. Targets: SF6 coding at least 5 times as fast as
# opusenc, decoding at least twice as fast as opusdec.
#
# The clock is the wall clock around each whole process, from its start to
# its exit: reading the WAV file and writing the coded one (coding), reading
# the coded file and writing a WAV file (decoding). Every command runs RUNS
# times (default 5); the fastest run counts and the slowest is shown beside
# it, because the machine may be shared.
set -euo pipefail
build=${1:-build}
runs=${RUNS:-5}
sf6=$build/bin/sf6
command -v opusenc >/dev/null || { echo "sf6-vs-opus: opus-tools not installed"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

text="The North Wind and the Sun were disputing which was the stronger, when a traveler came along wrapped in a warm cloak."
for i in $(seq 14); do printf '%s ' "$text"; done > "$work/text.txt"
espeak-ng -f "$work/text.txt" -w "$work/raw.wav"
sox -V1 "$work/raw.wav" "$work/minute.wav" trim 0 60

times() {  # fastest and slowest wall-clock time in ms of RUNS runs
  local best=999999999 worst=0
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N); "$@" >/dev/null 2>&1; end=$(date +%s%N)
    local ms=$(( (end - start) / 1000000 ))
    (( ms < best )) && best=$ms
    (( ms > worst )) && worst=$ms
  done
  echo "$best $worst"
}

read -r opus_enc opus_enc_worst < <(times opusenc --quiet --bitrate 16 "$work/minute.wav" "$work/m.opus")
read -r opus_dec opus_dec_worst < <(times opusdec --quiet "$work/m.opus" "$work/m-opus.wav")
printf 'one minute of 22,050 Hz speech, fastest (slowest) of %d runs in ms\n' "$runs"
printf '  opusenc 16 kbit/s %5d (%5d)   opusdec %5d (%5d)   opus %d bytes\n' \
  "$opus_enc" "$opus_enc_worst" "$opus_dec" "$opus_dec_worst" "$(stat -c %s "$work/m.opus")"
rates=$("$sf6" --help | awk '/^Presets of --bitrate/ {on = 1; next} on && /^  [0-9]/ {print $1}')
for rate in $rates; do
  read -r enc enc_worst < <(times "$sf6" encode "$work/minute.wav" "$work/m.sf6" --bitrate "$rate")
  read -r dec dec_worst < <(times "$sf6" decode "$work/m.sf6" "$work/m-sf6.wav")
  printf '  sf6 %2s kbit/s: encode %4d (%4d), %4.1f x as fast as opusenc; decode %4d (%4d), %4.1f x as fast as opusdec; %d bytes\n' \
    "$rate" "$enc" "$enc_worst" "$(echo "$opus_enc / $enc" | bc -l)" "$dec" "$dec_worst" \
    "$(echo "$opus_dec / $dec" | bc -l)" "$(stat -c %s "$work/m.sf6")"
done
