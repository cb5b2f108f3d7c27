#include "base/codec/json_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/util/text_util.h"

// Every scan below stops at the text's NUL, including after a backslash, so no input can
// make the reader look past the terminator, except within the aligned 16-byte block that
// holds it (see find_in_blocks), whose bytes never change a result.

namespace zv::codec {

namespace {

constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* skip_space(const char* p) {
  while (is_space(*p)) ++p;
  return p;
}

// Byte classes for the scans: one table look-up per byte instead of a comparison per byte
// that could stop the scan.
struct ByteClasses {
  bool ends_string_run[256] = {};  // quote, backslash, NUL
  bool stops_bracket_scan[256] = {};  // NUL, quote, any bracket
};

constexpr ByteClasses make_byte_classes() {
  ByteClasses classes;
  for (const unsigned char c : {'"', '\\', '\0'}) classes.ends_string_run[c] = true;
  for (const unsigned char c : {'\0', '"', '{', '}', '[', ']'}) {
    classes.stops_bracket_scan[c] = true;
  }
  return classes;
}

constexpr ByteClasses kByteClasses = make_byte_classes();

#if defined(__SSE2__)
// An aligned 16-byte block of the text. Such a block never crosses a page, so the bytes of
// the terminator's block that lie past it can be read; the address checker does not know
// that, hence its exemption.
__attribute__((no_sanitize("address"))) __m128i load_block(const char* block) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(block));
}

// The first byte from p for which `match` (a 16-byte block -> a bit per byte) has its bit
// set; `match` must also match NUL. Blocks are read whole and aligned (load_block): bits
// for bytes before p are shifted out, bits past the first NUL never reached.
template <typename Match>
__attribute__((always_inline)) inline const char* find_in_blocks(const char* p, Match match) {
  const auto address = reinterpret_cast<uintptr_t>(p);
  const char* block = p - (address & 15);
  auto mask = static_cast<uint32_t>(match(load_block(block)));
  mask >>= address & 15;
  if (mask != 0) return p + __builtin_ctz(mask);
  for (;;) {
    block += 16;
    mask = static_cast<uint32_t>(match(load_block(block)));
    if (mask != 0) return block + __builtin_ctz(mask);
  }
}
#endif

// The next quote, backslash or NUL from p: sixteen bytes at a time where the processor can
// compare them at once, else a byte at a time for the first 32 (most strings end within a
// few bytes) and then the C library's search (base64 data of several KiB).
__attribute__((always_inline)) inline const char* find_quote_or_backslash(const char* p) {
#if defined(__SSE2__)
  return find_in_blocks(p, [](__m128i bytes) {
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
        _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    return _mm_movemask_epi8(hits);
  });
#else
  for (int i = 0; i < 32; ++i, ++p) {
    if (kByteClasses.ends_string_run[static_cast<unsigned char>(*p)]) return p;
  }
  return p + std::strcspn(p, "\"\\");
#endif
}

// The first `"key"` (the key and its two quotes) from p, or null. Only the quotes are
// looked for in bulk; the key is compared where one stands, and a mismatch (at the latest
// the text's NUL) ends the comparison.
bool key_stands_at(const char* quote, const char* key, size_t key_length) {
  size_t at = 0;
  while (at < key_length && quote[1 + at] == key[at]) ++at;
  return at == key_length && quote[1 + key_length] == '"';
}

#if defined(__SSE2__)
// Aligned blocks as in find_in_blocks. Only the quotes followed by the key's first byte (the
// closing quote for an empty key) are tried; the next byte of a block's last quote lies in
// the next block, so that quote is always tried.
const char* find_quoted(const char* p, const char* key, size_t key_length) {
  const __m128i first = _mm_set1_epi8(key_length != 0 ? key[0] : '"');
  const auto candidates = [&](const char* block) {
    const __m128i bytes = load_block(block);
    const auto quotes =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))));
    const auto firsts = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, first)));
    const auto nuls =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    return (quotes & ((firsts >> 1) | 0x8000u)) | nuls;
  };
  const auto address = reinterpret_cast<uintptr_t>(p);
  const char* block = p - (address & 15);
  uint32_t mask = candidates(block) & (0xFFFFu << (address & 15));
  for (;;) {
    for (; mask != 0; mask &= mask - 1) {
      const char* quote = block + __builtin_ctz(mask);
      if (*quote == '\0') return nullptr;
      if (key_stands_at(quote, key, key_length)) return quote;
    }
    block += 16;
    mask = candidates(block);
  }
}
#else
const char* find_quoted(const char* p, const char* key, size_t key_length) {
  for (;; ++p) {
    while (*p != '"' && *p != '\0') ++p;
    if (*p == '\0') return nullptr;
    if (key_stands_at(p, key, key_length)) return p;
  }
}
#endif

