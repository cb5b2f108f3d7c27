/*
 * Maps names to 16-bit ids and back with tables that are computed entirely while compiling. From
 * id to text, magic_text indexes one of two arrays. From text to id, build_table enters each valid
 * id into an open-addressed hash table and find probes it. Both magic and magic_id_of go through
 * find, so an id fixed at compile time equals the one looked up for the same text at run time.
 * Nothing here changes after compilation, so lookups need no set-up call and no locking.
 */
#pragma once
// The API's own property and class names ("magic strings"), sorted by length and then by
// bytes; a name's id is its position. Ids from 637 name the engine's own strings that the
// API uses, through the second table (id 636 names nothing). Every name the API defines or
// reads is addressed by its id: `magic("console")` is checked and computed while compiling.
//
// `magic_id_of` maps a text back to its id through a hash table built while compiling, so a
// string value is looked up without being interned.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zv::js {

// Position is the id: "C" is 0, "{" is 11 and "by", the first after the twelve one-character
// names, is 12. Inserting a name therefore shifts the id of each later one, and code holding ids
// as plain numbers would then mean other names. The array size must be changed along with the
// list: too many names do not compile, and too few leave empty entries at the end that fail the
// sort check below. Beyond 637 names the ids would run into magic_engine_base, which would have to
// be raised too.
inline constexpr std::array<std::string_view, 636> magic_names = {
    // 1 character (12)
    "C", "F", "a", "b", "i", "j", "k", "r", "x", "y", "z", "{",
    // 2 characters (29)
    "by", "c1", "c2", "c3", "c4", "cx", "cy", "fs", "gc", "id", "ir", "iv", "js", "lr", "me",
    "o1", "o2", "o3", "o4", "on", "rl", "rx", "to", "tx", "us", "x1", "x2", "y1", "y2",
    // 3 characters (18)
    "add", "age", "bmr", "dim", "div", "dur", "end", "gps", "key", "mul", "raw", "red", "run",
    "std", "sub", "sum", "top", "var",
    // 4 characters (44)
    "HMAC", "OPEN", "User", "bold", "cbor", "clip", "code", "data", "date", "done", "exit",
    "good", "hash", "hide", "href", "i18n", "info", "jpeg", "laps", "last", "left", "load",
    "mean", "mode", "next", "none", "open", "pace", "peak", "poke", "rows", "send", "show",
    "sign", "stop", "text", "tick", "type", "used", "user", "util", "walk", "warn", "zone",
    // 5 characters (44)
    "Clock", "Float", "Goals", "Inbox", "SHA-1", "Scale", "Today", "align", "angle", "batch",
    "class", "click", "clock", "close", "error", "first", "goals", "green", "image", "inbox",
    "keyup", "layer", "light", "limit", "local", "mtime", "pause", "power", "query", "range",
    "right", "scale", "speed", "start", "state", "stats", "steps", "stone", "style", "today",
    "total", "trace", "units", "width",
    // 6 characters (69)
    "CLOSED", "Device", "METRIC", "Memory", "Outbox", "Quorin", "Rotate", "Sensor", "Stride",
    "System", "argmax", "argmin", "bottom", "cancel", "center", "change", "colors", "coords",
    "crypto", "decode", "device", "digest", "enable", "encode", "expand", "floors", "gender",
    "glyphs", "height", "hidden", "inline", "insert", "linear", "locale", "memory", "metric",
    "middle", "native", "normal", "onload", "onopen", "ontick", "outbox", "parent", "paused",
    "public", "quorin", "radial", "reason", "redraw", "reload", "remove", "resume", "rotate",
    "scalar", "screen", "secret", "select", "square", "stride", "subtle", "system", "unload",
    "update", "usages", "velqor", "verify", "volume", "weight",
    // 7 characters (55)
    "AES-GCM", "Battery", "Charger", "DOMRect", "Display", "Element", "SHA-256", "TIMEOUT",
    "animate", "autoOff", "average", "battery", "buildId", "charger", "console", "current",
    "decrypt", "default", "disable", "display", "enabled", "encrypt", "enqueue", "exports",
    "getBBox", "gettext", "granted", "haptics", "heading", "inherit", "invalid", "keydown",
    "modelId", "monitor", "mouseup", "newfile", "onclick", "onclose", "onerror", "onkeyup",
    "opacity", "options", "present", "private", "reading", "regular", "require", "screenX",
    "screenY", "started", "stopped", "strokes", "timeout", "visible", "wrapKey",
    // 8 characters (56)
    "Activity", "Document", "Exercise", "IMPERIAL", "JSMemory", "Location", "TileList",
    "accuracy", "activate", "activity", "adjusted", "altitude", "arcWidth", "baseline",
    "bilinear", "bodyData", "calories", "charging", "children", "collapse", "delegate",
    "disabled", "distance", "document", "ellipsis", "encoding", "exercise", "expanded",
    "external", "fontSize", "gradient", "imperial", "keypress", "language", "latitude",
    "location", "mouseout", "nextFile", "onchange", "onenable", "onexpand", "onreload",
    "onselect", "onunload", "openSync", "pathname", "pressure", "readSync", "readings",
    "selected", "settings", "splitLap", "statSync", "unselect", "variance", "wasClean",
    // 9 characters (57)
    "Barometer", "CloseCode", "CryptoKey", "ErrorCode", "Gyroscope", "Transform", "Translate",
    "Vibration", "activated", "algorithm", "alignment", "aodActive", "autopause", "barometer",
    "bodyColor", "closeSync", "collapsed", "connected", "deriveKey", "enumerate", "exportKey",
    "frequency", "gyroscope", "heartRate", "highlight", "importKey", "innerText", "launchApp",
    "listeners", "longitude", "messaging", "modelName", "mousedown", "mousemove", "mouseover",
    "navigator", "ondisable", "onkeydown", "onmessage", "onmouseup", "onnewfile", "onreading",
    "overwrite", "reachgoal", "repeatDur", "resources", "restingHR", "sendEvent", "startDate",
    "tagLength", "tentative", "timestamp", "translate", "underline", "unwrapKey", "vibration",
    "writeSync",
    // 10 characters (53)
    "ArcElement", "CborModule", "CloseEvent", "ErrorEvent", "JpegModule", "ReadyState",
    "SVGElement", "Scientific", "UseElement", "UtilModule", "activeTime", "aodAllowed",
    "aodEnabled", "beforeload", "bodyWeight", "clearWatch", "confidence", "dayHistory",
    "decodeSync", "deriveBits", "existsSync", "firstChild", "fontFamily", "fontWeight",
    "heart-rate", "i18nModule", "indefinite", "lengthUnit", "maximumAge", "microstill",
    "obtainTile", "onactivate", "oncollapse", "onkeypress", "onmouseout", "onunselect",
    "peerSocket", "poolLength", "quaternion", "readyState", "renameSync", "scientific",
    "setOptions", "setTimeout", "startAngle", "sweepAngle", "swimlength", "textAnchor",
    "transcript", "unlinkSync", "unselected", "updateTile", "visibility",
    // 11 characters (43)
    "BUFFER_FULL", "ClockModule", "ComboButton", "EventTarget", "LineElement", "Permissions",
    "PowerModule", "RectElement", "TextElement", "appendChild", "chargeLevel", "enqueueFile",
    "extractable", "fillOpacity", "geolocation", "getResource", "getTileInfo", "granularity",
    "highlighted", "lengthStart", "listDirSync", "listforward", "nextSibling", "onhighlight",
    "onmousedown", "onmousemove", "onmouseover", "onreachgoal", "orientation", "permissions",
    "powerIsGood", "preferences", "primaryGoal", "repeatCount", "replaceSync", "setInterval",
    "statechange", "strokeWidth", "swimLengths", "temperature", "textContent", "unhighlight",
    "writingMode",
    // 12 characters (30)
    "CryptoModule", "DeviceModule", "GroupElement", "ImageElement", "LinearFilter",
    "NativeMemory", "QuorinModule", "SOCKET_ERROR", "SquareButton", "TileListItem",
    "ToggleButton", "UnitSettings", "UserSettings", "animationend", "aodAvailable",
    "clearTimeout", "clipChildren", "clockDisplay", "disableTouch", "displayAlign",
    "goalProgress", "isHourActive", "lastSyncTime", "listbackward", "onbeforeload",
    "onswimlength", "ontranscript", "readFileSync", "textOverflow", "user-profile",
    // 13 characters (32)
    "Accelerometer", "CircleElement", "DisplayModule", "ExerciseStats", "HapticsModule",
    "KeyboardEvent", "MessageSocket", "PositionError", "SymbolElement", "accelerometer",
    "activeMinutes", "applicationId", "body-presence", "clearInterval", "configureTile",
    "discontinuity", "dispatchEvent", "elevationGain", "file-transfer", "heartRateZone",
    "letterSpacing", "lineIncrement", "minuteHistory", "onlistforward", "onstatechange",
    "onunhighlight", "presentErrors", "unhighlighted", "user-activity", "user-settings",
    "watchPosition", "writeFileSync",
    // 14 characters (18)
    "AnimateElement", "DeviceSettings", "ExerciseModule", "LocaleSettings", "PEER_INITIATED",
    "additionalData", "animationstart", "bufferedAmount", "dominantStroke", "firstDayOfWeek",
    "getElementById", "groupTransform", "lengthDuration", "maxRecordCount", "onanimationend",
    "onlistbackward", "preventDefault", "textDecoration",
    // 15 characters (18)
    "BarometerModule", "CONNECTION_LOST", "GraphicsElement", "GyroscopeModule", "HeartRateModule",
    "HeartRateSensor", "MessagingModule", "ResourcesModule", "TextAreaElement", "VirtualTileList",
    "currentLapStats", "firmwareVersion", "getGoalStatuses", "getRandomValues", "hourlyStepCount",
    "lastVisibleTile", "launchArguments", "textOverflowing",
    // 16 characters (14)
    "ContainerElement", "ExerciseLapStats", "ExerciseSettings", "FileSystemModule",
    "MAX_MESSAGE_SIZE", "MessageConstants", "StyleConstructor", "addEventListener",
    "altitudeAccuracy", "averageHeartRate", "firstVisibleTile", "inactivityAlerts",
    "onanimationstart", "restingHeartRate",
    // 17 characters (6)
    "GeolocationModule", "OrientationSensor", "PERMISSION_DENIED", "UserProfileModule",
    "appTimeoutEnabled", "scientific/signal",
    // 18 characters (10)
    "BodyPresenceModule", "BodyPresenceSensor", "FileTransferModule", "GradientArcElement",
    "HeartRatePPGModule", "HeartRatePPGSensor", "UserActivityModule", "animationiteration",
    "brightnessOverride", "getCurrentPosition",
    // 19 characters (9)
    "AccelerometerModule", "GradientConstructor", "GradientRectElement", "HeartRatePPGChannel",
    "PreferencesSettings", "VirtualTileListItem", "airplaneModeEnabled", "interpolateTemplate",
    "removeEventListener",
    // 20 characters (6)
    "POSITION_UNAVAILABLE", "cancelAnimationFrame", "getElementsByTagName",
    "interpolationContext", "memorypressurechange", "onanimationiteration",
    // 21 characters (4)
    "ActivityHistoryRecord", "MemoryPressureMonitor", "getElementsByTypeName",
    "requestAnimationFrame",
    // 22 characters (4)
    "bufferedamountdecrease", "getElementsByClassName", "isCustomZoneConfigured",
    "onmemorypressurechange",
    // 23 characters (2)
    "OrientationSensorModule", "internal/heart-rate-ppg",
    // 24 characters (1)
    "onbufferedamountdecrease",
    // 25 characters (1)
    "GradientColorsConstructor",
    // 26 characters (1)
    "GradientOpacityConstructor",
};

