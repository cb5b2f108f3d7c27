#include "base/codec/json_writer.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "base/sys/debug_log.h"
#include "base/util/text_util.h"

namespace {

// How each byte is written inside a JSON string: 0 as itself, 'b' 't' 'n' 'f' 'r' '"' '\\'
// after a backslash, 'u' as \u00XX, '8' as the first byte of a UTF-8 sequence to check.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  for (int c = 0x80; c < 0x100; ++c) table[c] = '8';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}
constexpr std::array<char, 256> kEscape = make_escape_table();

// The replacement character, written for each byte that starts no well-formed UTF-8
// character: a peer must receive valid text, and names or messages read from files or apps
// may hold anything.
constexpr char replacement[] = "\xEF\xBF\xBD";

// Bytes of the well-formed UTF-8 character at p (2..4), or 0 when it is none.
uint32_t utf8_character_length(const unsigned char* p) {
  const uint8_t length = Zvutil_Utf8_SequenceLength(*p);
  if (length < 2 || length > 4) return 0;
  for (uint8_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;  // also stops at the NUL
  }
  return zv::util::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(p), length))
             ? length
             : 0;
}

// The escaped form of one ASCII byte; returns its length (1, 2 or 6).
uint32_t escape_byte(unsigned char c, char* out) {
  const char e = kEscape[c];
  if (e == 0) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  out[0] = '\\';
  if (e != 'u') {
    out[1] = e;
    return 2;
  }
  constexpr char hex[] = "0123456789abcdef";
  out[1] = 'u';
  out[2] = '0';
  out[3] = '0';
  out[4] = hex[c >> 4];
  out[5] = hex[c & 0xF];
  return 6;
}

// The escaped form of the character at p (one ASCII byte, a whole UTF-8 character, or the
// replacement character for a byte that starts none); `consumed` receives the bytes of the
// text it stands for. Returns the unit's length (at most 6).
uint32_t escape_unit(const unsigned char* p, char* out, uint32_t& consumed) {
  if (kEscape[*p] != '8') {
    consumed = 1;
    return escape_byte(*p, out);
  }
  consumed = utf8_character_length(p);
  if (consumed == 0) {
    consumed = 1;
    std::memcpy(out, replacement, 3);
    return 3;
  }
  std::memcpy(out, p, consumed);
  return consumed;
}

// Length of the text already in the buffer, or -1 when it has no NUL within size.
int64_t current_length(const char* buffer, uint32_t size) {
  const size_t length = strnlen(buffer, size);
  return length == size ? -1 : static_cast<int64_t>(length);
}

// Appends pieces after the current end; nothing of it counts unless every piece fits with
// the terminator. On failure the old end is re-terminated.
class Appender {
 public:
  Appender(char* buffer, uint32_t size) : m_buffer(buffer), m_size(size) {
    const int64_t length = buffer == nullptr || size == 0 ? -1 : current_length(buffer, size);
    m_usable = length >= 0;
    m_ok = m_usable;
    m_start = m_pos = m_usable ? static_cast<uint32_t>(length) : 0;
  }

  // At an end the caller knows.
  Appender(char* buffer, uint32_t size, uint32_t length)
      : m_buffer(buffer),
        m_size(size),
        m_start(length),
        m_pos(length),
        m_usable(buffer != nullptr && length < size),
        m_ok(m_usable) {}

  void put(std::string_view piece) {
    if (!m_ok) return;
    if (piece.size() >= m_size - m_pos) {
      m_ok = false;
      return;
    }
    std::memcpy(m_buffer + m_pos, piece.data(), piece.size());
    m_pos += static_cast<uint32_t>(piece.size());
  }

  // `,"key":` or just the comma when there is no key.
  void member_prefix(const char* key, bool comma) {
    if (comma) put(",");
    if (key != nullptr) {
      put("\"");
      put(key);
      put("\":");
    }
  }

  void escaped(const char* text) {
    if (!m_ok) return;
    const uint32_t room = m_size - m_pos;
    const uint32_t written = Zvutil_Json_EscapeString(m_buffer + m_pos, room, text, true);
    if (written >= room) {
      m_ok = false;
      return;
    }
    m_pos += written;
  }

  // Whether the piece fitted (an empty one can); the text is terminated either way.
  bool finish_fitted() {
    if (!m_usable) return false;
    if (!m_ok) {
      m_buffer[m_start] = '\0';
      return false;
    }
    m_buffer[m_pos] = '\0';
    return true;
  }
  uint32_t end() const { return m_pos; }

  uint32_t finish() {
    if (!m_usable) return 0;  // not a text we may touch
    if (!m_ok) {
      m_buffer[m_start] = '\0';
      return 0;
    }
    m_buffer[m_pos] = '\0';
    return m_pos - m_start;
  }

 private:
  char* m_buffer;
  uint32_t m_size;
  uint32_t m_start = 0;
  uint32_t m_pos = 0;
  bool m_usable = false;
  bool m_ok = false;
};