// p at an opening quote; returns the byte after the closing quote, or null at the end of
// the text. A backslash escapes the next byte.
const char* skip_string(const char* p) {
  ++p;
  for (;;) {
    p = find_quote_or_backslash(p);
    const char c = *p;
    if (c == '"') return p + 1;
    if (c == '\0') return nullptr;
    if (p[1] == '\0') return nullptr;  // a backslash escapes the next byte
    p += 2;
  }
}

// p at `{` or `[`; returns the byte after the matching closing bracket of the same kind, or
// null at the end of the text. Strings are stepped over whole (a backslash in one escapes
// the next byte); brackets of the other kind do not count.
#if defined(__SSE2__)
// Aligned blocks as in find_in_blocks, each holding several of the bytes that matter (JSON
// is dense with quotes and brackets): they are found for the whole block at once. In a block
// without backslashes the strings are found from the quotes alone and only the brackets
// outside them are taken in turn; a block with escapes takes its bytes one by one.
const char* skip_brackets(const char* p) {
  const char open = *p;
  const char close = open == '{' ? '}' : ']';
  const __m128i opens = _mm_set1_epi8(open);
  const __m128i closes = _mm_set1_epi8(close);
  const auto address = reinterpret_cast<uintptr_t>(p);
  const char* block = p - (address & 15);
  uint32_t from = 0xFFFFu << (address & 15);  // the block's bytes that belong to the text
  int64_t depth = 0;
  bool in_string = false;
  bool skip_first = false;  // the block's first byte is escaped by the last one before it
  for (;; block += 16, from = 0xFFFFu) {
    const __m128i bytes = load_block(block);
    const auto bits = [&](__m128i match) {
      return static_cast<uint32_t>(_mm_movemask_epi8(match)) & from;
    };
    const uint32_t quotes = bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
    const uint32_t backslashes = bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    const uint32_t brackets =
        bits(_mm_or_si128(_mm_cmpeq_epi8(bytes, opens), _mm_cmpeq_epi8(bytes, closes)));
    const uint32_t nuls = bits(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    if (backslashes == 0 && !skip_first) {
      // No escapes: the bytes inside strings are those after an odd number of quotes (the
      // running parity of the quotes, carried from the block before), and the brackets
      // outside them are taken in turn.
      uint32_t parity = quotes;
      parity ^= parity << 1;
      parity ^= parity << 2;
      parity ^= parity << 4;
      parity ^= parity << 8;
      const uint32_t inside = (in_string ? ~parity : parity) & 0xFFFFu;
      // Nothing from the text's NUL on.
      const uint32_t before_nul = nuls != 0 ? (1u << __builtin_ctz(nuls)) - 1 : 0xFFFFu;
      for (uint32_t mask = brackets & ~inside & before_nul; mask != 0; mask &= mask - 1) {
        const int at = __builtin_ctz(mask);
        if (block[at] == open) {
          ++depth;
        } else if (--depth == 0) {
          return block + at + 1;
        }
      }
      if (nuls != 0) return nullptr;
      in_string ^= (__builtin_popcount(quotes) & 1) != 0;
      continue;
    }
    // A block with escapes: its quotes, backslashes, brackets and NUL one by one.
    uint32_t mask = quotes | backslashes | brackets | nuls;
    if (skip_first) {
      mask &= ~1u;
      skip_first = false;
    }
    for (; mask != 0; mask &= mask - 1) {
      const int at = __builtin_ctz(mask);
      const char c = block[at];
      if (c == '\0') return nullptr;
      if (in_string) {
        if (c == '"') {
          in_string = false;
        } else if (c == '\\') {
          // The escaped byte is passed over whatever it is; a NUL still ends the text.
          if (block[at + 1] == '\0') return nullptr;
          if (at == 15) {
            skip_first = true;
          } else {
            mask &= ~(1u << (at + 1));
          }
        }
      } else if (c == '"') {
        in_string = true;
      } else if (c == open) {
        ++depth;
      } else if (c == close) {
        if (--depth == 0) return block + at + 1;
      }
      // A backslash outside a string is an ordinary byte.
    }
  }
}
#else
const char* skip_brackets(const char* p) {
  const char open = *p;
  const char close = open == '{' ? '}' : ']';
  int64_t depth = 0;
  for (;;) {
    while (!kByteClasses.stops_bracket_scan[static_cast<unsigned char>(*p)]) ++p;
    const char c = *p;
    if (c == '\0') return nullptr;
    if (c == '"') {
      p = skip_string(p);
      if (p == nullptr) return nullptr;
      continue;
    }
    if (c == open) {
      ++depth;
    } else if (c == close) {
      if (--depth == 0) return p + 1;
    }
    ++p;
  }
}
#endif

// From an element's first byte (whitespace skipped) to the first byte after the comma that
// ends it: the next element's position, -3 at the array's `]`, or -2 for malformed text.
// Strings and brackets are stepped over whole; a bare token ends at `,`, a blank, `]` or `}`.
JsonFound next_element(const char* p) {
  for (;;) {
    const char c = *p;
    if (c == ',') {
      return {kzv_json_ok, p + 1};
    } else if (c == ']') {
      return {kzv_json_index_past_end, nullptr};
    } else if (c == '"') {
      p = skip_string(p);
      if (p == nullptr) return {kzv_json_malformed, nullptr};
    } else if (c == '[' || c == '{') {
      p = skip_brackets(p);
      if (p == nullptr) return {kzv_json_malformed, nullptr};
    } else if (c == '}' || c == '\0') {
      return {kzv_json_malformed, nullptr};
    } else {
      while (*p != ',' && *p != ' ' && *p != ']' && *p != '}' && *p != '\0') ++p;
      if (*p == '\0') return {kzv_json_malformed, nullptr};
    }
    p = skip_space(p);
  }
}

// Element `index` of the array whose `[` is at p.
JsonFound walk_array(const char* p, int32_t index) {
  ++p;
  for (int32_t element = 0;; ++element) {
    p = skip_space(p);
    if (element == index) return {kzv_json_ok, p};
    const JsonFound next = next_element(p);
    if (next.status != kzv_json_ok) return next;
    p = next.value;
  }
}

// The value starts at p (after a colon, or the text itself). A value that is not an array
// stands for its own element 0 and has no further ones: callers that walk "elements" until
// past the end would otherwise be handed the same value for ever.
JsonFound select_element(const char* p, int32_t index) {
  p = skip_space(p);
  if (*p == '\0') return {kzv_json_malformed, nullptr};
  if (index == -1) return {kzv_json_ok, p};
  if (*p != '[') {
    return index >= 1 ? JsonFound{kzv_json_index_past_end, nullptr} : JsonFound{kzv_json_ok, p};
  }
  return walk_array(p, index);
}

// A value's end, for stepping over members of the outermost object.
const char* skip_value(const char* p) {
  if (*p == '"') return skip_string(p);
  if (*p == '{' || *p == '[') return skip_brackets(p);
  while (*p != '\0' && *p != ',' && *p != '}' && *p != ']' && !is_space(*p)) ++p;
  return p;
}

// p at the `u` of `\uXXXX`; returns the code unit, or -1 when a NUL cuts the digits.
int32_t read_escape_unit(const char* p) {
  int32_t unit = 0;
  for (int i = 1; i <= 4; ++i) {
    if (p[i] == '\0') return -1;
    // Any byte that is not a hex digit counts as 0.
    unit = unit * 16 + std::max(0, zv::util::hex_digit_value(p[i]));
  }
  return unit;
}

// A value copied as it stands (containers, numbers, literals) with its terminator.
int32_t copy_verbatim(const char* value, uint32_t length, char* buffer, uint32_t size,
                      uint32_t* out_consumed, uint32_t* out_copied) {
  if (length >= size) return kzv_json_bad_argument;
  std::memmove(buffer, value, length);
  buffer[length] = '\0';
  if (out_consumed != nullptr) *out_consumed = length;
  if (out_copied != nullptr) *out_copied = length;
  return kzv_json_ok;
}

int32_t copy_string(const char* value, char* buffer, uint32_t size, uint32_t* out_consumed,
                    uint32_t* out_copied) {
  const char* p = value + 1;
  uint32_t pos = 0;
  const uint32_t last = size - 1;  // the terminator's place when the buffer fills
  for (;;) {
    // Plain bytes in bulk up to the next quote, backslash or NUL.
    const char* run = p;
    p = find_quote_or_backslash(p);
    if (p != run) {
      const auto length = static_cast<uint32_t>(p - run);
      if (length > last - pos) {
        std::memmove(buffer + pos, run, last - pos);
        buffer[last] = '\0';
        return kzv_json_bad_argument;
      }
      std::memmove(buffer + pos, run, length);
      pos += length;
    }
    const char c = *p;
    if (c == '\0') {
      buffer[pos] = '\0';
      return kzv_json_malformed;
    }
    if (c == '"') {
      buffer[pos] = '\0';
      if (out_consumed != nullptr) *out_consumed = static_cast<uint32_t>(p + 1 - value);
      if (out_copied != nullptr) *out_copied = pos;
      return kzv_json_ok;
    }
    // A backslash.
    const auto e = static_cast<unsigned char>(p[1]);
    if (e == 'u') {
      int32_t unit = read_escape_unit(p + 1);
      if (unit < 0) {
        buffer[pos] = '\0';
        return kzv_json_malformed;
      }
      p += 6;
      uint32_t code_point = static_cast<uint32_t>(unit);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const int32_t low = (p[0] == '\\' && p[1] == 'u') ? read_escape_unit(p + 1) : -1;
        if (low < 0xDC00 || low > 0xDFFF) {
          buffer[pos] = '\0';
          return kzv_json_malformed;
        }
        p += 6;
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + static_cast<uint32_t>(low - 0xDC00);
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // A low surrogate without its high half encodes no character, and its UTF-8 form is
        // not valid text: the replacement character stands for it.
        code_point = 0xFFFD;
      }
      const uint32_t room = last - pos;
      const uint8_t written =
          Zvutil_Utf8_Encode(code_point, buffer + pos, static_cast<uint8_t>(room > 255 ? 255 : room));
      if (written == 0) {
        buffer[pos] = '\0';
        return kzv_json_bad_argument;
      }
      pos += written;
      continue;
    }
    char out;
    switch (e) {
      case 'b': out = '\b'; break;
      case 'f': out = '\f'; break;
      case 'n': out = '\n'; break;
      case 'r': out = '\r'; break;
      case 't': out = '\t'; break;
      default:
        if (e < 0x1F || e >= 0x80) {  // also a NUL right after the backslash
          buffer[pos] = '\0';
          return kzv_json_malformed;
        }
        out = static_cast<char>(e);
    }
    if (pos == last) {
      buffer[last] = '\0';
      return kzv_json_bad_argument;
    }
    buffer[pos++] = out;
    p += 2;
  }
}