// The engine's own strings, ids 637 on ("" is 637).
inline constexpr uint16_t magic_engine_base = 637;
// An id here is the position plus 637, so "log" is 638 and "value", the last, is 659. This list is
// not sorted and the sort check does not cover it, but its order still fixes the ids. A name
// should stand in one table only: if it were in both, find would return the lower id, the one from
// the first table.
inline constexpr std::array<std::string_view, 23> magic_engine_names = {
    "", "log", "splice", "prototype", "constructor", "Number", "toLocaleString", "Date",
    "JSON", "parse", "stringify", "name", "message", "length", "stack", "Error", "toString",
    "Object", "Array", "Promise", "then", "undefined", "value",
};

// Lies far above the highest id, so it can mark an empty slot in the hash table and also be the
// answer for an unknown text.
inline constexpr uint16_t magic_none = 0xFFFF;
// One past the last id: 637 + 23 = 660. It bounds loops over ids and is not the number of names,
// because id 636 in the gap is counted as well.
inline constexpr size_t magic_total = magic_engine_base + magic_engine_names.size();

// The text of an id; empty for an id that names nothing (636, past the end).
constexpr std::string_view magic_text(uint16_t id) {
  // The first table is tried first, and the second test then keeps 636 and anything from 660 up
  // from indexing outside the engine's array. For id 638 the index is 638 - 637 = 1, which is
  // "log".
  if (id < magic_names.size()) return magic_names[id];
  if (id >= magic_engine_base && id < magic_total) return magic_engine_names[id - magic_engine_base];
  return {};
}

