/*
 * Turns vocabulary names into numbers and numbers back into names, over constant tables. A search
 * by name passes through by_name to the bisection of sorted_lookup and yields a sentinel when the
 * name is absent; a search by value passes through by_value and yields the caller's fallback. The
 * event lookups work the same way on the two tables of event_codes.cpp, trying one and then the
 * other. parse_enum_value and format_enum_value build on the keyword table and return a status
 * instead. No function here keeps state, so calls may come in any order.
 */
#include "plix/model/keyword_tables.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "plix/model/event_codes.h"
#include "plix/model/sorted_lookup.h"

namespace zv::plix {
namespace {

// Byte order puts the underscore and the hyphen before lowercase letters, and a shorter name
// before a longer one that starts with it: visible, visibleFill, visiblePainted. A new row must go
// in its sorted place or the bisection can miss it and its neighbours. The values are unique, so
// each one reads back as its own name. Values above 127 and the two negative ones (inherit and
// none) can be had from keyword_value but are refused by parse_enum_value.
constexpr std::array<PlixNamedValue, 70> keyword_rows = {{
    {"_blank", 56},
    {"_grandparent", 54},
    {"_overlay", 58},
    {"_parent", 53},
    {"_replace", 51},
    {"_reuse", 57},
    {"_self", 52},
    {"_top", 55},
    {"after", 75},
    {"all", 45},
    {"async", 61},
    {"at-load", 93},
    {"at-parse", 91},
    {"at-use", 92},
    {"autotest", 14},
    {"before", 73},
    {"bilinear", 67},
    {"bold", 77},
    {"bubbling", 35},
    {"butt", 68},
    {"capturing", 36},
    {"center", 74},
    {"clip", 82},
    {"default", 5},
    {"ellipsis", 83},
    {"end", 72},
    {"false", 32},
    {"fill", 44},
    {"freeze", 111},
    {"hidden", 0},
    {"import", 13},
    {"indefinite", 32767},
    {"inherit", static_cast<int32_t>(0xC0000000)},
    {"inline", 2},
    {"interior", 46},
    {"javascript", 12},
    {"keep", 114},
    {"landscape", 22},
    {"light", 78},
    {"linear", 66},
    {"lr", 80},
    {"middle", 71},
    {"monitor", 47},
    {"mousex", 101},
    {"mousey", 102},
    {"none", static_cast<int32_t>(0xE0000000)},
    {"painted", 43},
    {"passthrough", 48},
    {"pointer", 6},
    {"portrait", 21},
    {"radial", 65},
    {"regular", 76},
    {"remove", 112},
    {"restore", 113},
    {"rl", 81},
    {"rotate", 104},
    {"round", 69},
    {"scale", 105},
    {"start", 70},
    {"stylesheet", 11},
    {"sync", 62},
    {"text", 8},
    {"texture", 63},
    {"translate", 103},
    {"true", 31},
    {"underline", 79},
    {"visible", 1},
    {"visibleFill", 42},
    {"visiblePainted", 41},
    {"wait", 7},
}};

// Each state has the number of the event that names the change into it: selected is 20 like
// ev_select, disabled is 27 like ev_disable. A state value can therefore be passed to
// paired_event, where enabled (26) gives disabled (27). Change these numbers only together with
// the event codes.
constexpr std::array<PlixNamedValue, 9> state_rows = {{
    {"collapsed", 25},
    {"custom", 30},
    {"disabled", 27},
    {"enabled", 26},
    {"expanded", 24},
    {"highlighted", 22},
    {"selected", 20},
    {"unhighlighted", 23},
    {"unselected", 21},
}};

// A combination is the plain code with a modifier bit added: 0x2000 for ctrl and 0x4000 for alt,
// so f1 is 0xFBE, ctrl+f1 0x2FBE and alt+f1 0x4FBE. Letters differ between the two: ctrl takes the
// letter's place in the alphabet (ctrl+c is 0x2003), alt its lowercase ASCII code (alt+c is
// 0x4063). The key constants in event_codes.h repeat some of these codes and must stay equal to
// them.
constexpr std::array<PlixNamedValue, 98> key_rows = {{
    {"alt+a", 0x4061},
    {"alt+b", 0x4062},
    {"alt+c", 0x4063},
    {"alt+cancel", 0x401B},
    {"alt+d", 0x4064},
    {"alt+e", 0x4065},
    {"alt+f", 0x4066},
    {"alt+f1", 0x4FBE},
    {"alt+f2", 0x4FBF},
    {"alt+f3", 0x4FC0},
    {"alt+f4", 0x4FC1},
    {"alt+f5", 0x4FC2},
    {"alt+f6", 0x4FC3},
    {"alt+f7", 0x4FC4},
    {"alt+f8", 0x4FC5},
    {"alt+g", 0x4067},
    {"alt+h", 0x4068},
    {"alt+i", 0x4069},
    {"alt+j", 0x406A},
    {"alt+k", 0x406B},
    {"alt+l", 0x406C},
    {"alt+m", 0x406D},
    {"alt+n", 0x406E},
    {"alt+o", 0x406F},
    {"alt+p", 0x4070},
    {"alt+q", 0x4071},
    {"alt+r", 0x4072},
    {"alt+s", 0x4073},
    {"alt+t", 0x4074},
    {"alt+u", 0x4075},
    {"alt+v", 0x4076},
    {"alt+w", 0x4077},
    {"alt+x", 0x4078},
    {"alt+y", 0x4079},
    {"alt+z", 0x407A},
    {"back", 0x207F},
    {"backspace", 0x8},
    {"backtab", 0x1029},
    {"cancel", 0x1B},
    {"clear", 0x4008},
    {"continue", 0x200D},
    {"ctrl+a", 0x2001},
    {"ctrl+b", 0x2002},
    {"ctrl+c", 0x2003},
    {"ctrl+cancel", 0x201B},
    {"ctrl+d", 0x2004},
    {"ctrl+e", 0x2005},
    {"ctrl+f", 0x2006},
    {"ctrl+f1", 0x2FBE},
    {"ctrl+f2", 0x2FBF},
    {"ctrl+f3", 0x2FC0},
    {"ctrl+f4", 0x2FC1},
    {"ctrl+f5", 0x2FC2},
    {"ctrl+f6", 0x2FC3},
    {"ctrl+f7", 0x2FC4},
    {"ctrl+f8", 0x2FC5},
    {"ctrl+g", 0x2007},
    {"ctrl+h", 0x2008},
    {"ctrl+i", 0x2009},
    {"ctrl+j", 0x200A},
    {"ctrl+k", 0x200B},
    {"ctrl+l", 0x200C},
    {"ctrl+m", 0x200D},
    {"ctrl+n", 0x200E},
    {"ctrl+o", 0x200F},
    {"ctrl+p", 0x2010},
    {"ctrl+q", 0x2011},
    {"ctrl+r", 0x2012},
    {"ctrl+s", 0x2013},
    {"ctrl+t", 0x2014},
    {"ctrl+u", 0x2015},
    {"ctrl+v", 0x2016},
    {"ctrl+w", 0x2017},
    {"ctrl+x", 0x2018},
    {"ctrl+y", 0x2019},
    {"ctrl+z", 0x201A},
    {"delete", 0x7F},
    {"down", 0xF54},
    {"end", 0xF57},
    {"enter", 0xD},
    {"f1", 0xFBE},
    {"f2", 0xFBF},
    {"f3", 0xFC0},
    {"f4", 0xFC1},
    {"f5", 0xFC2},
    {"f6", 0xFC3},
    {"f7", 0xFC4},
    {"f8", 0xFC5},
    {"home", 0xF50},
    {"left", 0xF51},
    {"menu", 0x2020},
    {"next", 0xF56},
    {"none", 0x0},
    {"prior", 0xF55},
    {"right", 0xF53},
    {"select", 0x20},
    {"tab", 0x9},
    {"up", 0xF52},
}};

// Red is in the lowest byte and blue in the third, the reverse of the usual RRGGBB notation: blue
// is 0x00FF0000, and aliceblue, F0F8FF in CSS, is 0x00FFF8F0. Real colours have a zero top byte,
// which keeps them apart from futile, inherit and none; the last two have the same values as in
// keyword_rows. Where two names share a colour, the earlier row is the one read back: aqua for
// cyan, fuchsia for magenta, gray for grey.
constexpr std::array<PlixNamedValue, 150> css_color_rows = {{
    {"aliceblue", 0x00FFF8F0},
    {"antiquewhite", 0x00D7EBFA},
    {"aqua", 0x00FFFF00},
    {"aquamarine", 0x00D4FF7F},
    {"azure", 0x00FFFFF0},
    {"beige", 0x00DCF5F5},
    {"bisque", 0x00C4E4FF},
    {"black", 0x00000000},
    {"blanchedalmond", 0x00CDEBFF},
    {"blue", 0x00FF0000},
    {"blueviolet", 0x00E22B8A},
    {"brown", 0x002A2AA5},
    {"burlywood", 0x0087B8DE},
    {"cadetblue", 0x00A09E5F},
    {"chartreuse", 0x0000FF7F},
    {"chocolate", 0x001E69D2},
    {"coral", 0x00507FFF},
    {"cornflowerblue", 0x00ED9564},
    {"cornsilk", 0x00DCF8FF},
    {"crimson", 0x003C14DC},
    {"cyan", 0x00FFFF00},
    {"darkblue", 0x008B0000},
    {"darkcyan", 0x008B8B00},
    {"darkgoldenrod", 0x000B86B8},
    {"darkgray", 0x00A9A9A9},
    {"darkgreen", 0x00006400},
    {"darkgrey", 0x00A9A9A9},
    {"darkkhaki", 0x006BB7BD},
    {"darkmagenta", 0x008B008B},
    {"darkolivegreen", 0x002F6B55},
    {"darkorange", 0x00008CFF},
    {"darkorchid", 0x00CC3299},
    {"darkred", 0x0000008B},
    {"darksalmon", 0x007A96E9},
    {"darkseagreen", 0x008FBC8F},
    {"darkslateblue", 0x008B3D48},
    {"darkslategray", 0x004F4F2F},
    {"darkslategrey", 0x004F4F2F},
    {"darkturquoise", 0x00D1CE00},
    {"darkviolet", 0x00D30094},
    {"deeppink", 0x009314FF},
    {"deepskyblue", 0x00FFBF00},
    {"dimgray", 0x00696969},
    {"dimgrey", 0x00696969},
    {"dodgerblue", 0x00FF901E},
    {"firebrick", 0x002222B2},
    {"floralwhite", 0x00F0FAFF},
    {"forestgreen", 0x00228B22},
    {"fuchsia", 0x00FF00FF},
    {"futile", static_cast<int32_t>(0xFF000000)},
    {"gainsboro", 0x00DCDCDC},
    {"ghostwhite", 0x00FFF8F8},
    {"gold", 0x0000D7FF},
    {"goldenrod", 0x0020A5DA},
    {"gray", 0x00808080},
    {"green", 0x00008000},
    {"greenyellow", 0x002FFFAD},
    {"grey", 0x00808080},
    {"honeydew", 0x00F0FFF0},
    {"hotpink", 0x00B469FF},
    {"indianred", 0x005C5CCD},
    {"indigo", 0x0082004B},
    {"inherit", static_cast<int32_t>(0xC0000000)},
    {"ivory", 0x00F0FFFF},
    {"khaki", 0x008CE6F0},
    {"lavender", 0x00FAE6E6},
    {"lavenderblush", 0x00F5F0FF},
    {"lawngreen", 0x0000FC7C},
    {"lemonchiffon", 0x00CDFAFF},
    {"lightblue", 0x00E6D8AD},
    {"lightcoral", 0x008080F0},
    {"lightcyan", 0x00FFFFE0},
    {"lightgoldenrodyellow", 0x00D2FAFA},
    {"lightgray", 0x00D3D3D3},
    {"lightgreen", 0x0090EE90},
    {"lightgrey", 0x00D3D3D3},
    {"lightpink", 0x00C1B6FF},
    {"lightsalmon", 0x007AA0FF},
    {"lightseagreen", 0x00AAB220},
    {"lightskyblue", 0x00FACE87},
    {"lightslategray", 0x00998877},
    {"lightslategrey", 0x00998877},
    {"lightsteelblue", 0x00DEC4B0},
    {"lightyellow", 0x00E0FFFF},
    {"lime", 0x0000FF00},
    {"limegreen", 0x0032CD32},
    {"linen", 0x00E6F0FA},
    {"magenta", 0x00FF00FF},
    {"maroon", 0x00000080},
    {"mediumaquamarine", 0x00AACD66},
    {"mediumblue", 0x00CD0000},
    {"mediumorchid", 0x00D355BA},
    {"mediumpurple", 0x00DB7093},
    {"mediumseagreen", 0x0071B33C},
    {"mediumslateblue", 0x00EE687B},
    {"mediumspringgreen", 0x009AFA00},
    {"mediumturquoise", 0x00CCD148},
    {"mediumvioletred", 0x008515C7},
    {"midnightblue", 0x00701919},
    {"mintcream", 0x00FAFFF5},
    {"mistyrose", 0x00E1E4FF},
    {"moccasin", 0x00B5E4FF},
    {"navajowhite", 0x00ADDEFF},
    {"navy", 0x00800000},
    {"none", static_cast<int32_t>(0xE0000000)},
    {"oldlace", 0x00E6F5FD},
    {"olive", 0x00008080},
    {"olivedrab", 0x00238E6B},
    {"orange", 0x0000A5FF},
    {"orangered", 0x000045FF},
    {"orchid", 0x00D670DA},
    {"palegoldenrod", 0x00AAE8EE},
    {"palegreen", 0x0098FB98},
    {"paleturquoise", 0x00EEEEAF},
    {"palevioletred", 0x009370DB},
    {"papayawhip", 0x00D5EFFF},
    {"peachpuff", 0x00B9DAFF},
    {"peru", 0x003F85CD},
    {"pink", 0x00CBC0FF},
    {"plum", 0x00DDA0DD},
    {"powderblue", 0x00E6E0B0},
    {"purple", 0x00800080},
    {"red", 0x000000FF},
    {"rosybrown", 0x008F8FBC},
    {"royalblue", 0x00E16941},
    {"saddlebrown", 0x0013458B},
    {"salmon", 0x007280FA},
    {"sandybrown", 0x0060A4F4},
    {"seagreen", 0x00578B2E},
    {"seashell", 0x00EEF5FF},
    {"sienna", 0x002D52A0},
    {"silver", 0x00C0C0C0},
    {"skyblue", 0x00EBCE87},
    {"slateblue", 0x00CD5A6A},
    {"slategray", 0x00908070},
    {"slategrey", 0x00908070},
    {"snow", 0x00FAFAFF},
    {"springgreen", 0x007FFF00},
    {"steelblue", 0x00B48246},
    {"tan", 0x008CB4D2},
    {"teal", 0x00808000},
    {"thistle", 0x00D8BFD8},
    {"tomato", 0x004763FF},
    {"turquoise", 0x00D0E040},
    {"violet", 0x00EE82EE},
    {"wheat", 0x00B3DEF5},
    {"white", 0x00FFFFFF},
    {"whitesmoke", 0x00F5F5F5},
    {"yellow", 0x0000FFFF},
    {"yellowgreen", 0x0032CD9A},
}};

// Same byte layout as the CSS colours. Some values occur twice here or also in the CSS table, so a
// name does not always survive a round trip: zv-dark-gray (0x00505050) reads back as
// device-white-sec, and zv-black as black.
constexpr std::array<PlixNamedValue, 47> theme_color_rows = {{
    {"device-blue", 0x00F2C261},
    {"device-blue-sec", 0x00804013},
    {"device-green", 0x009AD96C},
    {"device-green-sec", 0x004D6600},
    {"device-orange", 0x0066A6FF},
    {"device-orange-sec", 0x000A1A66},
    {"device-pink", 0x00B778FF},
    {"device-pink-sec", 0x00000066},
    {"device-purple", 0x00F285C5},
    {"device-purple-sec", 0x008C383F},
    {"device-red", 0x006759FF},
    {"device-red-sec", 0x002D0059},
    {"device-teal", 0x00CCD941},
    {"device-teal-sec", 0x00804A00},
    {"device-white", 0x00FFFFFF},
    {"device-white-sec", 0x00505050},
    {"device-yellow", 0x0073E8FF},
    {"device-yellow-sec", 0x00193B80},
    {"zv-aqua", 0x00DEF73B},
    {"zv-black", 0x00000000},
    {"zv-blue", 0x00DE8231},
    {"zv-cerulean", 0x00FF8080},
    {"zv-cyan", 0x00F5D314},
    {"zv-dark-gray", 0x00505050},
    {"zv-extra-dark-gray", 0x00303030},
    {"zv-gray", 0x00808080},
    {"zv-green", 0x0029A600},
    {"zv-green-press", 0x00224013},
    {"zv-indigo", 0x00FF4C5B},
    {"zv-lavender", 0x00F8D8BC},
    {"zv-light-gray", 0x00A0A0A0},
    {"zv-lime", 0x0068FCB8},
    {"zv-magenta", 0x007000F8},
    {"zv-medium-gray", 0x00808080},
    {"zv-mint", 0x007DE35B},
    {"zv-orange", 0x003A6BFC},
    {"zv-peach", 0x0033CCFF},
    {"zv-pink", 0x007834F8},
    {"zv-plum", 0x007C1EA5},
    {"zv-purple", 0x00FC4EBD},
    {"zv-red", 0x00403CF8},
    {"zv-slate", 0x00B59070},
    {"zv-slate-press", 0x00402C1B},
    {"zv-violet", 0x00B828D8},
    {"zv-white", 0x00FFFFFF},
    {"zv-yellow", 0x003CFAE4},
    {"zv-yellow-press", 0x00034039},
}};

// No row of any table has this value, so it can only mean that the name was not found. Zero could
// not serve, being the value of hidden, black and the null event.
constexpr int32_t unknown = static_cast<int32_t>(0x80000000u);
// Keys have their own sentinel, which fits in 16 bits and lies above the highest key code in the
// table, 0x4FC5. Callers of key_code must compare with this one, not with 0x80000000.
constexpr int32_t unknown_key = 0x8000;

// Takes the count from the array's type, so it cannot drift from the array. The arrays have static
// storage, so the returned view may be copied and kept.
template <size_t N>
NamedTable table_of(const std::array<PlixNamedValue, N>& rows) {
  return {rows.data(), static_cast<uint32_t>(N)};
}

// The rows must be sorted by name. The fallback comes back as an ordinary result, so it has to be
// a value that no row holds.
int32_t by_name(NamedTable t, const char* name, int32_t fallback) {
  return find_sorted_value_z(t.rows, t.count, name, fallback);
}

// The tables are not ordered by value, hence the scan from the top. When several rows share a
// value, their order decides the answer, so moving an alias changes what is printed.
const char* by_value(NamedTable t, int32_t value) {
  for (uint32_t i = 0; i < t.count; ++i) {
    if (t.rows[i].value == value) return t.rows[i].name;
  }
  return nullptr;
}

}  // namespace

NamedTable keyword_table() { return table_of(keyword_rows); }
NamedTable state_name_table() { return table_of(state_rows); }
NamedTable key_name_table() { return table_of(key_rows); }
NamedTable css_color_table() { return table_of(css_color_rows); }
NamedTable theme_color_table() { return table_of(theme_color_rows); }

}  // namespace zv::plix