template <typename Int>
void put_integer(Appender& out, Int value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof(digits), value);
  out.put(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

template <typename Int>
uint32_t add_integer(char* buffer, uint32_t size, const char* key, Int value, bool comma) {
  Appender out(buffer, size);
  out.member_prefix(key, comma);
  put_integer(out, value);
  return out.finish();
}

uint32_t open_bracket(char* buffer, uint32_t size, const char* key, bool comma, char bracket) {
  const uint32_t needed =
      (key != nullptr ? static_cast<uint32_t>(std::strlen(key)) + 5 : 2) + (comma ? 1 : 0);
  if (buffer == nullptr) return needed - 1;
  if (size == 0) return 0;
  const int64_t length = current_length(buffer, size);
  if (length < 0 || size - static_cast<uint32_t>(length) < needed) return 0;
  Appender out(buffer, size);
  out.member_prefix(key, comma);
  out.put(std::string_view(&bracket, 1));
  return out.finish();
}

uint32_t close_bracket(char* buffer, uint32_t size, char bracket) {
  if (buffer == nullptr) return 1;
  if (size == 0) return 0;
  const int64_t length = current_length(buffer, size);
  if (length < 0 || size - static_cast<uint32_t>(length) < 2) return 0;
  buffer[length] = bracket;
  buffer[length + 1] = '\0';
  return 1;
}

enum class Cut { No, ToFit };

// The common step of the array-string writers and AppendEscaped.
uint32_t append_escaped(char* buffer, uint32_t size, const char* text, bool comma, bool quote,
                        Cut cut) {
  if (buffer == nullptr || size == 0) return 0;
  const int64_t length = current_length(buffer, size);
  if (length < 0) return 0;
  const auto pos = static_cast<uint32_t>(length);
  uint32_t at = pos;
  if (comma) {
    if (pos + 1 >= size) return 0;
    buffer[at++] = ',';
  }
  if (text == nullptr) text = "";
  const uint32_t room = size - at;
  const uint32_t written = Zvutil_Json_EscapeString(buffer + at, room, text, quote);
  if (written < room) return written + (comma ? 1 : 0);
  if (cut == Cut::No || !quote || room < 3) {
    buffer[pos] = '\0';
    return 0;
  }
  // Cut to fit: whole escape sequences and whole UTF-8 characters only, then the closing
  // quote and the NUL in the last two bytes at most.
  const uint32_t limit = size - 2;  // the closing quote's latest place
  uint32_t out = at;
  buffer[out++] = '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  char unit[6];
  for (;;) {
    if (*p == 0) break;
    uint32_t consumed = 1;
    const uint32_t unit_length = escape_unit(p, unit, consumed);
    if (out + unit_length > limit) break;
    std::memcpy(buffer + out, unit, unit_length);
    out += unit_length;
    p += consumed;
  }
  buffer[out++] = '"';
  buffer[out] = '\0';
  return out;
}

}  // namespace

uint32_t Zvutil_Json_EscapeString(char* out, uint32_t room, const char* text, bool quote) {
  if (out == nullptr || room == 0) return 0;
  if (text == nullptr) text = "";
  uint32_t pos = 0;
  if (quote) out[pos++] = '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (;;) {
    // Bytes that stand for themselves, in bulk.
    const unsigned char* run = p;
    while (*p != 0 && kEscape[*p] == 0) ++p;
    if (p != run) {
      const auto length = static_cast<uint32_t>(p - run);
      if (length > room - pos) {
        std::memcpy(out + pos, run, room - pos);
        return room;
      }
      std::memcpy(out + pos, run, length);
      pos += length;
    }
    if (*p == 0) break;
    char unit[6];
    uint32_t consumed = 1;
    const uint32_t unit_length = escape_unit(p, unit, consumed);
    if (unit_length > room - pos) return room;
    std::memcpy(out + pos, unit, unit_length);
    pos += unit_length;
    p += consumed;
  }
  if (quote) {
    if (pos == room) return room;
    out[pos++] = '"';
  }
  if (pos < room) out[pos] = '\0';
  return pos;
}

uint32_t Zvutil_Json_AddRaw(char* buffer, uint32_t size, const char* key, const char* raw,
                            bool comma) {
  Appender out(buffer, size);
  out.member_prefix(key, comma);
  out.put(raw != nullptr ? raw : "null");
  return out.finish();
}

uint32_t Zvutil_Json_AddInt(char* buffer, uint32_t size, const char* key, int32_t value,
                            bool comma) {
  return add_integer(buffer, size, key, value, comma);
}

uint32_t Zvutil_Json_AddUint(char* buffer, uint32_t size, const char* key, uint32_t value,
                             bool comma) {
  return add_integer(buffer, size, key, value, comma);
}

uint32_t Zvutil_Json_AddDouble(char* buffer, uint32_t size, const char* key, double value,
                               bool comma) {
  char digits[32];
  const size_t length = zv::util::format_double_g(value, digits);
  Appender out(buffer, size);
  out.member_prefix(key, comma);
  out.put(std::string_view(digits, length));
  return out.finish();
}