// Literal words and numbers: the value's characters, then only whitespace before a NUL,
// `,`, `]` or `}`.
int32_t copy_scalar(const char* value, char* buffer, uint32_t size, uint32_t* out_consumed,
                    uint32_t* out_copied) {
  const char* p = value;
  // Numbers are the common case: the words are compared only when the first letter fits.
  if (*p == 't' && std::strncmp(p, "true", 4) == 0) {
    p += 4;
  } else if (*p == 'f' && std::strncmp(p, "false", 5) == 0) {
    p += 5;
  } else if (*p == 'n' && std::strncmp(p, "null", 4) == 0) {
    p += 4;
  } else {
    p = skip_space(p);
    if (*p == '+' || *p == '-') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    while (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    // Exponents are valid JSON (and what JavaScript writes for very small or large numbers).
    if (*p == 'e' || *p == 'E') {
      const char* q = p + 1;
      if (*q == '+' || *q == '-') ++q;
      if (*q >= '0' && *q <= '9') {
        while (*q >= '0' && *q <= '9') ++q;
        p = q;
      }
    }
  }
  const auto length = static_cast<uint32_t>(p - value);
  const char* after = skip_space(p);
  if (*after != '\0' && *after != ',' && *after != ']' && *after != '}') {
    return kzv_json_malformed;
  }
  return copy_verbatim(value, length, buffer, size, out_consumed, out_copied);
}

}  // namespace

