# The benchmarks' session in the real program (sourced, not run): a work
# folder with fresh XDG folders, a private PulseAudio daemon whose sink
# "qrv_mic" is the program's microphone (through its monitor) and whose sink
# "qrv_out" it plays into, and the program started under Xvfb with the stall
# probe. Needs `program` (the program's absolute path) set by the caller.

session_cleanup() {
  for pid in "${session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] && echo "work folder kept: $work" || rm -rf "$work"
}

# session_start: the work folder, the sound daemon, the settings.
session_start() {
  work=$(mktemp -d)
  session_pids=()
  trap session_cleanup EXIT
  export XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run/pulse
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  pulseaudio --daemonize=no -n --enable-memfd=no --exit-idle-time=-1 --disallow-exit \
    --log-target=file:"$work/pulse.log" --load="module-native-protocol-unix" \
    --load="module-null-sink sink_name=qrv_mic rate=22050 channels=1" \
    --load="module-null-sink sink_name=qrv_out rate=22050 channels=1" >/dev/null 2>&1 &
  session_pids+=($!)
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { cat "$work/pulse.log"; echo "no PulseAudio daemon"; exit 1; }
}

# session_home NAME: fresh XDG folders under the work folder, with the
# settings that use the daemon's sinks.
session_home() {
  export XDG_CONFIG_HOME=$work/$1/config XDG_STATE_HOME=$work/$1/state XDG_CACHE_HOME=$work/$1/cache
  rm -rf "$work/$1"
  mkdir -p "$XDG_CONFIG_HOME/quorvane"
  printf '[Audio]\nSink = pulsesink device=qrv_out\nSource = pulsesrc device=qrv_mic.monitor\n' \
    > "$XDG_CONFIG_HOME/quorvane/settings.ini"
}

# session_speak WORD: the microphone says WORD over and over.
session_speak() {
  espeak-ng -v en+f3 -s 120 -w "$work/voice.wav" "$1"
  ( while :; do paplay --device=qrv_mic "$work/voice.wav"; sleep 0.2; done ) >/dev/null 2>&1 &
  session_pids+=($!)
}

# session_run NAME DRIVE COURSE [OPTION...]: runs the program on COURSE with
# the drive script (and the options); its output in $work/NAME.out, standard
# error in $work/NAME.err, the stall log in $work/NAME.stalls, its pid in
# $work/NAME.pid. Returns at once; session_wait NAME waits for the end (1
# when the drive failed).
session_run() {
  local name=$1 drive=$2 course=$3
  shift 3
  rm -f "$work/$name.pid" "$work/$name.out"
  xvfb-run -a -s "-screen 0 1280x1024x24" sh -c 'echo $$ > "$0"; exec "$@"' "$work/$name.pid" \
    "$program" "$@" --stall-log "$work/$name.stalls" --drive "$drive" "$course" >"$work/$name.out" 2>"$work/$name.err" &
  session_runner=$!
  for _ in $(seq 200); do [ -s "$work/$name.pid" ] && break; sleep 0.05; done
}
session_wait() {
  wait "$session_runner" || { tail -20 "$work/$1.err"; echo "the drive $1 failed"; return 1; }
}

# session_state_folder: the course's state folder (the one with a .course
# marker) of the current XDG folders.
session_state_folder() {
  dirname "$(find "$XDG_STATE_HOME" -name .course | head -1)"
}

# stalls FILE PATTERN: the longest stall whose "what" matches the awk
# regular expression PATTERN, and how many lasted 50 ms or more.
stalls() {
  awk -v what="$2" '$1 == "stall" && $4 ~ what { n++; if ($3 > max) max = $3; if ($3 >= 50) over++ }
    END { printf "%.0f %d\n", max, over }' "$1"
}

# rss PIDFILE: the process's VmRSS in kB.
rss() {
  awk '/^VmRSS/ { print $2 }' /proc/"$(cat "$1")"/status 2>/dev/null || echo 0
}
