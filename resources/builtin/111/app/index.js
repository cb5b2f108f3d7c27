// The face keeps time by itself: the clock widget in resources/index.gui turns the hands and
// fills the digits each second. The script only says that the face is up.
console.log("Calyx clock face started");
