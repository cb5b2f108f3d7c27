#pragma once
// Bounded JSON writer: each call appends one member (or bracket) at the current end of a
// NUL-terminated text in a caller-owned buffer of `size` bytes, NUL included.
//
// Fit rule: a member is appended only when it fits whole together with the terminating NUL;
// otherwise the text stays exactly as it was and the call returns 0. Keys are written as
// given, without escaping; `comma` true puts a comma first. A null key writes the value
// alone (an array element). Numbers use the "C" conventions whatever the process locale.
// A buffer with no NUL within `size` counts as full. Escaped text is always valid UTF-8:
// each byte that starts no well-formed character is written as U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>

// Key/value members; each returns the characters appended, or 0 when they do not fit.
uint32_t Zvutil_Json_AddRaw(char* buffer, uint32_t size, const char* key, const char* raw,
                            bool comma);
uint32_t Zvutil_Json_AddInt(char* buffer, uint32_t size, const char* key, int32_t value,
                            bool comma);
uint32_t Zvutil_Json_AddUint(char* buffer, uint32_t size, const char* key, uint32_t value,
                             bool comma);
// The value as printf "%g" would write it.
uint32_t Zvutil_Json_AddDouble(char* buffer, uint32_t size, const char* key, double value,
                               bool comma);
uint32_t Zvutil_Json_AddBool(char* buffer, uint32_t size, const char* key, bool value,
                             bool comma);
// The text as a quoted, escaped JSON string (null text: the literal null).
uint32_t Zvutil_Json_AddString(char* buffer, uint32_t size, const char* key, const char* text,
                               bool comma);
// An array element: the text quoted and escaped; the count includes the comma.
uint32_t Zvutil_Json_AddArrayString(char* buffer, uint32_t size, const char* text, bool comma);
// The same, but a text that does not fit is cut so that the string still closes with a
// quote; the cut falls between whole escape sequences and whole UTF-8 characters, so the
// result stays valid JSON. Returns the characters appended, or after a cut the buffer's new
// length; 0 when not even an empty string fits.
uint32_t Zvutil_Json_AddArrayStringTruncated(char* buffer, uint32_t size, const char* text,
                                             bool comma);
// The escaped text without quotes or comma.
uint32_t Zvutil_Json_AppendEscaped(char* buffer, uint32_t size, const char* text);

// `{` or `"key":{` (with the comma first when asked); checks the whole room first. With a
// null buffer: the characters it would append. 0 when they do not fit.
uint32_t Zvutil_Json_OpenObject(char* buffer, uint32_t size, const char* key, bool comma);
// `}`: 1; 0 without two free bytes; 1 with a null buffer.
uint32_t Zvutil_Json_CloseObject(char* buffer, uint32_t size);
uint32_t Zvutil_Json_OpenArray(char* buffer, uint32_t size, const char* key, bool comma);
uint32_t Zvutil_Json_CloseArray(char* buffer, uint32_t size);

// Writes the escaped text at `out` (not appended), in quotes when `quote`, then a NUL when
// it fits. Returns the characters written without the NUL; a result equal to `room` means
// the text did not fit (an escape sequence is never written in part).
uint32_t Zvutil_Json_EscapeString(char* out, uint32_t room, const char* text, bool quote);

namespace zv::codec {

// The same members and fit rule, written one after the other at an end it keeps: a message
// of several members is not measured again for each (the calls above find the end with a
// scan of the text). Starts an empty text; each call returns whether its member fitted, the
// text staying as it was when not.
class JsonAppender {
 public:
  JsonAppender(char* buffer, uint32_t size);

  bool raw(const char* key, const char* raw, bool comma);
  bool integer(const char* key, int32_t value, bool comma);
  bool string(const char* key, const char* text, bool comma);
  bool open_object(const char* key, bool comma);
  bool close_object();

  uint32_t length() const { return m_length; }
  // Cuts the text back to an earlier length.
  void cut(uint32_t length);
  // Changes the size the fit rule counts (at most the buffer's).
  void set_size(uint32_t size) { m_size = size; }

 private:
  template <typename Write>
  bool append(Write write);

  char* m_buffer;
  uint32_t m_size;
  uint32_t m_length = 0;
};

// Every byte of the text, NUL bytes included (as \u0000), as one quoted JSON string
// (bytes that start no well-formed UTF-8 character as U+FFFD).
std::string json_quote(std::string_view text);

}  // namespace zv::codec

// Prints JSON text to the system log (debug level), one member per line, indented by one
// blank per open bracket, lines of at most 199 characters.
void Zvutil_Json_Log(const char* text);
