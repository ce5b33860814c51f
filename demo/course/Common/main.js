// Shared page functions of the demo course. Pages talk to the program by
// navigating to "#_" addresses; the program answers by calling these.
function go(command) { location.href = "#_" + command; }
function SetLang(lang) {
  var e = document.getElementById("lang");
  if (e) e.textContent = lang;
}
function FormResize() {}
function FormResizeN() {}
function ReloadText() { location.reload(); }
function SetMicState(state) {
  var e = document.getElementById("mic");
  if (e) e.textContent = state;
}
