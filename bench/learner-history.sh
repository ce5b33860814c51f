#!/usr/bin/env bash
# What the learner's statistics file costs as it grows, in the real program
# on the demo course under Xvfb, with a real sound path (bench/session.bash)
# and the stall probe (--stall-log). One pass through the demo reads or
# writes about 10 entries of it; the file is generated (bench/history-inputs)
# at 10, 100, 1,000, 10,000 and 100,000 entries (1x, 10x, 100x, 1,000x,
# 10,000x the demo's), a tenth of them text-exercise records (1 ... 10,000),
# and each size is run beside the demo's own file as the program leaves it.
#
# Each run, as a learner does it: start; the pronunciation page (it reads
# its marks: #_setCurrentEx=) and KEPT recordings of "sheep" (each keeps
# its mark and its attempt: the file writer's jobs); the page's statistics
# window; the text exercise and its statistics window (#_initEx1new,
# #_getstatEx1); a choice page (#_initAudiEx1); the examination and its
# results page (#_loadResults, which sums every text-exercise record).
# Figures:
# - start-up: the longest stall from the main window shown to the first page
#   shown (floor 50 ms);
# - pages that read statistics: the longest of those page commands (probe
#   "command" lines: the command's own time on the main loop, nested waits
#   for the page included; floor 16 ms) and the longest stall while the
#   pages open (floor 50 ms);
# - results page: the clock starts in the page at location.href =
#   "#_loadResults" and stops when the page's FillResults is called
#   (floor 100 ms), and the longest stall meanwhile (floor 50 ms);
# - a kept attempt: the file writer's time for it, its statistics job and
#   its attempt job together (probe "writer" lines; floor 60 ms), median
#   over the kept attempts;
# - memory: the program's own VmRSS (the web process is not counted) at
#   rest after all that, against the demo's own file (floor +10 %);
# - at the largest size, SIGTERM sent 0.3 s after the results page is
#   asked for: the time until the program has ended (floor 1,000 ms).
# A figure over its floor is marked MISSED.
#
# SIZES (default "10 100 1000 10000 100000"), KEPT (default 5); a step the
# program has not finished after LIMIT seconds (default 300) is cut there.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
program=$(cd "$(dirname "$build/bin/quorvane")" && pwd)/quorvane
sizes=${SIZES:-10 100 1000 10000 100000}
kept=${KEPT:-5}
limit=${LIMIT:-300}
# shellcheck source=session.bash
source "$here/session.bash"
session_start
session_speak sheep
cp -r "$build/demo-course" "$work/course"
# The results page's clock.
sed -i 's|location.href = "#_loadResults";|window.qrvAsked = performance.now(); location.href = "#_loadResults";|;
        s|function FillResults(tasks, right, percent, elapsed, mark) {|&\n        window.qrvFilled = performance.now();|' \
  "$work/course/Text/results.xml"
grep -q qrvFilled "$work/course/Text/results.xml" || { echo "learner-history: the results page changed"; exit 1; }

# The kept recordings, as bench/record-cycles.sh makes them.
cycle="(async function(k){function pause(ms){return new Promise(function(r){setTimeout(r,ms);});}"
cycle+="async function until(f){for(var w=0;!f()&&w<10000;w+=10)await pause(10);}"
cycle+="var strip=document.getElementById('otsenka'),state=document.getElementById('ShowProgress');window.kept=0;"
cycle+="for(var i=0;i<k;++i){var before=strip.getAttribute('src');location.href='#_startrecord';"
cycle+="await until(function(){return state.textContent==='True';});await pause(1450);location.href='#_stoprecord';"
cycle+="await until(function(){return strip.getAttribute('src')!==before;});++window.kept;await pause(900);}})"
clock="(performance.timeOrigin + performance.now())"

write_drive() {  # write_drive FILE KILL: KILL 1 stops at the results page for SIGTERM
  {
    echo "wait-load top"
    echo "click top btnHome"
    echo "wait-for content document.getElementById('welcome') !== null"
    echo "wait-load content"
    echo "print content 'phase started ' + $clock"
    if [ "$2" = 0 ]; then
      echo "wait 500"
      echo "print content 'phase pages ' + $clock"
      echo "click structure menuPronunciation"
      echo "wait-for content document.getElementById('pronunciation') !== null 10000"
      echo "wait-for content (document.getElementById('modelImg').getAttribute('src')||'').indexOf('qrv_i1') > -1 10000"
      echo "click content w_sheep"
      echo "wait-for content document.getElementById('history').getAttribute('data-word') === 'sheep'"
      echo "print content 'phase kept ' + $clock"
      echo "eval content $cycle($kept); true"
      echo "wait-for content window.kept === $kept $((kept * 6000 + 10000))"
      echo "wait 500"
      echo "print content 'phase pages ' + $clock"
      echo "click content btnStatPhon"
      echo "wait-for popup document.getElementById('filled') !== null && document.getElementById('filled').textContent !== '' 10000"
      echo "click popup close"
      echo "click structure menuExercise"
      echo "wait-for content document.getElementById('exercise') !== null 10000"
      echo "wait-load content"
      echo "click content btnStat"
      echo "wait-for popup document.getElementById('wrong') !== null && document.getElementById('user').textContent !== '' 10000"
      echo "click structure menuChoice1"
      echo "wait-for content document.getElementById('choice1') !== null 10000"
      echo "wait-load content"
      echo "wait 300"
    fi
    echo "click structure menuExam"
    echo "wait-for content document.getElementById('btnResults') !== null 10000"
    echo "wait-load content"
    echo "wait 500"
    echo "print content 'phase results ' + $clock"
    echo "print content 'kill-point'"
    echo "click content btnResults"
    echo "wait-for content window.qrvFilled !== undefined $((limit * 1000))"
    echo "print content 'results ' + (window.qrvFilled - window.qrvAsked)"
    echo "print content 'phase rest ' + $clock"
    echo "wait 2500"
    echo "print content 'phase end ' + $clock"
    echo "quit"
  } > "$1"
}
write_drive "$work/visit.drive" 0
write_drive "$work/kill.drive" 1

# One run: prepare NAME [SIZE]: the state folder made by a first start, then
# the generated file in it (none for the demo's own).
prepare() {
  session_home "$1"
  printf 'wait-load content\nquit\n' > "$work/first.drive"
  session_run first "$work/first.drive" "$work/course"
  session_wait first
  [ -n "${2:-}" ] && "$here/history-inputs" stat "$2" "$(session_state_folder)/stat.ini"
  return 0
}

# visit NAME: the run, RSS read at rest; "cut" when a step outlived LIMIT.
visit() {
  session_run "$1" "$work/visit.drive" "$work/course"
  local waited=0
  while kill -0 "$session_runner" 2>/dev/null; do
    if grep -q '^phase rest' "$work/$1.out" && [ ! -s "$work/$1.rss" ]; then
      sleep 1.5
      rss "$work/$1.pid" > "$work/$1.rss"
    fi
    sleep 0.1
    waited=$((waited + 1))
    if [ $waited -gt $((limit * 10 + 600)) ]; then
      # A loop that does not answer does not take SIGTERM either.
      kill -KILL "$(cat "$work/$1.pid")" 2>/dev/null || true
      echo "cut" > "$work/$1.cut"
      break
    fi
  done
  wait "$session_runner" 2>/dev/null || [ -e "$work/$1.cut" ] || { tail -20 "$work/$1.err"; echo "the drive $1 failed"; exit 1; }
}

# phase RUN NAME: the probe's times (ms) where the phases NAME begin and end,
# one "from to" line each, from the page's wall clock.
phases() {
  awk -v want="$2" 'FNR == NR { if ($1 == "begin") base = $4; next }
    $1 == "phase" { if (open) { print from - base, $3 - base; open = 0 } if ($2 == want) { from = $3; open = 1 } }
    END { if (open) print from - base, 1e12 }' "$work/$1.stalls" "$work/$1.out"
}

# longest RUN KIND NAME [WHAT [EXCEPT]]: the longest probe line of KIND in the
# phases NAME (whose "what" matches WHAT and not EXCEPT), 0 when none.
longest() {
  phases "$1" "$3" > "$work/$1.$3.spans"
  awk -v kind="$2" -v what="${4:-.}" -v except="${5:-^$}" 'FNR == NR { from[++n] = $1; to[n] = $2; next }
    $1 == kind && $4 ~ what && $4 !~ except { for (i = 1; i <= n; i++) if ($2 >= from[i] && $2 < to[i] && $3 > max) { max = $3; name = $4 } }
    END { printf "%.1f %s\n", max, name ? name : "-" }' "$work/$1.$3.spans" "$work/$1.stalls"
}

# startup RUN: the longest stall from the main window shown (the end of its
# creation; nothing of the program is on the screen before) to the first page.
startup() {
  awk 'FNR == NR { if ($1 == "begin") base = $4; if ($1 == "command" && $4 == "main_window") shown = $2 + $3; next }
    $1 == "phase" && $2 == "started" { print shown, $3 - base }' "$work/$1.stalls" "$work/$1.out" > "$work/$1.started"
  awk 'FNR == NR { from = $1; until = $2; next } $1 == "stall" && $2 >= from && $2 < until && $3 > max { max = $3 }
    END { printf "%.1f\n", max }' "$work/$1.started" "$work/$1.stalls"
}

# kept RUN: the median of the writer's time per kept attempt (its
# statistics and attempt jobs), and the longest statistics job.
kept_attempts() {
  phases "$1" kept > "$work/$1.kept.spans"
  awk 'FNR == NR { from = $1; to = $2; next }
    $1 == "writer" && $2 >= from && $2 < to {
      if ($4 == "statistics") { stat[++s] = $3; if ($3 > longest) longest = $3 }
      if ($4 == "attempt") attempt[++a] = $3 }
    END { n = s < a ? s : a; for (i = 1; i <= n; i++) total[i] = stat[i] + attempt[i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (total[j] < total[i]) { t = total[i]; total[i] = total[j]; total[j] = t }
      printf "%.1f %.1f %d\n", n ? total[int((n + 1) / 2)] : 0, longest, n }' "$work/$1.kept.spans" "$work/$1.stalls"
}

mark() {  # mark VALUE FLOOR: "   MISSED" when VALUE is over FLOOR
  awk -v v="$1" -v f="$2" 'BEGIN { if (v + 0 > f + 0) printf "   MISSED" }'
}

# pages_line RUN: the pages that read statistics. The pronunciation page's
# first model request (#_sb=) is not one: it waits for the page, still
# loading, to give its pictures' sizes, at every size of the file; it is
# printed apart (bench/model-request.sh measures the model request).
pages_line() {
  local pages pagesby command commandby model
  read -r pages pagesby < <(longest "$1" stall pages . '^#_sb=$')
  read -r command commandby < <(longest "$1" command pages '^#_(setCurrentEx=|initEx1new|initAEx1|getstat)')
  read -r model _ < <(longest "$1" stall pages '^#_sb=$')
  printf "  pages reading statistics: longest command %6.1f ms (%s; floor 16)%s, longest stall %6.1f ms (%s; floor 50)%s\n" \
    "$command" "$commandby" "$(mark "$command" 16)" "$pages" "$pagesby" "$(mark "$pages" 50)"
  printf "    (apart: the first model request, #_sb=, stalled %.0f ms)\n" "$model"
}

report() {  # report RUN LABEL DEMO_RSS
  local run=$1 start pages command results stall kept rss
  if [ -e "$work/$run.cut" ]; then
    echo "$2: cut after ${limit} s in the phase \"$(awk '$1 == "phase" { p = $2 } END { print p }' "$work/$run.out")\", the loop not answering since $(awk '$1 != "end" { last = $2 } END { printf "%.0f", last / 1000 }' "$work/$run.stalls") s of the run"
    printf "  start-up longest stall %6.1f ms (floor 50)%s\n" "$(startup "$run")" "$(mark "$(startup "$run")" 50)"
    pages_line "$run"
    read -r kept statjob count < <(kept_attempts "$run")
    printf "  kept attempt: the writer's time %6.1f ms (floor 60)%s, of which the longest statistics job %.1f ms (%d attempts)\n" \
      "$kept" "$(mark "$kept" 60)" "$statjob" "$count"
    echo "  results page: no answer within ${limit} s   MISSED"
    return
  fi
  start=$(startup "$run")
  results=$(awk '$1 == "results" { printf "%.0f", $2 }' "$work/$run.out")
  read -r stall _ < <(longest "$run" stall results)
  read -r kept statjob count < <(kept_attempts "$run")
  rss=$(cat "$work/$run.rss")
  printf "%s\n" "$2"
  printf "  start-up longest stall %6.1f ms (floor 50)%s\n" "$start" "$(mark "$start" 50)"
  pages_line "$run"
  printf "  results page %6s ms (floor 100)%s, longest stall %6.1f ms (floor 50)%s\n" \
    "$results" "$(mark "$results" 100)" "$stall" "$(mark "$stall" 50)"
  printf "  kept attempt: the writer's time %6.1f ms (floor 60)%s, of which the longest statistics job %.1f ms (%d attempts)\n" \
    "$kept" "$(mark "$kept" 60)" "$statjob" "$count"
  if [ -n "${3:-}" ]; then
    awk -v r="$rss" -v d="$3" 'BEGIN { p = 100 * (r - d) / d
      printf "  memory at rest %.0f MB, the demo'"'"'s %.0f MB: %+.1f %% (floor +10 %%)%s\n", r / 1024, d / 1024, p, (p > 10 ? "   MISSED" : "") }'
  fi
}

prepare demo
visit demo
demo_rss=$(cat "$work/demo.rss")
report demo "the demo's own statistics ($(grep -c ' = ' "$(session_state_folder)/stat.ini") entries)" ""
for size in $sizes; do
  prepare "s$size" "$size"
  visit "s$size"
  report "s$size" "$size entries ($((size / 10)) text-exercise records)" "$demo_rss"
done

# SIGTERM while the results page of the largest file is worked out.
largest=${sizes##* }
prepare kill "$largest"
session_run kill "$work/kill.drive" "$work/course"
for _ in $(seq 600); do grep -q '^kill-point' "$work/kill.out" 2>/dev/null && break; sleep 0.1; done
sleep 0.3
sent=$(date +%s%3N)
kill -TERM "$(cat "$work/kill.pid")"
while kill -0 "$(cat "$work/kill.pid")" 2>/dev/null; do
  sleep 0.01
  [ $(($(date +%s%3N) - sent)) -gt 60000 ] && { kill -KILL "$(cat "$work/kill.pid")"; break; }
done
ended=$(($(date +%s%3N) - sent))
wait "$session_runner" 2>/dev/null || true
printf "SIGTERM during the results page of %s entries: ended after %d ms (floor 1000)%s\n" \
  "$largest" "$ended" "$(mark "$ended" 1000)"
