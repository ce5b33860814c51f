#!/usr/bin/env bash
# The time of three page commands as a page sees it, in the real program
# under Xvfb. Each clock starts in the page at `location.href = COMMAND` and
# stops when the command's effect is seen in a page:
#   "#_clicknew=" (check a block of ten fields): stops when the program's
#       SetLampa() call arrives, after ten SetFieldState() calls that colour
#       the fields (every check does the work: no limit on tries);
#   "#_sb="  (model sound request): stops when the program has rewritten the
#       src of the page's animation element (a MutationObserver sees it);
#   "#_text=" (loads one of the demo's pages): from the top pane's navigation
#       to the new content page's DOMContentLoaded.
# Page clocks tick in whole milliseconds (WebKit rounds them).
# Targets: 95th percentile under 16 ms (one frame) for the commands that stay
# on their page; "#_text=" 95th percentile under 33 ms.
set -euo pipefail
build=${1:-build}
runs=${RUNS:-40}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build/demo-course" "$work/course"
printf 'Десять\n' >> "$work/course/struct.kvt"
sed -i 's|<var name="TryCount" value="3"/>|<var name="TryCount" value="100000"/>|' "$work/course/quorvane.xml"
{
  cat <<'PAGE'
<!DOCTYPE html><html><head><meta charset="utf-8"><script>
// The page's own colouring, as a course page does it.
function SetFieldState(id, right, open) {
  var e = document.getElementById(id);
  e.className = right ? "right" : open ? "open" : "wrong";
  e.readOnly = !open;
}
var stopped = null;
function SetLampa(block, lamp) {
  document.getElementById("lamp").className = lamp > 0 ? "on" : "off";
  if (stopped) stopped();
}
window.onload = function () { location.href = "#_initEx1new~Count=1~Page=ten"; };
var samples = { clicknew: [], sb: [] }, done = false;
function pause(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
// One timed command: the clock runs from the navigation to the effect.
function timed(command, arm) {
  return new Promise(function (resolve) {
    var t0;
    arm(function () { resolve(performance.now() - t0); });
    t0 = performance.now();
    location.href = command;
  });
}
async function run(n) {
  var anim = document.getElementById("anim");
  for (var i = 0; i < n; ++i) {
    samples.clicknew.push(await timed("#_clicknew=b" + i + "~Edits=f1,f2,f3,f4,f5,f6,f7,f8,f9,f10",
      function (stop) { stopped = function () { stopped = null; stop(); }; }));
    await pause(30);
    samples.sb.push(await timed("#_sb=ship", function (stop) {
      var seen = new MutationObserver(function () { seen.disconnect(); stop(); });
      seen.observe(anim, { attributes: true, attributeFilter: ["src"] });
    }));
    await pause(30);
  }
  done = true;
}
</script>
<style>.right{background:#d8f3dc}.wrong{background:#fde2e4}.on{color:green}.off{color:red}</style>
</head><body><h1 id="ten">10</h1><input type="image" id="anim" src="../Common/anim.gif" alt="">
<span id="lamp"></span>
PAGE
  for i in $(seq 10); do echo "<input id=\"f$i\" right=\"word$i|other\" value=\"word$i\">"; done
  echo '</body></html>'
} > "$work/course/Text/Десять.htm"
{
  echo "wait-load top"
  echo "navigate top #_text=Десять"
  echo "wait-for content document.getElementById('ten') !== null"
  echo "wait-load content"
  echo "wait 300"
  echo "eval content run($runs); true"
  echo "wait-for content done 120000"
  echo "print content 'clicknew ' + samples.clicknew.join(' ')"
  echo "print content 'sb ' + samples.sb.join(' ')"
  # The demo's own pages, one after the other; the navigation timing of the
  # new document gives its DOMContentLoaded on the same clock.
  for i in $(seq "$runs"); do
    if [ $((i % 2)) -eq 0 ]; then page="Урок 1" id=lesson1; else page="Начало" id=welcome; fi
    echo "eval top window.started = performance.timeOrigin + performance.now(); location.href = '#_text=$page'; true"
    echo "wait-for content document.getElementById('$id') !== null && document.readyState === 'complete'"
    echo "print content 'text ' + (performance.timeOrigin + performance.getEntriesByType('navigation')[0].domContentLoadedEventStart)"
    echo "print top 'textstart ' + window.started"
  done
  echo "quit"
} > "$work/latency.drive"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/quorvane" --drive "$work/latency.drive" "$work/course" \
  >"$work/out" 2>"$work/log" || { cat "$work/log"; exit 1; }
# "text" lines give the load time, "textstart" lines the start before it.
awk '$1 == "text" { end = $2 } $1 == "textstart" { print end - $2 }' "$work/out" > "$work/text.ms"
report() {
  sort -n | awk -v name="$1" -v limit="$2" '
    { v[NR] = $1 } END { if (NR == 0) { print name ": no samples"; exit 1 }
      p95 = v[int(NR * 0.95 + 0.5) < 1 ? 1 : int(NR * 0.95 + 0.5)]
      printf "%-32s median %6.2f ms   95%% %6.2f ms   (%d commands, target 95%% < %d ms)%s\n",
             name, v[int((NR + 1) / 2)], p95, NR, limit, p95 < limit ? "" : "   MISSED" }'
}
grep '^clicknew ' "$work/out" | tr ' ' '\n' | tail -n +2 | report '#_clicknew= (10 fields)' 16
grep '^sb ' "$work/out" | tr ' ' '\n' | tail -n +2 | report '#_sb= (animation element)' 16
report '#_text= (to DOMContentLoaded)' 33 < "$work/text.ms"