int32_t json_copy_value(const char* value, char* buffer, uint32_t size, uint32_t* out_consumed,
                        uint32_t* out_copied) {
  if (value == nullptr || buffer == nullptr || size == 0) return kzv_json_bad_argument;
  const char c = *value;
  if (c == '{' || c == '[') {
    const char* end = skip_brackets(value);
    if (end == nullptr) return kzv_json_malformed;
    return copy_verbatim(value, static_cast<uint32_t>(end - value), buffer, size, out_consumed,
                         out_copied);
  }
  if (c == '"') return copy_string(value, buffer, size, out_consumed, out_copied);
  return copy_scalar(value, buffer, size, out_consumed, out_copied);
}

JsonArrayCursor::JsonArrayCursor(const char* value) {
  if (value == nullptr) return;
  value = skip_space(value);
  if (*value != '[') return;
  m_is_array = true;
  m_at = value + 1;
  m_end_status = kzv_json_index_past_end;
}

int32_t JsonArrayCursor::next(char* buffer, uint32_t size) {
  if (m_at == nullptr) return m_end_status;
  const char* p = skip_space(m_at);
  uint32_t consumed = 0;
  const int32_t status = json_copy_value(p, buffer, size, &consumed, nullptr);
  // An object or array copied whole was stepped over by the copy; the walk goes on from its
  // end instead of stepping over it again (the same bracket matching).
  const bool container = *p == '{' || *p == '[';
  const JsonFound after = next_element(status == kzv_json_ok && container ? skip_space(p + consumed)
                                                                           : p);
  m_at = after.value;
  if (after.status != kzv_json_ok) m_end_status = after.status;
  return status;
}