uint32_t Zvutil_Json_AddBool(char* buffer, uint32_t size, const char* key, bool value,
                             bool comma) {
  Appender out(buffer, size);
  out.member_prefix(key, comma);
  out.put(value ? "true" : "false");
  return out.finish();
}

uint32_t Zvutil_Json_AddString(char* buffer, uint32_t size, const char* key, const char* text,
                               bool comma) {
  Appender out(buffer, size);
  out.member_prefix(key, comma);
  if (text == nullptr) {
    out.put("null");
  } else {
    out.escaped(text);
  }
  return out.finish();
}

uint32_t Zvutil_Json_AddArrayString(char* buffer, uint32_t size, const char* text, bool comma) {
  return append_escaped(buffer, size, text, comma, true, Cut::No);
}

uint32_t Zvutil_Json_AddArrayStringTruncated(char* buffer, uint32_t size, const char* text,
                                             bool comma) {
  return append_escaped(buffer, size, text, comma, true, Cut::ToFit);
}

uint32_t Zvutil_Json_AppendEscaped(char* buffer, uint32_t size, const char* text) {
  return append_escaped(buffer, size, text, false, false, Cut::No);
}

uint32_t Zvutil_Json_OpenObject(char* buffer, uint32_t size, const char* key, bool comma) {
  return open_bracket(buffer, size, key, comma, '{');
}

uint32_t Zvutil_Json_CloseObject(char* buffer, uint32_t size) {
  return close_bracket(buffer, size, '}');
}

uint32_t Zvutil_Json_OpenArray(char* buffer, uint32_t size, const char* key, bool comma) {
  return open_bracket(buffer, size, key, comma, '[');
}

uint32_t Zvutil_Json_CloseArray(char* buffer, uint32_t size) {
  return close_bracket(buffer, size, ']');
}

void Zvutil_Json_Log(const char* text) {
  if (text == nullptr) return;
  constexpr uint32_t max_line = 199;
  char line[max_line + 1];
  uint32_t length = 0;
  uint32_t depth = 0;
  bool in_string = false;
  auto flush = [&]() {
    if (length == 0) return;
    line[length] = '\0';
    Zv_DebugLog_Print(kzv_log_debug, "%s", line);
    length = 0;
  };
  auto put = [&](char c) {
    if (length == 0) {
      // Indentation opens every line, capped so that some text always fits.
      const uint32_t indent = depth < max_line / 2 ? depth : max_line / 2;
      std::memset(line, ' ', indent);
      length = indent;
    }
    line[length++] = c;
    if (length == max_line) flush();
  };
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    if (in_string) {
      put(c);
      if (c == '\\' && p[1] != '\0') {
        put(*++p);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        put(c);
        break;
      case '{':
      case '[':
        put(c);
        flush();
        ++depth;
        break;
      case '}':
      case ']':
        flush();
        if (depth > 0) --depth;
        put(c);
        break;
      case ',':
        put(c);
        flush();
        break;
      default:
        put(c);
    }
  }
  flush();
}

namespace zv::codec {

JsonAppender::JsonAppender(char* buffer, uint32_t size) : m_buffer(buffer), m_size(size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
}

template <typename Write>
bool JsonAppender::append(Write write) {
  Appender out(m_buffer, m_size, m_length);
  write(out);
  if (!out.finish_fitted()) return false;
  m_length = out.end();
  return true;
}

bool JsonAppender::raw(const char* key, const char* raw, bool comma) {
  return append([&](Appender& out) {
    out.member_prefix(key, comma);
    out.put(raw != nullptr ? raw : "null");
  });
}

bool JsonAppender::integer(const char* key, int32_t value, bool comma) {
  return append([&](Appender& out) {
    out.member_prefix(key, comma);
    put_integer(out, value);
  });
}

bool JsonAppender::string(const char* key, const char* text, bool comma) {
  return append([&](Appender& out) {
    out.member_prefix(key, comma);
    if (text == nullptr) {
      out.put("null");
    } else {
      out.escaped(text);
    }
  });
}

bool JsonAppender::open_object(const char* key, bool comma) {
  return append([&](Appender& out) {
    out.member_prefix(key, comma);
    out.put("{");
  });
}

bool JsonAppender::close_object() {
  return append([](Appender& out) { out.put("}"); });
}

void JsonAppender::cut(uint32_t length) {
  if (length >= m_length) return;
  m_length = length;
  m_buffer[length] = '\0';
}

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  // Copied into a terminated string: the character checks stop at its NUL.
  const std::string terminated(text);
  const auto* p = reinterpret_cast<const unsigned char*>(terminated.c_str());
  const auto* end = p + terminated.size();
  while (p < end) {
    char unit[6];
    uint32_t consumed = 1;
    out.append(unit, escape_unit(p, unit, consumed));
    p += consumed;
  }
  out += '"';
  return out;
}

}  // namespace zv::codec