using namespace zv::plix;

int32_t keyword_value(const char* name) { return by_name(keyword_table(), name, unknown); }
int32_t state_value(const char* name) { return by_name(state_name_table(), name, unknown); }
int32_t key_code(const char* name) { return by_name(key_name_table(), name, unknown_key); }

// The two event tables share no name, so the order of the searches affects only speed. The result
// does not tell which table matched; a caller that must accept only markup names has to search
// user_event_table itself.
int32_t event_code(const char* name) {
  const int32_t code = by_name(user_event_table(), name, unknown);
  // Compares with the sentinel and not with 0, because 0 is a real code, that of the name null in
  // the second table.
  return code != unknown ? code : by_name(internal_event_table(), name, unknown);
}

// Passing a null fallback lets the caller tell a missing name from a found one, as
// format_enum_value does.
const char* keyword_name(int32_t value, const char* fallback) {
  const char* name = by_value(keyword_table(), value);
  return name != nullptr ? name : fallback;
}

// CSS names win over theme names: 0x00808080 gives gray although zv-gray and zv-medium-gray have
// that value too. A theme name appears only for a colour that CSS does not name, such as
// 0x00DE8231 for zv-blue.
const char* color_name(uint32_t value, const char* fallback) {
  // The rows hold signed values, so the word is converted first; 0xE0000000 then matches the
  // negative entry for none.
  const int32_t v = static_cast<int32_t>(value);
  const char* name = by_value(css_color_table(), v);
  if (name == nullptr) name = by_value(theme_color_table(), v);
  return name != nullptr ? name : fallback;
}