JsonFound json_find_member(const char* text, const char* key, int32_t index) {
  if (text == nullptr) return {kzv_json_bad_argument, nullptr};
  if (key == nullptr) return select_element(text, index);
  const size_t key_length = std::strlen(key);
  const char* p = skip_space(text);
  if (*p == '\0') return {kzv_json_malformed, nullptr};
  if (*p != '{') return {kzv_json_key_absent, nullptr};
  ++p;
  for (;;) {
    p = skip_space(p);
    if (*p == '}') return {kzv_json_key_absent, nullptr};
    if (*p != '"') return {kzv_json_malformed, nullptr};
    const char* name = p + 1;
    p = skip_string(p);
    if (p == nullptr) return {kzv_json_malformed, nullptr};
    const auto name_length = static_cast<size_t>(p - 1 - name);
    p = skip_space(p);
    if (*p != ':') return {kzv_json_malformed, nullptr};
    p = skip_space(p + 1);
    if (*p == '\0') return {kzv_json_malformed, nullptr};
    if (name_length == key_length && std::memcmp(name, key, key_length) == 0) {
      return select_element(p, index);
    }
    p = skip_value(p);
    if (p == nullptr) return {kzv_json_malformed, nullptr};
    p = skip_space(p);
    if (*p == ',') {
      ++p;
    } else if (*p == '}') {
      return {kzv_json_key_absent, nullptr};
    } else {
      return {kzv_json_malformed, nullptr};
    }
  }
}

JsonObjectMembers::JsonObjectMembers(const char* text) : m_text(text) {
  // The walk of json_find_member, noting every member instead of comparing it.
  if (text == nullptr) {
    m_end_status = kzv_json_bad_argument;
    return;
  }
  const char* p = skip_space(text);
  if (*p == '\0') return;
  if (*p != '{') {
    m_end_status = kzv_json_key_absent;
    return;
  }
  ++p;
  for (;;) {
    p = skip_space(p);
    if (*p == '}') {
      m_end_status = kzv_json_key_absent;
      return;
    }
    if (*p != '"') return;
    const char* name = p + 1;
    p = skip_string(p);
    if (p == nullptr) return;
    const auto name_length = static_cast<uint32_t>(p - 1 - name);
    p = skip_space(p);
    if (*p != ':') return;
    p = skip_space(p + 1);
    if (*p == '\0') return;
    const char* value = p;
    p = skip_value(p);
    if (m_count < capacity) {
      // A value that does not end is noted too: json_find_member finds it before it fails.
      m_members[m_count++] = Member{name, name_length, value, p};
    } else {
      m_overflow = true;
      return;
    }
    if (p == nullptr) return;
    p = skip_space(p);
    if (*p == ',') {
      ++p;
    } else if (*p == '}') {
      m_end_status = kzv_json_key_absent;
      return;
    } else {
      return;
    }
  }
}

const JsonObjectMembers::Member* JsonObjectMembers::lookup(const char* key) const {
  // Keys and names are a few bytes: measured and compared in place rather than through
  // library calls, a name of another length or first byte passed over at once.
  size_t key_length = 0;
  while (key[key_length] != '\0') ++key_length;
  for (uint32_t i = 0; i < m_count; ++i) {
    const Member& member = m_members[i];
    if (member.name_length != key_length || (key_length != 0 && member.name[0] != key[0])) {
      continue;
    }
    size_t at = 1;
    while (at < key_length && member.name[at] == key[at]) ++at;
    if (at >= key_length) return &member;
  }
  return nullptr;
}

JsonFound JsonObjectMembers::find(const char* key, int32_t index) const {
  if (m_text == nullptr) return {kzv_json_bad_argument, nullptr};
  if (key == nullptr) return select_element(m_text, index);
  const Member* member = lookup(key);
  if (member != nullptr) return select_element(member->value, index);
  if (m_overflow) return json_find_member(m_text, key, index);
  return {m_end_status, nullptr};
}

int32_t JsonObjectMembers::get(uint32_t length, const char* key, int32_t index, char* buffer,
                               uint32_t size, uint32_t* out_length) const {
  if (m_text == nullptr || buffer == nullptr || size == 0) return kzv_json_bad_argument;
  if (m_text[length] != '\0') return kzv_json_not_terminated;
  const Member* member = key != nullptr ? lookup(key) : nullptr;
  if (member != nullptr && member->end != nullptr) {
    const char first = *member->value;
    const auto span = static_cast<uint32_t>(member->end - member->value);
    if ((first == '{' || first == '[') && (index == -1 || first == '{')) {
      // A whole value (or an object, which is its own element 0 and has no other) whose end
      // the walk found: copied as it stands without stepping over it again.
      if (index >= 1) return kzv_json_index_past_end;
      return copy_verbatim(member->value, span, buffer, size, nullptr, out_length);
    }
    if (first == '"' && (index == -1 || index == 0) && span - 2 < size &&
        std::memchr(member->value + 1, '\\', span - 2) == nullptr) {
      // A string without escapes (its own element 0) that fits: its bytes between the quotes
      // are its text.
      return copy_verbatim(member->value + 1, span - 2, buffer, size, nullptr, out_length);
    }
  }
  if (member != nullptr) {
    if (const JsonFound found = select_element(member->value, index); found.status != kzv_json_ok) {
      return found.status;
    } else {
      return json_copy_value(found.value, buffer, size, nullptr, out_length);
    }
  }
  const JsonFound found = find(key, index);
  if (found.status != kzv_json_ok) return found.status;
  return json_copy_value(found.value, buffer, size, nullptr, out_length);
}

