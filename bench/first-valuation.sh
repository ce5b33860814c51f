#!/usr/bin/env bash
# The first valuation on a sound base as it grows: the demo's 19 words, then
# 190 and 1,900 (1x, 10x, 100x; copies of the demo's words under new names,
# bench/history-inputs), in the real program under Xvfb with a real sound
# path (bench/session.bash) and the stall probe (--stall-log). The cache of
# the model speaker's statistics is empty, as at a course's first use: they
# are measured from up to 150 of the base's words, then kept.
# Each run, as a learner does it: start, the pronunciation page, "sheep",
# one recording (as bench/record-cycles.sh makes it) valued and kept.
# Figures:
# - the longest stall of the main loop while the recording is stopped and
#   valued (the recording's timer, which holds the stop till the deadline,
#   or #_stoprecord itself; floor 50 ms), and apart the longest other stall
#   from the pronunciation page's first request to 1.5 s after the marks
#   are shown (the first model request's is the same at every size);
# - the measurement of the model's statistics, as the console says it
#   (words, milliseconds; no floor: it must keep no loop waiting).
# SIZES (default "19 190 1900").
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
program=$(cd "$(dirname "$build/bin/quorvane")" && pwd)/quorvane
sbf=$(cd "$(dirname "$build/bin/sbf")" && pwd)/sbf
sizes=${SIZES:-19 190 1900}
# shellcheck source=session.bash
source "$here/session.bash"
session_start
session_speak sheep
clock="(performance.timeOrigin + performance.now())"
cat > "$work/value.drive" <<DRIVE
wait-load top
click top btnHome
wait-for content document.getElementById('welcome') !== null
wait-load content
wait 500
print content 'phase page ' + $clock
click structure menuPronunciation
wait-for content document.getElementById('pronunciation') !== null 10000
wait-for content (document.getElementById('modelImg').getAttribute('src')||'').indexOf('qrv_i1') > -1 10000
click content w_sheep
wait-for content document.getElementById('history').getAttribute('data-word') === 'sheep'
wait 300
eval content window.before = document.getElementById('otsenka').getAttribute('src'); location.href = '#_startrecord'
wait-for content document.getElementById('ShowProgress').textContent === 'True'
wait 1450
eval content location.href = '#_stoprecord'
wait-for content document.getElementById('otsenka').getAttribute('src') !== window.before 10000
wait 1500
print content 'phase end ' + $clock
quit
DRIVE

mark() {  # mark VALUE FLOOR
  awk -v v="$1" -v f="$2" 'BEGIN { if (v + 0 > f + 0) printf "   MISSED" }'
}

for size in $sizes; do
  rm -rf "$work/course"
  cp -r "$build/demo-course" "$work/course"
  [ "$size" -gt 19 ] && "$here/history-inputs" base "$size" "$work/course" "$sbf"
  session_home "b$size"
  run=b$size
  session_run "$run" "$work/value.drive" "$work/course" --verbose
  session_wait "$run"
  read -r from to < <(awk 'FNR == NR { if ($1 == "begin") base = $4; next }
    $1 == "phase" && $2 == "page" { from = $3 - base } $1 == "phase" && $2 == "end" { to = $3 - base }
    END { print from, to }' "$work/$run.stalls" "$work/$run.out")
  # The stop and the valuation after it: the recording's timer (a held
  # stop) or the command itself.
  read -r valuing _ < <(awk -v from="$from" -v to="$to" '$1 == "stall" && $2 >= from && $2 < to &&
      $4 ~ /^(recording_timer|#_stoprecord|#_valuate)$/ && $3 > max { max = $3 } END { printf "%.1f\n", max }' "$work/$run.stalls")
  read -r other what < <(awk -v from="$from" -v to="$to" '$1 == "stall" && $2 >= from && $2 < to &&
      $4 !~ /^(recording_timer|#_stoprecord|#_valuate)$/ && $3 > max { max = $3; what = $4 }
      END { printf "%.1f %s\n", max, what ? what : "-" }' "$work/$run.stalls")
  measured=$(grep -o 'Voices>>the model voice measured from [0-9]* words: [0-9]* vowels, ceiling [0-9.]* Hz, [0-9]* ms' \
    "$work/$run.err" | head -1 | sed 's/.*measured from \([0-9]*\) words.*, \([0-9]*\) ms/\1 words in \2 ms/')
  printf "%5d words: the first valuation's longest stall %6.1f ms (floor 50)%s; the model's statistics measured from %s; the longest other stall %.0f ms (%s)\n" \
    "$(( $("$sbf" list "$work/course/words_ru.sbf" | grep -vc '^#') ))" "$valuing" "$(mark "$valuing" 50)" \
    "${measured:-? (no console line)}" "$other" "$what"
done
