// The choice pages of the demo course. Each page starts its exercise as it
// opens: first the record of the page, then its exercise file (named like
// the page); the program answers through ShowChoice and ShowTyped. more
// holds further attributes ("~TryCount=2").
function StartChoice(count, more) {
  var attributes = "~Count=" + count + "~ScriptResultTest=ShowTyped()" + (more || "");
  // The exercise file by its path in the course (names are taken from the
  // course folder): where the course is installed may hold a "~" too.
  var page = decodeURIComponent(location.pathname);
  page = page.substring(page.lastIndexOf("/Text/") + 1);
  location.href = "#_initAEx1" + attributes;
  setTimeout(function () {
    location.href = "#_initAEx1F=" + page + attributes;
  }, 0);
}
function ShowTyped(item, result) {
  var e = document.getElementById("res_" + item);
  if (!e) return;
  e.className = "result" + (result > 0 ? " right" : result < 0 ? " wrong" : "");
  e.textContent = result > 0 ? "верно" : result < 0 ? "неверно" : "—";
}
// Kind 1 also gets the chosen text and the right one (as HTML references).
function ShowChoice(item, result, chosen, right) {
  ShowTyped(item, result);
  var e = document.getElementById("txt_" + item);
  if (!e || chosen === undefined) return;
  e.textContent = result ? "ваш ответ: " + chosen + ", правильно: " : "";
  var r = document.createElement("b");
  r.innerHTML = result ? right : "";
  e.appendChild(r);
}
function Statistics() {
  location.href = "#FormBlank=../../Blanks/statChoice.htm,200,100,380,200,Статистика теста";
}
