#!/usr/bin/env bash
# A model request in the real program under Xvfb, as the page sees it: the
# clock starts in the page at `location.href = "#_sb=WORD"` for a 1.5 s
# .sf6 word and stops when the model picture's src names the new picture (a
# MutationObserver sees it). By then the source is staged and decoded, the
# model cut and normalized, its playback started in a private PulseAudio
# daemon's null sink (the sink prerolls on its own time: the clock does not
# wait for the first sound) and its picture drawn and saved. Two words take turns,
# so every request stages and decodes a new source. Page clocks tick in
# whole milliseconds. Targets: median <= 10 ms, 95th percentile <= 16 ms
# (one frame). WRAP: a command put before the program (perf record ...).
set -euo pipefail
build=${1:-build}
runs=${RUNS:-20}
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

export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run/pulse
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/quorvane" && chmod 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit --log-target=file:"$work/pulse.log" \
  --load="module-native-protocol-unix" --load="module-null-sink sink_name=qrv_out rate=22050 channels=1" \
  >/dev/null 2>&1 &
daemon=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
printf '[Audio]\nSink = pulsesink device=qrv_out\n' > "$XDG_CONFIG_HOME/quorvane/settings.ini"

js="window.samples=[];window.done=false;(async function(){var img=document.getElementById('modelImg');"
js+="function pause(ms){return new Promise(function(r){setTimeout(r,ms);});}"
js+="for(var i=0;i<$runs;++i){for(var w of ['ship_long','sheep_long']){samples.push(await new Promise(function(resolve){"
js+="var t0;var seen=new MutationObserver(function(){if((img.getAttribute('src')||'').indexOf('qrv_i1')<0)return;"
js+="seen.disconnect();resolve(performance.now()-t0);});seen.observe(img,{attributes:true,attributeFilter:['src']});"
js+="t0=performance.now();location.href='#_sb='+w;}));await pause(150);}}done=true;})();true"
{
  echo "wait-load top"
  echo "click top btnHome"
  echo "wait-for content document.getElementById('welcome') !== null"
  echo "navigate top #_text=Произношение"
  echo "wait-for content document.getElementById('pronunciation') !== null"
  echo "wait-load content"
  echo "wait 500"
  echo "eval content $js"
  echo "wait-for content done 120000"
  echo "print content 'sb ' + samples.join(' ')"
  echo "expect-log Test: ShowPhonModel>>MCISystem.Close"
  echo "quit"
} > "$work/model.drive"
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c 'exec $WRAP "$@"' quorvane "$build/bin/quorvane" \
  --drive "$work/model.drive" "$course" >"$work/out" 2>"$work/log" || { cat "$work/log"; exit 1; }
grep -q 'Error opening\|EMCIDeviceError' "$work/log" && { cat "$work/log"; echo "model-request: errors on the way"; exit 1; }
grep '^sb ' "$work/out" | tr ' ' '\n' | tail -n +2 | sort -n | awk '
  { v[NR] = $1 } END { if (NR == 0) { print "model request: no samples"; exit 1 }
    p95 = v[int(NR * 0.95 + 0.5) < 1 ? 1 : int(NR * 0.95 + 0.5)]
    printf "#_sb= (1.5 s .sf6 model)  median %6.2f ms (floor 10)   95%% %6.2f ms (floor 16)   max %6.2f ms   (%d requests)%s\n",
           v[int((NR + 1) / 2)], p95, v[NR], NR, (v[int((NR + 1) / 2)] <= 10 && p95 <= 16) ? "" : "   MISSED" }'
