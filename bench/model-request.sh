#!/usr/bin/env bash
# A model request in the real program under Xvfb: the page's "#_sb=" for a
# 1.5 s .sf6 word, from the navigation to the end of the command, by which
# the source is staged and decoded, the model cut and normalized, its
# playback started in a private PulseAudio daemon's null sink and its
# picture drawn and published into the page. Two words take turns, so every
# request stages and decodes a new source. Target: under 50 ms.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
daemon=""
cleanup() { [ -n "$daemon" ] && kill "$daemon" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
course=$work/course
cp -r "$build/demo-course" "$course"

# Two 1.5 s words: the demo's own, padded with silence, coded as .sf6.
"$build/bin/sbf" list "$course/words_ru.sbf" > "$work/manifest.tsv"
for word in ship sheep; do
  sox "$course/Wav/$word.wav" "$work/$word-long.wav" pad 0 2 trim 0 1.5
  "$build/bin/sf6" encode "$work/$word-long.wav" "$course/Wav/${word}_long.sf6" >/dev/null
  awk -F'\t' -v w="$word" 'BEGIN { OFS = "\t" } $1 == w { $1 = w "_long"; $2 = w "_long.sf6"; $4 = 1500; print }' \
    "$work/manifest.tsv" >> "$work/manifest.tsv.new"
done
grep -v '^#' "$work/manifest.tsv" >> "$work/manifest.tsv.new"
"$build/bin/sbf" build "$work/manifest.tsv.new" "$course/words_ru.sbf" >/dev/null

export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
export XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run/pulse
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/quorvane" && chmod 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit --log-target=file:"$work/pulse.log" \
  --load="module-native-protocol-unix" --load="module-null-sink sink_name=qrv_out rate=22050 channels=1" \
  >/dev/null 2>&1 &
daemon=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
printf '[Audio]\nSink = pulsesink device=qrv_out\n' > "$XDG_CONFIG_HOME/quorvane/settings.ini"

{
  echo "wait-load top"
  echo "click top btnHome"
  echo "wait-for content document.getElementById('welcome') !== null"
  echo "navigate top #_text=Произношение"
  echo "wait-for content document.getElementById('pronunciation') !== null"
  echo "wait 500"
  for i in $(seq 20); do
    echo "navigate content #_sb=ship_long"
    echo "wait 150"
    echo "navigate content #_sb=sheep_long"
    echo "wait 150"
  done
  echo "expect-log Test: ShowPhonModel>>MCISystem.Close"
  echo "quit"
} > "$work/model.drive"
export QUORVANE_COMMAND_TIMING=1
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/quorvane" --drive "$work/model.drive" "$course" 2>"$work/log" || {
  cat "$work/log"; exit 1; }
grep -q 'Error opening\|EMCIDeviceError' "$work/log" && { cat "$work/log"; echo "model-request: errors on the way"; exit 1; }
grep "command timing: .* #_sb=.*_long" "$work/log" | awk '{print $3}' | sort -n | awk '
  { v[NR] = $1 } END { if (NR == 0) { print "model request: no samples"; exit 1 }
    printf "model request (1.5 s .sf6)  median %6.2f ms   95%% %6.2f ms   (%d requests)\n", v[int((NR + 1) / 2)], v[int(NR * 0.95 + 0.5)], NR }'
