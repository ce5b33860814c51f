// Slow replay and the list of kept attempts on the pronunciation page. The
// program plays, keeps and draws; the page only asks and shows.
var slowSpeed = "0.5";
function SetSlowSpeed(speed) { slowSpeed = String(speed); }
function slow(command) { location.href = "#_" + command + "=" + slowSpeed; }
// A click on a picture plays the sound under it slowly.
function slowPart(command, event) {
  location.href = "#_" + command + "=" + slowSpeed + "_" + Math.round(event.offsetX);
}
// word, count, times, common marks, vowel marks (texts with numeric
// character references)
function ShowHistory(word, count, times, commons, marks) {
  var list = document.getElementById("history");
  if (!list) return;
  list.textContent = "";
  for (var i = 0; i < count; ++i) {
    var item = document.createElement("li");
    item.id = "attempt" + (i + 1);
    var text = PageText(times[i]) + " — " + (commons[i] >= 0 ? "оценка " + commons[i] : "без оценки");
    if (marks[i]) text += " (" + PageText(marks[i]) + ")";
    item.appendChild(document.createTextNode(text));
    var play = document.createElement("button");
    play.id = "playAttempt" + (i + 1);
    play.textContent = "▶";
    play.title = "прослушать эту попытку";
    play.onclick = (function (n) {
      return function () { location.href = "#_playattempt=" + n + "_" + slowSpeedForAttempts(); };
    })(i + 1);
    item.appendChild(play);
    list.appendChild(item);
  }
  var empty = document.getElementById("historyEmpty");
  if (empty) empty.hidden = count > 0;
  list.setAttribute("data-word", PageText(word));
  list.setAttribute("data-count", String(count));
}
// Kept attempts play at their own speed unless a slower one is chosen.
function slowSpeedForAttempts() {
  var one = document.getElementById("speed1");
  return one && !one.checked ? slowSpeed : "1";
}
// The progress picture: its address, the word, the best and the last, the count.
function ShowProgress(picture, word, summary, count) {
  var img = document.getElementById("ProgressPicture");
  if (img) img.src = picture;
  SetText("progressWord", word);
  SetText("progressSummary", count > 0 ? summary : "Оценённых попыток пока нет.");
  SetText("progressCount", String(count));
}
