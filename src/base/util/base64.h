#pragma once
// Base64 (RFC 4648 standard alphabet with '=' padding): decoding in place and appending to a
// growing text.

#include <cstddef>
#include <cstdint>

// The encoder's "buffer too small" error.
inline constexpr int kzv_base64_buffer_too_small = -42;

// Decodes `length` characters of `text` into the start of `text`; returns the number of
// bytes, or 0 when the text is not valid base64. Never reads past `length`, so a length that
// is not a multiple of four decodes nothing.
size_t Zvutil_Base64_DecodeInPlace(char* text, size_t length);

// Appends the base64 form of `data` at `position` of a text buffer of `size` bytes. When the
// text before `position` ends in a padded group, that group is completed with the first bytes
// of `data` and encoded again in place. out_written receives the characters written at
// `position` (0 on failure). Returns 0 or the encoder's error.
int Zvutil_Base64_EncodeAppend(char* buffer, size_t size, size_t position, size_t* out_written,
                               const uint8_t* data, size_t length);
