#!/usr/bin/env bash
# The first log-in into a user list that an earlier version wrote (every
# password entry in the old scrambled form, bench/history-inputs), as it
# grows: 10, 100 and 1,000 users (1x, 10x, 100x), in the real program on the
# demo course with the log-in on, under Xvfb with the stall probe
# (--stall-log). The learner chooses the first user, types his password and
# presses «Войти»; the program lets him in and hashes every old entry
# (Argon2id, about 80 ms each here).
# Figures:
# - the longest stall of the main loop from the press (the probe's
#   "command ButtonLogIn" line) to 3 s after the course's first page is
#   shown (floor 50 ms), but for the main window's creation, which comes
#   before it is shown (the dialog gone: nothing on the screen waits);
# - press -> first page: the probe's clock at the press, the page's wall
#   clock at its first page (no floor: what the learner waits for);
# - how many entries are hashed in the file once the program has ended;
# - at the largest size, SIGTERM sent 4 s after the loop's start (the press
#   comes at about 1.5 s, so the upgrade is under way): the time until the
#   program has ended (floor 1,000 ms).
# SIZES (default "10 100 1000"); a run is cut after LIMIT seconds (default 300).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
program=$(cd "$(dirname "$build/bin/quorvane")" && pwd)/quorvane
sizes=${SIZES:-10 100 1000}
limit=${LIMIT:-300}
# shellcheck source=session.bash
source "$here/session.bash"
session_start
cp -r "$build/demo-course" "$work/course"
sed -i 's|<var name="RegKey"|<var name="UseLogIn" value="True"/>\n    <var name="RegKey"|' "$work/course/quorvane.xml"
grep -q 'name="UseLogIn" value="True"' "$work/course/quorvane.xml" || { echo "login-upgrade: no RegKey option"; exit 1; }

# The first start makes the course's state folder (a user must log in).
cat > "$work/first.drive" <<'DRIVE'
wait-window login shown
click login ButtonNewUser
type login EditNewUserName first
type login EditNewPassWord p
type login EditConfirmParol p
click login ButtonRegister
select login CBUserName first
type login EditPassWord p
click login ButtonLogIn
wait-window login closed 20000
wait-load content
quit
DRIVE
cat > "$work/login.drive" <<DRIVE
wait-window login shown
wait 1000
select login CBUserName user0001
type login EditPassWord pw0001
click login ButtonLogIn
wait-window login closed $((limit * 1000))
wait-load content
wait-for content document.getElementById('welcome') !== null
print content 'phase in ' + (performance.timeOrigin + performance.now())
wait 3000
quit
DRIVE

mark() {  # mark VALUE FLOOR
  awk -v v="$1" -v f="$2" 'BEGIN { if (v + 0 > f + 0) printf "   MISSED" }'
}

prepare() {  # prepare NAME SIZE: the state folder, then the old list in it
  session_home "$1"
  session_run first "$work/first.drive" "$work/course"
  session_wait first
  "$here/history-inputs" users "$2" "$(session_state_folder)/Users.dat"
}

for size in $sizes; do
  prepare "u$size" "$size"
  run=u$size
  session_run "$run" "$work/login.drive" "$work/course"
  waited=0
  while kill -0 "$session_runner" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
    [ $waited -gt $((limit * 10)) ] && { kill "$(cat "$work/$run.pid")" 2>/dev/null || true; echo cut > "$work/$run.cut"; }
  done
  wait "$session_runner" 2>/dev/null || [ -e "$work/$run.cut" ] || { tail -20 "$work/$run.err"; echo "the drive $run failed"; exit 1; }
  hashed=$(grep -c '^\$argon2' "$(session_state_folder)/Users.dat" || true)
  if [ -e "$work/$run.cut" ]; then
    printf "%5d users: cut after %d s; longest stall %s ms; %d of %d entries hashed\n" "$size" "$limit" \
      "$(awk '$1 == "stall" && $3 > max { max = $3 } END { printf "%.0f", max }' "$work/$run.stalls")" "$hashed" "$size"
    continue
  fi
  read -r press inside made making < <(awk 'FNR == NR { if ($1 == "begin") base = $4
      if ($1 == "command" && $4 == "ButtonLogIn") press = $2
      if ($1 == "command" && $4 == "main_window") { made = $2; making = $3 }
      next }
    $1 == "phase" && $2 == "in" { inside = $3 - base }
    END { printf "%.0f %.0f %.1f %.1f\n", press, inside, made, making }' "$work/$run.stalls" "$work/$run.out")
  # The main window's creation comes before it is shown (the dialog is
  # gone by then): nothing on the screen waits for it.
  longest=$(awk -v from="$press" -v to="$inside" -v made="$made" -v making="$making" '
    $1 == "stall" && $2 >= from && $2 < to + 3000 && !($2 >= made && $2 < made + making) && $3 > max { max = $3 }
    END { printf "%.1f", max }' "$work/$run.stalls")
  printf "%5d users: longest stall %7.1f ms (floor 50)%s; press -> first page %6.0f ms (the main window made in %.0f ms of it); %d of %d entries hashed at the end\n" \
    "$size" "$longest" "$(mark "$longest" 50)" "$((inside - press))" "$making" "$hashed" "$size"
done

# SIGTERM while the largest list is upgraded.
largest=${sizes##* }
prepare kill "$largest"
session_run kill "$work/login.drive" "$work/course"
for _ in $(seq 300); do grep -q '^loop' "$work/kill.stalls" 2>/dev/null && break; sleep 0.1; done
sleep 4
sent=$(date +%s%3N)
kill -TERM "$(cat "$work/kill.pid")"
while kill -0 "$(cat "$work/kill.pid")" 2>/dev/null; do
  sleep 0.01
  [ $(($(date +%s%3N) - sent)) -gt 120000 ] && { kill -KILL "$(cat "$work/kill.pid")"; break; }
done
ended=$(($(date +%s%3N) - sent))
wait "$session_runner" 2>/dev/null || true
hashed=$(grep -c '^\$argon2' "$(session_state_folder)/Users.dat" || true)
printf "SIGTERM 4 s after the start, %s users: ended after %d ms (floor 1000)%s; %d entries hashed and kept\n" \
  "$largest" "$ended" "$(mark "$ended" 1000)" "$hashed"
