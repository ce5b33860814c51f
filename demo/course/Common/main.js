// Shared page functions of the demo course. Pages talk to the program by
// navigating to "#_" addresses; the program answers by calling these.
function go(command) { location.href = "#_" + command; }
// Several commands one after the other: each navigation is its own command.
function goAll(commands) {
  commands.forEach(function (command, i) { setTimeout(function () { go(command); }, 40 * i); });
}
var languageNames = { ru: "русский", en: "английский" };
function SetLang(lang) {
  var e = document.getElementById("lang");
  if (e) { e.textContent = languageNames[lang] || lang; e.dataset.code = lang; }
}
// A content page names itself (<body data-page="...">): the menu marks it.
// Sent at once, before a click can start the next page's load.
document.addEventListener("DOMContentLoaded", function () {
  var page = document.body && document.body.dataset.page;
  if (page) go("setnavig='" + page.replace(/'/g, "") + "'");
});
function FormResize() {}
function FormResizeN() {}
function ReloadText() { location.reload(); }
function SetMicState(state) {
  var e = document.getElementById("mic");
  if (e) e.textContent = state;
}
