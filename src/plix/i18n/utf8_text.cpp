/*
 * Decodes, cuts and upper-cases UTF-8, taking each sequence's length from its lead byte.
 * Zvapps_Lib_Utf8Decode relies on a terminator to end its scan, while utf8_next is bounded by a
 * byte count and also refuses surrogates and values above U+10FFFF. Cutting with
 * Zvapps_Lib_Utf8Truncate uses the first decoder; keeping characters and upper-casing go by lead
 * bytes alone and do not check the continuation bytes. Nothing is allocated, and edits are made in
 * place.
 */
#include "plix/i18n/utf8_text.h"

namespace {

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Upper-cases the character at text (of `length` bytes, 1 or 2 here).
void upper_char(char* text, uint32_t length) {
  // Both cases of a letter take the same number of bytes, so the text never moves: C3 A9 becomes
  // C3 89. C3 BF stays as it is, since its capital lies outside Latin-1.
  auto* bytes = reinterpret_cast<uint8_t*>(text);
  if (length == 1) {
    if (bytes[0] >= 'a' && bytes[0] <= 'z') bytes[0] = static_cast<uint8_t>(bytes[0] - 0x20);
  } else if (length == 2 && bytes[0] == 0xC3 && bytes[1] >= 0xA0 && bytes[1] <= 0xBE &&
             bytes[1] != 0xB7) {
    bytes[1] = static_cast<uint8_t>(bytes[1] - 0x20);
  }
}

}  // namespace

uint32_t Zvapps_Lib_Utf8LeadLength(uint8_t byte) {
  if ((byte & 0xE0) == 0xC0) return 2;
  if ((byte & 0xF0) == 0xE0) return 3;
  if ((byte & 0xF8) == 0xF0) return 4;
  return 0;
}

uint32_t Zvapps_Lib_Utf8CharLength(uint8_t byte) {
  if (byte == 0) return 0;
  if (byte < 0x80) return 1;
  return Zvapps_Lib_Utf8LeadLength(byte);
}

uint32_t Zvapps_Lib_Utf8Decode(const char* text, uint32_t* out_count) {
  if (out_count != nullptr) *out_count = 0;
  if (text == nullptr) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  const uint32_t length = Zvapps_Lib_Utf8CharLength(bytes[0]);
  if (length == 0) return 0;
  if (length == 1) {
    if (out_count != nullptr) *out_count = 1;
    return bytes[0];
  }
  // The mask strips the length bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2
  // 82 AC starts as 0x02, becomes 0x82 and ends as 0x20AC.
  uint32_t code = bytes[0] & (0x7Fu >> length);
  for (uint32_t i = 1; i < length; ++i) {
    // The terminator is no continuation byte, so the scan never passes it.
    if (!is_continuation(bytes[i])) return 0;
    code = (code << 6) | (bytes[i] & 0x3Fu);
  }
  static constexpr uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  // A value that a shorter sequence could hold is refused: C0 80 gives 0, which is below 0x80.
  if (code < smallest[length]) return 0;
  if (out_count != nullptr) *out_count = length;
  return code;
}

uint32_t Zvapps_Lib_Utf8DecodeChar(const char* text) { return Zvapps_Lib_Utf8Decode(text, nullptr); }

