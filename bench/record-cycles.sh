#!/usr/bin/env bash
# Record-and-value cycles on the demo's pronunciation page, in the real
# program under Xvfb with a real sound path: a private PulseAudio daemon whose
# sink "qrv_mic" is spoken into (espeak-ng's "sheep", over and over) and whose
# monitor is the program's microphone. Each cycle, as a learner does it: the
# page asks "#_startrecord", waits 1.45 s (past the recording's deadline of
# 1.3 s for a word under a second, so the stop is not held) and asks
# "#_stoprecord"; the program stops, normalises, valuates, keeps the mark and
# the attempt, draws the recording and its mark strip and plays it back.
#
# End of recording -> marks shown: the clock starts in the page where the
# recording really ends, when the program has stopped the microphone (the
# page's "ShowProgress" turns "False", which the program says before it
# normalises, values and draws; a MutationObserver sees it), and stops when
# the mark strip's src names the new strip picture (another one sees that),
# as in the other page benchmarks; printed below it, the same clock to that
# picture's load event, and apart, how long the stop asked at 1.45 s was
# held (the deadline counts 1.3 s from the source's first buffer, which
# comes a little after the start). Page clocks tick in whole milliseconds.
# Targets over the cycles: 95th percentile <= 50 ms, max <= 150 ms.
# UI memory: the program's own process (VmRSS; the web process is not
# counted), read after every batch of 10 cycles while the page rests; the
# first WARM cycles are left out. Target: every reading within +-5 % of the
# first one kept.
#
# CYCLES (default 220), WARM (default 20); WRAP: a command put before the
# program (strace, perf record ...).
set -euo pipefail
build=${1:-build}
cycles=${CYCLES:-220}
warm=${WARM:-20}
batch=10
program=$(cd "$(dirname "$build/bin/quorvane")" && pwd)/quorvane
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -r "$build/demo-course" "$work/course"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run/pulse
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/quorvane" && chmod 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=no -n --enable-memfd=no --exit-idle-time=-1 --disallow-exit \
  --log-target=file:"$work/pulse.log" --load="module-native-protocol-unix" \
  --load="module-null-sink sink_name=qrv_mic rate=22050 channels=1" \
  --load="module-null-sink sink_name=qrv_out rate=22050 channels=1" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { cat "$work/pulse.log"; echo "record-cycles: no PulseAudio daemon"; exit 1; }
printf '[Audio]\nSink = pulsesink device=qrv_out\nSource = pulsesrc device=qrv_mic.monitor\n' \
  > "$XDG_CONFIG_HOME/quorvane/settings.ini"
espeak-ng -v en+f3 -s 120 -w "$work/voice.wav" "sheep"
( while :; do paplay --device=qrv_mic "$work/voice.wav"; sleep 0.2; done ) >/dev/null 2>&1 &
pids+=($!)

js="window.cyc=window.cyc||{samples:[],loads:[],holds:[],n:0};cyc.busy=true;(async function(k){"
js+="function pause(ms){return new Promise(function(r){setTimeout(r,ms);});}"
js+="async function until(f){for(var w=0;!f()&&w<10000;w+=10)await pause(10);}"
js+="var strip=document.getElementById('otsenka'),state=document.getElementById('ShowProgress');"
js+="for(var i=0;i<k;++i){location.href='#_startrecord';await until(function(){return state.textContent==='True';});"
js+="await pause(1450);var t0,ended=null,shown=null,loaded=new Promise(function(resolve){strip.onload=function(){"
js+="if(shown!==null)resolve(performance.now()-ended);};});"
js+="var stopped=new MutationObserver(function(){if(state.textContent!=='False'||ended!==null)return;"
js+="ended=performance.now();stopped.disconnect();});"
js+="stopped.observe(state,{childList:true,characterData:true,subtree:true});"
js+="cyc.samples.push(await new Promise(function(resolve){"
js+="var seen=new MutationObserver(function(){if(!strip.getAttribute('src')||ended===null)return;seen.disconnect();"
js+="shown=performance.now()-ended;resolve(shown);});"
js+="seen.observe(strip,{attributes:true,attributeFilter:['src']});t0=performance.now();location.href='#_stoprecord';}));"
js+="cyc.holds.push(ended-t0);"
js+="cyc.loads.push(await Promise.race([loaded,pause(3000).then(function(){return 3000;})]));strip.onload=null;"
js+="++cyc.n;await pause(900);}cyc.busy=false;})"
{
  echo "wait-load top"
  echo "click top btnHome"
  echo "wait-for content document.getElementById('welcome') !== null"
  echo "click structure menuLesson1"
  echo "wait-for content document.getElementById('btnPronunciation') !== null"
  echo "click content btnPronunciation"
  echo "wait-for content document.getElementById('pronunciation') !== null"
  echo "wait-for content (document.getElementById('modelImg').getAttribute('src')||'').indexOf('qrv_i1') > -1"
  echo "click content w_sheep"
  echo "wait-for content document.getElementById('history').getAttribute('data-word') === 'sheep'"
  echo "wait 500"
  for ((done = 0; done < cycles; done += batch)); do
    echo "eval content $js($batch); true"
    echo "wait-for content !cyc.busy 120000"
    echo "print content 'batch $((done + batch)) ' + cyc.samples.join(' ')"
    echo "print content 'loads $((done + batch)) ' + cyc.loads.join(' ')"
    echo "print content 'holds $((done + batch)) ' + cyc.holds.join(' ')"
    echo "wait 400"
  done
  echo "expect-log Test: KeepAttempt>>sheep $((cycles < 20 ? cycles : 20))"
  echo "quit"
} > "$work/cycles.drive"