namespace {

// The search of json_find_value for a key of known length without NUL bytes.
JsonFound search_key_value(const char* text, const char* key_text, size_t key_length,
                           int32_t index) {
  // The first `"key"` followed by a colon, at any depth.
  for (const char* hit = find_quoted(text, key_text, key_length); hit != nullptr;
       hit = find_quoted(hit + 1, key_text, key_length)) {
    const char* after = skip_space(hit + key_length + 2);
    if (*after != ':') continue;
    if (index != -1) return select_element(after + 1, index);
    // The whole value (select_element's first step, without the call).
    const char* value = skip_space(after + 1);
    if (*value == '\0') return {kzv_json_malformed, nullptr};
    return {kzv_json_ok, value};
  }
  return {kzv_json_key_absent, nullptr};
}

}  // namespace

JsonFound json_find_value(const char* text, const char* key, int32_t index) {
  if (text == nullptr) return {kzv_json_bad_argument, nullptr};
  if (key == nullptr) return select_element(text, index);
  return search_key_value(text, key, std::strlen(key), index);
}

JsonFound json_find_value(const char* text, std::string_view key, int32_t index) {
  if (text == nullptr) return {kzv_json_bad_argument, nullptr};
  // A NUL inside the key would be compared with the text's own and the comparison go on
  // past it: the key ends there, as a C text's does.
  if (const size_t nul = key.find('\0'); nul != std::string_view::npos) key = key.substr(0, nul);
  return search_key_value(text, key.data(), key.size(), index);
}

namespace {

// The bytes the index takes as whitespace (JSON's four) and in numbers and words: none that
// the text readers would take as whitespace or as the end of a value.
struct IndexClasses {
  bool space[256] = {};
  bool scalar[256] = {};
};

constexpr IndexClasses make_index_classes() {
  IndexClasses classes;
  for (const unsigned char c : {' ', '\t', '\n', '\r'}) classes.space[c] = true;
  for (int c = '0'; c <= '9'; ++c) classes.scalar[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) classes.scalar[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) classes.scalar[c] = true;
  for (const unsigned char c : {'+', '-', '.'}) classes.scalar[c] = true;
  return classes;
}

constexpr IndexClasses kIndexClasses = make_index_classes();

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                   1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

const char* skip_json_space(const char* p) {
  // Most values and separators follow each other without any: one comparison then.
  while (static_cast<unsigned char>(*p) <= ' ' && kIndexClasses.space[static_cast<unsigned char>(*p)]) {
    ++p;
  }
  return p;
}

// The text search over a copy of the value's text, for the keys the index cannot answer for.
[[gnu::noinline]] JsonFound search_copy(const char* value, uint32_t size, std::string_view key,
                                        int32_t index) {
  const std::string copy(value, size);
  const JsonFound found = json_find_value(copy.c_str(), key, index);
  if (found.status != kzv_json_ok) return found;
  return {kzv_json_ok, value + (found.value - copy.c_str())};
}

}  // namespace

JsonIndex::JsonIndex(uint32_t capacity)
    : m_nodes(new (std::nothrow) Node[capacity]), m_capacity(m_nodes != nullptr ? capacity : 0) {}

