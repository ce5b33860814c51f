// Shared page functions of the demo course.
function goCommand(command) { location.href = "#_" + command; }
