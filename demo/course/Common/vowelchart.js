// The vowel chart and the advice, on the pronunciation page and in the mark
// window of a vowel. The program draws the chart and writes the advice;
// texts come with numeric character references (PageText, marks.js).
// picture: the chart's address ("" while nothing was measured of the word),
// label: its vowel, vowel: which of the word's count vowels it is.
function ShowVowelChart(picture, label, vowel, count) {
  var img = document.getElementById("VowelChart");
  if (!img) return;
  if (picture) img.src = picture;
  img.style.visibility = picture ? "visible" : "hidden";
  img.setAttribute("data-vowel", PageText(label));
  var empty = document.getElementById("chartEmpty");
  if (empty) empty.hidden = !!picture;
}
// One line a vowel: its label, the advice, its kind ("fine", "move",
// "unmeasured") and its number in the word (a click shows its chart).
function ShowVowelAdvice(count, labels, texts, kinds, numbers) {
  var list = document.getElementById("advice");
  if (!list) return;
  list.textContent = "";
  for (var i = 0; i < count; ++i) {
    var item = document.createElementNS(list.namespaceURI, "li");
    item.id = "advice" + (i + 1);
    item.className = kinds[i];
    var label = PageText(labels[i]);
    if (label) {
      var vowel = document.createElementNS(list.namespaceURI, "b");
      vowel.textContent = "[" + label + "] ";
      item.appendChild(vowel);
    }
    item.appendChild(document.createTextNode(PageText(texts[i])));
    if (numbers && count > 1 && !document.body.classList.contains("popup")) {
      item.title = "показать этот гласный на графике";
      item.onclick = (function (n) { return function () { location.href = "#_vowelChart=" + n; }; })(numbers[i]);
    }
    list.appendChild(item);
  }
  list.hidden = count === 0;
  list.setAttribute("data-count", String(count));
}