bool JsonIndex::build(const char* text, uint32_t length) {
  m_count = 0;
  m_text = text;
  if (text == nullptr) return false;
  constexpr uint32_t max_depth = 64;
  uint32_t open[max_depth];  // the containers open around the innermost one
  char closes[max_depth];    // and their closing brackets
  uint32_t depth = 0;
  uint32_t container = 0;  // the innermost container open (when depth > 0)
  char close = '\0';       // its closing bracket
  Node* const nodes = m_nodes.get();
  uint32_t count = 0;
  const auto offset = [text](const char* p) { return static_cast<uint32_t>(p - text); };
  const char* p = skip_json_space(text);
  for (;;) {
    // Inside an object, the member's name and colon first.
    uint32_t name = 0;
    uint32_t name_length = no_name;
    if (close == '}') {
      if (*p != '"') return false;
      const char* quote = find_quote_or_backslash(p + 1);
      if (*quote != '"') return false;
      name = offset(p + 1);
      name_length = offset(quote) - name;
      p = quote + 1;
      if (*p != ':') {
        p = skip_json_space(p);
        if (*p != ':') return false;
      }
      p = skip_json_space(p + 1);
    }
    if (count == m_capacity) return false;
    Node& node = nodes[count++];
    node.start = offset(p);
    node.name = name;
    node.name_length = name_length;
    const char c = *p;
    node.exact = false;
    if (c == '"') {
      const char* quote = find_quote_or_backslash(p + 1);
      if (*quote != '"') return false;  // an escape, or the end of the text
      p = quote + 1;
    } else if (c == '{' || c == '[') {
      if (depth == max_depth) return false;
      open[depth] = container;
      closes[depth++] = close;
      container = count - 1;
      close = c == '{' ? '}' : ']';
      p = skip_json_space(p + 1);
      if (*p != close) continue;  // its first member or element
      // Empty: closed below.
    } else {
      // A plain decimal is summed on the way (its readers would sum it again).
      const char* q = p + (c == '-' || c == '+' ? 1 : 0);
      const char* const digits_start = q;
      uint64_t mantissa = 0;
      for (uint32_t digit; (digit = static_cast<unsigned char>(*q) - '0') < 10; ++q) {
        mantissa = mantissa * 10 + digit;
      }
      size_t digits = static_cast<size_t>(q - digits_start);
      size_t fraction = 0;
      if (*q == '.') {
        const char* const fraction_start = ++q;
        for (uint32_t digit; (digit = static_cast<unsigned char>(*q) - '0') < 10; ++q) {
          mantissa = mantissa * 10 + digit;
        }
        fraction = static_cast<size_t>(q - fraction_start);
        digits += fraction;
      }
      const char* const decimal_end = q;
      while (kIndexClasses.scalar[static_cast<unsigned char>(*q)]) ++q;
      if (q == p) return false;
      // Fifteen digits or fewer stay below 2^53; sixteen (and so every fraction) fit the table.
      node.exact = q == decimal_end && digits != 0 &&
                   (digits <= 15 || (digits == 16 && mantissa <= (uint64_t{1} << 53)));
      if (node.exact) {
        // Both exact doubles: the quotient is the correctly rounded value.
        const double number = static_cast<double>(mantissa) / kPowersOfTen[fraction];
        node.number = c == '-' ? -number : number;
      }
      p = q;
    }
    if (c != '{' && c != '[') {
      node.end = offset(p);
      node.next = count;
    }
    // After a value: the containers that end here, then the comma before the next value.
    for (;;) {
      p = skip_json_space(p);
      if (depth == 0) {
        // The root has ended: only its terminator may follow (no NUL before it).
        if (p != text + length) return false;
        m_count = count;
        return true;
      }
      if (*p == ',') {
        p = skip_json_space(p + 1);
        break;
      }
      if (*p != close) return false;
      ++p;
      nodes[container].end = offset(p);
      nodes[container].next = count;
      container = open[--depth];
      close = closes[depth];
    }
  }
}

JsonIndexedValue JsonIndex::root() const {
  if (m_count == 0) return {};
  return JsonIndexedValue(this, 0, 1, m_text, 0);
}

std::string_view JsonIndexedValue::name() const {
  const JsonIndex::Node& own = node();
  if (own.name_length == JsonIndex::no_name) return {};
  return {m_index->m_text + own.name, own.name_length};
}

JsonFound JsonIndexedValue::find_elsewhere(std::string_view key, int32_t index) const {
  // With a plain key, find() has compared every member name: the search's first `"key":`
  // would have been the first member so named, at any depth (the members inside a value
  // follow it in the index as their names follow it in the text). No name holds a quote or
  // a NUL, but the search could find a key holding one across strings.
  if (!key.empty() && plain_key_start(key[0])) {
    bool plain = true;
    for (const char k : key) plain = plain && k != '"' && k != '\0';
    if (plain) return {kzv_json_key_absent, nullptr};
  }
  // A key the index cannot answer for: the search itself, over a copy.
  return search_copy(value(), size(), key, index);
}

}  // namespace zv::codec

using zv::codec::JsonFound;

int32_t Zvutil_Json_FindValue(const char* text, const char* key, int32_t index,
                              const char** out_value) {
  if (out_value == nullptr) return kzv_json_bad_argument;
  const JsonFound found = zv::codec::json_find_value(text, key, index);
  if (found.status == kzv_json_ok) *out_value = found.value;
  return found.status;
}

int32_t Zvutil_Json_GetValue(const char* text, const char* key, int32_t index, char* buffer,
                             uint32_t size) {
  if (buffer == nullptr || size == 0) return kzv_json_bad_argument;
  const char* value = nullptr;
  const int32_t status = Zvutil_Json_FindValue(text, key, index, &value);
  if (status != kzv_json_ok) return status;
  return zv::codec::json_copy_value(value, buffer, size, nullptr, nullptr);
}