// Code 0x200D belongs to both continue and ctrl+m and gives continue, the earlier row. Code 0
// gives none, not the fallback.
const char* key_name(int32_t code, const char* fallback) {
  const char* name = by_value(key_name_table(), code);
  return name != nullptr ? name : fallback;
}

// The tables have no code in common, so at most one of them can answer. Codes without a name, such
// as 12, give the fallback.
const char* event_name(int32_t code, const char* fallback) {
  const char* name = by_value(user_event_table(), code);
  if (name == nullptr) name = by_value(internal_event_table(), code);
  return name != nullptr ? name : fallback;
}

// Takes one flag at a time: the test is for equality, so the combination 5 gives the fallback and
// not either name.
const char* filter_flag_name(int32_t flag, const char* fallback) {
  if (flag == 1) return "image-dither";
  if (flag == 4) return "subpixel-position";
  return fallback;
}

// The text is passed with its length, so it may be a slice of a longer string. Only names are
// accepted, not digits, and out is left untouched on failure.
int parse_enum_value(PlixContext*, const char* text, int32_t length, int8_t* out) {
  if (text == nullptr || out == nullptr || length <= 0) return 22;
  const NamedTable t = keyword_table();
  const int32_t value =
      find_sorted_value(t.rows, t.count, text, static_cast<size_t>(length), unknown);
  // One test covers both failures, since the sentinel for an unknown name lies far below -127.
  // bold (77) passes, while indefinite (32767) is a known keyword but does not fit in the byte.
  if (value < -127 || value > 127) return 22;
  *out = static_cast<int8_t>(value);
  return 0;
}

// A value without a keyword is written in decimal, so 3 becomes the text 3, which parse_enum_value
// does not read back.
int format_enum_value(PlixContext*, int32_t value, char* output, size_t size) {
  if (output == nullptr || size == 0) return 132;
  const char* name = keyword_name(value, nullptr);
  const int n = name != nullptr ? std::snprintf(output, size, "%s", name)
                                : std::snprintf(output, size, "%d", value);
  // snprintf returns the length it needed without the terminator, so a result equal to size
  // already means a cut text: hidden needs 7 bytes, and with 6 the call returns 132 with hidde
  // left in the buffer.
  return n < 0 || static_cast<size_t>(n) >= size ? 132 : 0;
}
