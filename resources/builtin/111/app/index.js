// The clock widget in resources/index.gui turns the hands each second; the digits follow the
// clock module's minute ticks (24-hour, two digits each).
var document = require("document");
var clock = require("clock").clock;
var hourDigits = document.getElementById("hour-digits");
var minuteDigits = document.getElementById("minute-digits");

function twoDigits(value) {
  return value < 10 ? "0" + value : String(value);
}

clock.granularity = "minutes";
clock.ontick = function (event) {
  hourDigits.text = twoDigits(event.date.getHours());
  minuteDigits.text = twoDigits(event.date.getMinutes());
};
console.log("Calyx clock face started");
