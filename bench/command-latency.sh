#!/usr/bin/env bash
# The time from a page's navigation to the end of its command, in the real
# program under Xvfb: "#_text=" (loads a page into the content pane), a sound
# request (reads and writes the page's animation element) and the check of a
# text-entry block of ten fields (reads ten elements, colours each). Target:
# below 16 ms (one frame) each.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build/demo-course" "$work/course"
printf 'Десять\n' >> "$work/course/struct.kvt"
# every check must do its work: no limit on tries
sed -i 's|<var name="TryCount" value="3"/>|<var name="TryCount" value="100000"/>|' "$work/course/quorvane.xml"
{
  echo '<!DOCTYPE html><html><head><meta charset="utf-8"><script>'
  echo 'function SetFieldState(){} function SetLampa(){}'
  echo 'window.onload=function(){location.href="#_initEx1new~Count=1~Page=ten";};</script></head><body><h1 id="ten">10</h1>'
  for i in $(seq 10); do echo "<input id=\"f$i\" right=\"word$i|other\" value=\"word$i\">"; done
  echo '</body></html>'
} > "$work/course/Text/Десять.htm"
{
  echo "wait-load top"
  echo "click top btnHome"
  echo "wait-for content document.getElementById('welcome') !== null"
  echo "navigate top #_text=Десять"
  echo "wait-for content document.getElementById('ten') !== null"
  echo "wait-load content"
  for i in $(seq 30); do
    echo "navigate content #_clicknew=b$i~Edits=f1,f2,f3,f4,f5,f6,f7,f8,f9,f10"
    echo "wait 30"
  done
  for i in $(seq 30); do
    echo "navigate top #_text=Урок 1"
    echo "wait-for content document.getElementById('lesson1') !== null"
    echo "navigate content #_sb=ship"
    echo "wait 20"
    echo "navigate top #_text=Начало"
    echo "wait-for content document.getElementById('welcome') !== null"
  done
  echo "quit"
} > "$work/latency.drive"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
export QUORVANE_COMMAND_TIMING=1
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/quorvane" --drive "$work/latency.drive" "$work/course" 2>"$work/log" || {
  cat "$work/log"; exit 1; }
report() {
  grep "command timing: .* $1" "$work/log" | awk '{print $3}' | sort -n | awk -v name="$2" '
    { v[NR] = $1 } END { if (NR == 0) { print name ": no samples"; exit }
      printf "%-22s median %6.2f ms   95%% %6.2f ms   (%d commands)\n", name, v[int((NR + 1) / 2)], v[int(NR * 0.95 + 0.5)], NR }'
}
report '#_text=' '#_text= (page load)'
report '#_sb=' '#_sb= (element access)'
report '#_clicknew=' '#_clicknew= (10 fields)'
