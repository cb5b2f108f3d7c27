#pragma once
// UTF-8 helpers of the app-side locale library: decoding, sequence lengths, cutting text to a
// byte size and a character count (with room for an ellipsis), keeping leading characters and
// upper-casing the Latin-1 letters. Code point 0 stands for the end or an invalid sequence.

#include <cstddef>
#include <cstdint>

// 2, 3 or 4 for a lead byte of that length, 0 otherwise (also for ASCII).
uint32_t Zvapps_Lib_Utf8LeadLength(uint8_t byte);
// 1 for a one-byte character, 0 for the terminator, else Zvapps_Lib_Utf8LeadLength.
uint32_t Zvapps_Lib_Utf8CharLength(uint8_t byte);
// The first character's code point and byte count (0 and 0 at the terminator, for null, an
// invalid lead, a missing continuation byte or an overlong form). out_count may be null.
uint32_t Zvapps_Lib_Utf8Decode(const char* text, uint32_t* out_count);
uint32_t Zvapps_Lib_Utf8DecodeChar(const char* text);
// The number of bytes of text to keep within size bytes and max_chars characters (-1: no
// limit), never splitting a character. With a cut flag, room for a three-byte ellipsis is left
// when the text is cut, and the flag says so.
uint32_t Zvapps_Lib_Utf8Truncate(const char* text, uint32_t size, int32_t max_chars, bool* out_cut);
// The byte length of the first n characters; the bytes after them up to length are zeroed.
uint32_t Zvapps_Lib_Utf8KeepChars(char* buffer, uint32_t length, uint32_t n);
// a-z and à-þ (but not ÷) to upper case in place: the whole buffer, or the first character.
void Zvapps_Lib_Utf8ToUpper(char* buffer, uint32_t length);
void Zvapps_Lib_Utf8CharToUpper(char* text);

namespace zv::plix {

// The code point that starts text, reading at most `available` bytes: 0 (and length 0) for a
// terminator, a lead byte that starts no sequence, a sequence cut by the end of the text, a
// missing continuation byte, an overlong form, a surrogate or a value above U+10FFFF. The
// text walkers of the font glue and line fitting stop there.
uint32_t utf8_next(const char* text, size_t available, uint32_t* out_length);

}  // namespace zv::plix
