#!/usr/bin/env bash
# Start to the first painted page, and the memory of the program's own
# process, in the real program on the demo course under Xvfb, beside its
# floor: a minimal GTK 4 + WebKitGTK program (bench/minimal_webview.cpp) that
# shows the same first page in one web view with the same renderer choice.
# The clock starts just before the program is executed (the shell's clock,
# read by the process that then becomes the program) and stops at the first
# page's first contentful paint (the page's own clock: performance.timeOrigin
# + the paint entry's startTime, whole milliseconds). The program shows
# three panes: its first painted page is the earliest of their pages' paints
# (the top file's included, which asks for the first screen when it has
# loaded); the content pane's page, which the minimal program shows, is
# printed beside. Both clocks are the
# system's wall clock. The memory is the process's VmRSS one second after
# that paint (the web process is not counted). The two programs take turns
# on one X server; the first round warms the caches a user's second start
# finds (fonts, shaders, the compiled content filter) and is shown apart.
# Target: the program's median <= 1.1 x the minimal program's median.
# ROUNDS (default 12).
set -euo pipefail
build=${1:-build}
rounds=${ROUNDS:-12}
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build/demo-course" "$work/course"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
page="$work/course/Text/Начало.htm"
# The top file hands its pane on at once (its onload asks for the first
# screen): its paint, if it had one, is kept in window.name, which outlives
# the page in its pane.
sed -i 's|<script>|<script>new PerformanceObserver(function (l) { window.name = "paint " + (performance.timeOrigin + l.getEntries()[0].startTime); }).observe({type: "paint", buffered: true});|' \
  "$work/course/Top/qrv_top.htm"
fcp="(performance.getEntriesByType('paint').length ? performance.timeOrigin + performance.getEntriesByType('paint')[0].startTime : 1e15)"
cat > "$work/start.drive" <<DRIVE
wait-for content performance.getEntriesByType('paint').length > 0 20000
wait-for top performance.getEntriesByType('paint').length > 0 20000
wait-for structure performance.getEntriesByType('paint').length > 0 20000
print top 'top ' + (window.name.indexOf('paint ') === 0 ? window.name.substring(6) : 1e15) + ' ' + $fcp
print structure 'structure ' + $fcp
print content 'content ' + $fcp
wait 1500
quit
DRIVE

cat > "$work/rounds" <<'ROUNDS'
#!/usr/bin/env bash
# One start: "name ms kB" for the program given after its name.
set -u
work=$1 rounds=$2; shift 2
one() {
  local name=$1; shift
  rm -f "$work/out" "$work/pid"
  sh -c 'echo $$ > "$0/pid"; date +%s%3N > "$0/t0"; exec "$@"' "$work" "$@" >"$work/out" 2>"$work/err" &
  local runner=$! waited=0
  while ! grep -q '^paint \|^content ' "$work/out" 2>/dev/null; do
    sleep 0.02; waited=$((waited + 1))
    if ! kill -0 "$runner" 2>/dev/null || [ $waited -gt 1500 ]; then
      echo "$name: no paint"; tail -5 "$work/err"; kill "$runner" 2>/dev/null; return 1
    fi
  done
  sleep 1
  local rss
  rss=$(awk '/^VmRSS/ { print $2 }' /proc/"$(cat "$work/pid")"/status)
  wait "$runner" || { echo "$name: failed"; tail -5 "$work/err"; return 1; }
  # The first painted page: the earliest paint of any page in any pane.
  awk -v name="$name" -v t0="$(cat "$work/t0")" -v rss="$rss" '
    function seen(t) { if (t < 1e14 && (!first || t < first)) first = t }
    /^paint / { seen($2); content = $2 } /^top / { seen($2); seen($3) } /^structure / { seen($2) }
    /^content / { seen($2); content = $2 }
    END { printf "%s %.0f %s %.0f\n", name, first - t0, rss, content - t0 }' "$work/out"
}
for round in $(seq "$rounds"); do
  one program "$PROGRAM" --drive "$work/start.drive" "$work/course" || exit 1
  one minimal "$MINIMAL" "$PAGE" 1500 || exit 1
done
ROUNDS
chmod +x "$work/rounds"
PROGRAM=$build/bin/quorvane MINIMAL=$build/bench/minimal_webview PAGE=$page \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$work/rounds" "$work" "$rounds" > "$work/results" ||
  { cat "$work/results"; exit 1; }

# Median, lowest and highest of one column over the warm starts of one program.
column() {
  awk -v name="$1" -v c="$2" '$1 == name { n++; if (n > 1) print $c }' "$work/results" | sort -n |
    awk '{ v[NR] = $1 } END { printf "%s %s %s %d\n", v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}
read -r pm plo phi n < <(column program 2)
read -r mm mlo mhi _ < <(column minimal 2)
read -r pkb _ _ _ < <(column program 3)
read -r pcm pclo pchi _ < <(column program 4)
read -r mkb _ _ _ < <(column minimal 3)
first_p=$(awk '$1 == "program" { print $2; exit }' "$work/results")
first_m=$(awk '$1 == "minimal" { print $2; exit }' "$work/results")
awk -v pm="$pm" -v plo="$plo" -v phi="$phi" -v mm="$mm" -v mlo="$mlo" -v mhi="$mhi" -v n="$n" \
    -v fp="$first_p" -v fm="$first_m" -v pkb="$pkb" -v mkb="$mkb" -v pcm="$pcm" -v pclo="$pclo" -v pchi="$pchi" 'BEGIN {
  printf "start to first painted page   program median %5d ms (%d ... %d)   minimal GTK+WebKit median %5d ms (%d ... %d)   ratio %.2f (floor 1.10)   (%d starts each; cold first starts %d / %d ms)%s\n",
         pm, plo, phi, mm, mlo, mhi, pm / mm, n, fp, fm, pm / mm <= 1.1 ? "" : "   MISSED"
  printf "  ... to the content pane'"'"'s first page  program median %5d ms (%d ... %d): the top page asks for it when it has loaded\n", pcm, pclo, pchi
  printf "UI memory after the first page         program %.0f MB   minimal %.0f MB (median VmRSS)\n", pkb / 1024, mkb / 1024 }'