uint32_t Zvapps_Lib_Utf8Truncate(const char* text, uint32_t size, int32_t max_chars, bool* out_cut) {
  if (out_cut != nullptr) {
    *out_cut = false;
    if (size < 3) return 0;
  }
  if (text == nullptr || text[0] == '\0' || max_chars == 0 || size == 0) return 0;

  uint32_t position = 0;
  int32_t characters = 0;
  bool stopped_by_count = false;
  for (;;) {
    if (text[position] == '\0') return position;  // the whole text fits
    if (max_chars >= 0 && characters >= max_chars) {
      stopped_by_count = true;
      break;
    }
    uint32_t length = 0;
    if (Zvapps_Lib_Utf8Decode(text + position, &length) == 0 || position + length > size) break;
    position += length;
    ++characters;
  }
  if (out_cut == nullptr) return position;

  *out_cut = true;
  // Position never exceeds size, so at most three bytes must go for the ellipsis: "abcdefgh" with
  // size 6 stops at 6, the target is 3, and "abc" is kept. A stop by count gives up at least one
  // byte, and so one whole character, even when there is room: "abcdef" with size 10 and max_chars
  // 4 also keeps "abc".
  const int64_t over = static_cast<int64_t>(position) + 3 - size;
  const int64_t cut = over > (stopped_by_count ? 1 : 0) ? over : (stopped_by_count ? 1 : 0);
  const int64_t target = static_cast<int64_t>(position) - cut;
  if (target <= 0) return 0;
  // Step back over whole characters until the kept part is at most the target.
  uint32_t kept = 0;
  for (;;) {
    uint32_t length = 0;
    Zvapps_Lib_Utf8Decode(text + kept, &length);
    if (length == 0 || kept + length > static_cast<uint64_t>(target)) break;
    kept += length;
  }
  return kept;
}

// Stopping at a terminator or at an invalid lead byte returns before the clearing loop, so the
// buffer is then unchanged. With n 0 the whole buffer is zeroed and 0 returned. A last sequence
// longer than the bytes left carries position past length, which is why the result is clamped.
uint32_t Zvapps_Lib_Utf8KeepChars(char* buffer, uint32_t length, uint32_t n) {
  if (buffer == nullptr) return 0;
  uint32_t position = 0;
  if (length != 0 && n != 0) {
    for (uint32_t passed = 0; passed < n && position < length; ++passed) {
      const uint8_t byte = static_cast<uint8_t>(buffer[position]);
      if (byte == 0) return position;
      const uint32_t char_length = Zvapps_Lib_Utf8CharLength(byte);
      if (char_length == 0) return length;  // not a character: leave the buffer alone
      position += char_length;
    }
  }
  for (uint32_t i = position; i < length; ++i) buffer[i] = '\0';
  return position < length ? position : length;
}

void Zvapps_Lib_Utf8ToUpper(char* buffer, uint32_t length) {
  if (buffer == nullptr) return;
  uint32_t position = 0;
  while (position < length) {
    const uint32_t char_length = Zvapps_Lib_Utf8CharLength(static_cast<uint8_t>(buffer[position]));
    // Stops at a terminator, an invalid lead or a sequence cut by length; characters already
    // converted stay upper case.
    if (char_length == 0 || position + char_length > length) return;
    upper_char(buffer + position, char_length);
    position += char_length;
  }
}

void Zvapps_Lib_Utf8CharToUpper(char* text) {
  if (text == nullptr) return;
  const uint32_t char_length = Zvapps_Lib_Utf8CharLength(static_cast<uint8_t>(text[0]));
  // A two-byte character needs its second byte present; upper_char reads it only then.
  if (char_length == 2 && text[1] == '\0') return;
  upper_char(text, char_length);
}

namespace zv::plix {

uint32_t utf8_next(const char* text, size_t available, uint32_t* out_length) {
  *out_length = 0;
  if (text == nullptr || available == 0) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  const uint32_t length = Zvapps_Lib_Utf8CharLength(bytes[0]);
  // This test must come before the continuation loop, which reads length bytes without looking at
  // available again.
  if (length == 0 || length > available) return 0;
  if (length == 1) {
    *out_length = 1;
    return bytes[0];
  }
  uint32_t code = bytes[0] & (0x7Fu >> length);
  for (uint32_t i = 1; i < length; ++i) {
    if (!is_continuation(bytes[i])) return 0;
    code = (code << 6) | (bytes[i] & 0x3Fu);
  }
  static constexpr uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  *out_length = length;
  return code;
}

}  // namespace zv::plix