# The program's pid is its wrapper's: exec keeps it.
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c 'echo $$ > "$0/pid"; exec $WRAP "$@"' "$work" \
  "$program" --drive "$work/cycles.drive" "$work/course" >"$work/out" 2>"$work/log" &
runner=$!
for _ in $(seq 100); do [ -s "$work/pid" ] && break; sleep 0.05; done
pid=$(cat "$work/pid")
seen=0
while kill -0 "$runner" 2>/dev/null; do
  count=$(grep -c '^batch ' "$work/out" || true)
  if [ "$count" -gt "$seen" ]; then
    seen=$count
    echo "$(awk '/^VmRSS/ { print $2 }' /proc/"$pid"/status 2>/dev/null || echo 0) $((seen * batch))" >> "$work/rss"
  fi
  sleep 0.05
done
wait "$runner" || { tail -30 "$work/log"; echo "record-cycles: the drive failed"; exit 1; }
grep -q 'Error: KeepAttempt\|EMCIDeviceError\|Unable to write' "$work/log" && {
  grep 'Error: KeepAttempt\|EMCIDeviceError\|Unable to write' "$work/log" | head; echo "record-cycles: errors on the way"; exit 1; }

grep '^batch ' "$work/out" | tail -1 | tr ' ' '\n' | tail -n +3 > "$work/all.ms"
tail -n +$((warm + 1)) "$work/all.ms" | sort -n | awk -v first="$(head -1 "$work/all.ms")" '
  { v[NR] = $1 } END { if (NR == 0) { print "record cycles: no samples"; exit 1 }
    p95 = v[int(NR * 0.95 + 0.5) < 1 ? 1 : int(NR * 0.95 + 0.5)]
    printf "end of recording -> marks shown  median %6.1f ms   95%% %6.1f ms (floor 50)   max %6.1f ms (floor 150)   (%d cycles; the first one %s ms)%s\n",
           v[int((NR + 1) / 2)], p95, v[NR], NR, first, (p95 <= 50 && v[NR] <= 150) ? "" : "   MISSED" }'
grep '^loads ' "$work/out" | tail -1 | tr ' ' '\n' | tail -n +3 | tail -n +$((warm + 1)) | sort -n | awk '
  { v[NR] = $1 } END { if (NR == 0) exit
    p95 = v[int(NR * 0.95 + 0.5) < 1 ? 1 : int(NR * 0.95 + 0.5)]
    printf "  ... to the strip picture loaded  median %6.1f ms   95%% %6.1f ms   max %6.1f ms (no floor: the page has the picture to paint)\n",
           v[int((NR + 1) / 2)], p95, v[NR] }'
grep '^holds ' "$work/out" | tail -1 | tr ' ' '\n' | tail -n +3 | tail -n +$((warm + 1)) | sort -n | awk '
  { v[NR] = $1 } END { if (NR == 0) exit
    printf "  (the stop asked 1.45 s after the start was held for median %.0f ms, %.0f ... %.0f ms, till the deadline)\n",
           v[int((NR + 1) / 2)], v[1], v[NR] }'
awk -v warm="$warm" '$2 >= warm { if (!base) { base = $1; at = $2 } lo = (!lo || $1 < lo) ? $1 : lo; hi = $1 > hi ? $1 : hi; last = $1; n = $2 }
  END { if (!base) { print "UI memory: no readings"; exit 1 }
    dlo = 100 * (lo - base) / base; dhi = 100 * (hi - base) / base
    printf "UI memory (VmRSS) after cycle %d  %.0f MB; cycles %d-%d: %.0f ... %.0f MB (%+.1f %% ... %+.1f %%, floor +-5 %%), at the end %.0f MB%s\n",
           at, base / 1024, at, n, lo / 1024, hi / 1024, dlo, dhi, last / 1024, (dlo >= -5 && dhi <= 5) ? "" : "   MISSED" }' "$work/rss"
echo "UI memory readings (kB after N cycles): $(awk '{ printf "%s@%s ", $1, $2 }' "$work/rss")"