// Accepts the same two ranges that magic_text reads, so the two must be changed together. Use
// this, not an empty text, to tell whether an id names something.
constexpr bool magic_valid(uint16_t id) {
  return id < magic_names.size() || (id >= magic_engine_base && id < magic_total);
}

// The longest name of either table.
constexpr size_t magic_longest() {
  // Every id is visited because only the first table is sorted by length. The unused id 636 yields
  // an empty text and cannot raise the maximum. With the present names the result is 26, from the
  // first table's last entry; the engine's longest, "toLocaleString", has 14.
  size_t longest = 0;
  for (uint16_t id = 0; id < magic_total; ++id) {
    if (magic_text(id).size() > longest) longest = magic_text(id).size();
  }
  return longest;
}

namespace magic_detail {

// Compares each name with the one before it. Equal lengths need a strictly smaller predecessor, so
// a duplicate fails as well as a misplaced name. The comparison is by byte value, which puts
// capitals before small letters: "SHA-1" precedes "Scale" because 'H' is 0x48 and 'c' is 0x63.
constexpr bool sorted_by_length_then_bytes() {
  for (size_t i = 1; i < magic_names.size(); ++i) {
    const std::string_view a = magic_names[i - 1];
    const std::string_view b = magic_names[i];
    if (a.size() > b.size()) return false;
    if (a.size() == b.size() && !(a < b)) return false;
  }
  return true;
}
// Evaluated by the compiler, so a name added in the wrong place stops the build instead of giving
// wrong lookups at run time.
static_assert(sorted_by_length_then_bytes(), "the engine looks names up by length and bytes");

// Each byte is mixed in by exclusive or and then multiplied, with the unsigned product wrapping at
// 32 bits. The cast to uint8_t matters for bytes from 0x80 up: where char is signed they would
// otherwise be sign-extended and disturb the upper 24 bits, so the hash would depend on the
// platform.
constexpr uint32_t hash(std::string_view text) {
  uint32_t value = 2166136261u;  // FNV-1a
  for (const char c : text) {
    value ^= static_cast<uint8_t>(c);
    value *= 16777619u;
  }
  return value;
}

// Masking with 2047 replaces a division only because the size is a power of two. The 659 names
// fill about a third of the slots; free slots are what ends a probe, so the size must stay above
// the number of names, and well above it to keep probes short.
inline constexpr size_t table_size = 2048;  // a power of two, under half full

constexpr std::array<uint16_t, table_size> build_table() {
  std::array<uint16_t, table_size> table{};
  // The array starts out as zeros, and 0 is the valid id of "C". Without this fill each slot would
  // look taken and the search for a free one would never end.
  for (uint16_t& slot : table) slot = magic_none;
  for (uint16_t id = 0; id < magic_total; ++id) {
    if (!magic_valid(id)) continue;
    // The low 11 bits of the hash choose the home slot. If that is taken, the name moves on to the
    // next free slot, going from 2047 back to 0. Ids are entered in rising order, and no entry is
    // ever removed.
    size_t slot = hash(magic_text(id)) & (table_size - 1);
    while (table[slot] != magic_none) slot = (slot + 1) & (table_size - 1);
    table[slot] = id;
  }
  return table;
}

// Being inline and constexpr, this is one constant table shared by all the sources that include
// the header, with no start-up code to fill it.
inline constexpr std::array<uint16_t, table_size> table = build_table();

constexpr uint16_t find(std::string_view text) {
  // Follows the same path as build_table: home slot first, then one slot at a time with the same
  // wrap. A free slot proves that the text is absent, because build_table would have used it, and
  // the magic_none stored there is returned as the answer. Texts are compared in full, since
  // different names can share a home slot or lie along the same path. The loop has no bound of its
  // own and relies on the table having free slots.
  for (size_t slot = hash(text) & (table_size - 1);; slot = (slot + 1) & (table_size - 1)) {
    const uint16_t id = table[slot];
    if (id == magic_none || magic_text(id) == text) return id;
  }
}

// Not constexpr: reaching it while compiling makes an unknown name a compile error.
inline void unknown_magic_name() {}

}  // namespace magic_detail

// The id of a text, or magic_none.
constexpr uint16_t magic_id_of(std::string_view text) { return magic_detail::find(text); }

// The id of a name the API uses; a name in neither table does not compile.
consteval uint16_t magic(std::string_view text) {
  // Runs during compilation only, so the probing costs nothing at run time: magic("by") is simply
  // the constant 12 and magic("log") is 638.
  const uint16_t id = magic_detail::find(text);
  if (id == magic_none) magic_detail::unknown_magic_name();
  // The result is a constant expression, so it can serve as a case label or an array index in
  // other compile-time code.
  return id;
}

}  // namespace zv::js