int32_t Zvutil_Json_GetMember(const char* text, uint32_t text_length, const char* key,
                              int32_t index, char* buffer, uint32_t size, uint32_t* out_length) {
  if (text == nullptr || buffer == nullptr || size == 0) return kzv_json_bad_argument;
  if (text[text_length] != '\0') return kzv_json_not_terminated;
  const JsonFound found = zv::codec::json_find_member(text, key, index);
  if (found.status != kzv_json_ok) return found.status;
  return zv::codec::json_copy_value(found.value, buffer, size, nullptr, out_length);
}

int32_t Zvutil_Json_GetKeyAt(const char* text, uint32_t n, char* buffer, uint32_t size) {
  if (text == nullptr) return kzv_json_bad_argument;
  int64_t braces = 0;
  int64_t brackets = 0;
  const char* name = nullptr;
  size_t name_length = 0;
  uint32_t seen = 0;
  for (const char* p = text;;) {
    const char c = *p;
    if (c == '\0') return kzv_json_index_past_end;
    if (c == '"') {
      // The string's bytes are noted as the last name seen.
      const char* end = zv::codec::skip_string(p);
      if (end == nullptr) return kzv_json_index_past_end;
      name = p + 1;
      name_length = static_cast<size_t>(end - 1 - name);
      p = end;
      continue;
    }
    switch (c) {
      case '{': ++braces; break;
      case '}':
        if (--braces < 0) return kzv_json_malformed;
        break;
      case '[': ++brackets; break;
      case ']':
        if (--brackets < 0) return kzv_json_malformed;
        break;
      case ':':
        if (name == nullptr) return kzv_json_malformed;
        if (braces == 1 && brackets == 0) {
          if (seen == n) {
            if (buffer == nullptr || size == 0) return kzv_json_bad_argument;
            const bool cut = name_length > size - 1;
            const size_t copied = cut ? size - 1 : name_length;
            std::memmove(buffer, name, copied);
            buffer[copied] = '\0';
            return cut ? kzv_json_bad_argument : kzv_json_ok;
          }
          ++seen;
        }
        name = nullptr;
        break;
      default: break;
    }
    ++p;
  }
}

int32_t Zvutil_Json_StreamArray(char* window, uint32_t window_size, uint32_t filled,
                                char* element_buffer, uint32_t element_size,
                                uint32_t first_element, ZvJsonFillFn fill, void* fill_context,
                                ZvJsonVisitFn visit, void* visit_context) {
  if (window == nullptr || window_size < 2 || element_buffer == nullptr || element_size == 0 ||
      fill == nullptr || visit == nullptr) {
    return kzv_json_bad_argument;
  }
  const uint32_t capacity = window_size & ~1u;
  const uint32_t half = capacity / 2;
  if (filled > capacity) return kzv_json_bad_argument;

  // Tops the text up from the source to the window's capacity; returns the bytes added.
  uint32_t length = filled;
  auto top_up = [&]() -> int32_t {
    const int32_t got = length < capacity ? fill(window + length, capacity - length, fill_context)
                                          : 0;
    if (got > 0) length += static_cast<uint32_t>(got) > capacity - length
                               ? capacity - length
                               : static_cast<uint32_t>(got);
    window[length] = '\0';
    return got;
  };
  (void)top_up();
  if (first_element > length) return kzv_json_bad_argument;

  uint32_t pos = first_element;
  for (;;) {
    // Elements are separated by commas; any JSON whitespace may stand around them.
    while (window[pos] == ',' || zv::codec::is_space(window[pos])) ++pos;
    if (window[pos] == ']') return kzv_json_ok;
    uint32_t consumed = 0;
    int32_t status = kzv_json_malformed;
    if (window[pos] != '\0') {
      status = zv::codec::json_copy_value(window + pos, element_buffer, element_size, &consumed,
                                          nullptr);
      // A number or word that runs into the window's end may continue in the next bytes.
      const char first = window[pos];
      if (status == kzv_json_ok && window[pos + consumed] == '\0' && first != '"' &&
          first != '{' && first != '[') {
        status = kzv_json_malformed;
      }
    }
    if (status == kzv_json_malformed) {
      // Possibly cut off at the window's end: read on, first into the room the window still
      // has, then by sliding its second half down. An element that already starts in the
      // first half of a full window cannot grow any further.
      if (length < capacity) {
        if (top_up() <= 0) return kzv_json_malformed;
        continue;
      }
      if (pos < half) return kzv_json_malformed;
      std::memmove(window, window + half, length - half);
      length -= half;
      pos -= half;
      if (top_up() <= 0) return kzv_json_malformed;
      continue;
    }
    if (status != kzv_json_ok) return status;
    if (consumed == 0) return kzv_json_ok;
    if (!visit(element_buffer, visit_context)) return kzv_json_ok;
    pos += consumed;
  }
}
