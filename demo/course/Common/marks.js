// Shared by the mark pages and the phoneme statistics page. The program
// writes labels with numeric character references (&#643;); they are
// decoded here and shown as text, never as markup.
function PageText(text) {
  return String(text).replace(/&#(\d+);/g, function (all, code) { return String.fromCharCode(+code); });
}
function SetText(id, text) {
  var e = document.getElementById(id);
  if (e) e.textContent = PageText(text);
}
// The mark pages are XML documents: new elements need the XHTML namespace.
function Make(tag) {
  return document.createElementNS("http://www.w3.org/1999/xhtml", tag);
}
function MarkBox(mark, cls, color) {
  var box = Make("span");
  box.className = "mark " + cls;
  box.textContent = mark;
  if (color && color !== "#") box.style.background = color;
  return box;
}
