#include "base/util/base64.h"

#include <mbedtls/base64.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The sextet of each byte; -1 for bytes outside the alphabet (padding included).
constexpr std::array<int8_t, 256> sextets = [] {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}();

int sextet(char c) { return sextets[static_cast<unsigned char>(c)]; }

}  // namespace

size_t Zvutil_Base64_DecodeInPlace(char* text, size_t length) {
  if (text == nullptr || length % 4 != 0) return 0;
  size_t out = 0;
  for (size_t group = 0; group < length; group += 4) {
    // Groups of four alphabet characters, nearly all of a long text, take one lookup each;
    // padding and invalid characters go the careful way below.
    const int s0 = sextet(text[group]);
    const int s1 = sextet(text[group + 1]);
    const int s2 = sextet(text[group + 2]);
    const int s3 = sextet(text[group + 3]);
    if ((s0 | s1 | s2 | s3) >= 0) {
      const auto whole = static_cast<uint32_t>(s0 << 18 | s1 << 12 | s2 << 6 | s3);
      text[out] = static_cast<char>(whole >> 16);
      text[out + 1] = static_cast<char>(whole >> 8);
      text[out + 2] = static_cast<char>(whole);
      out += 3;
      continue;
    }
    uint32_t bits = 0;
    int data_chars = 4;
    for (int i = 0; i < 4; ++i) {
      const char c = text[group + i];
      if (c == '=') {
        // Padding may stand only in the last two places and runs to the group's end.
        if (i < 2) return 0;
        if (data_chars == 4) data_chars = i;
        bits <<= 6;
        continue;
      }
      const int value = sextet(c);
      if (value < 0 || data_chars != 4) return 0;
      bits = (bits << 6) | static_cast<uint32_t>(value);
    }
    const size_t bytes = data_chars == 4 ? 3 : static_cast<size_t>(data_chars - 1);
    if (bytes < 3 && group + 4 < length) return 0;  // a padded group ends the text
    const uint8_t decoded[3] = {static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8),
                                static_cast<uint8_t>(bits)};
    std::memcpy(text + out, decoded, bytes);
    out += bytes;
  }
  return out;
}

int Zvutil_Base64_EncodeAppend(char* buffer, size_t size, size_t position, size_t* out_written,
                               const uint8_t* data, size_t length) {
  if (out_written != nullptr) *out_written = 0;
  if (buffer == nullptr || position > size || (data == nullptr && length != 0)) {
    return kzv_base64_buffer_too_small;
  }
  const size_t needed = 4 * ((length + 2) / 3);
  if (size - position < needed) return kzv_base64_buffer_too_small;

  size_t consumed = 0;
  if (length > 0 && position >= 4 && buffer[position - 1] == '=') {
    // Complete the padded group before `position` with the first bytes of `data`.
    unsigned char group[3];
    size_t group_bytes = 0;
    auto* tail = reinterpret_cast<unsigned char*>(buffer + position - 4);
    int status = mbedtls_base64_decode(group, sizeof group, &group_bytes, tail, 4);
    if (status != 0) return status;
    consumed = std::min(length, sizeof group - group_bytes);
    // The encoder also writes a terminator. Should the rest not fit, the group must stay as it
    // was: a rewritten group with nothing appended would hold bytes the caller was told are
    // not there.
    const size_t rest = length - consumed;
    if (rest > 0 && size - position < 4 * ((rest + 2) / 3) + 1) return kzv_base64_buffer_too_small;
    std::memcpy(group + group_bytes, data, consumed);
    unsigned char encoded[5];
    size_t encoded_length = 0;
    status = mbedtls_base64_encode(encoded, sizeof encoded, &encoded_length, group,
                                   group_bytes + consumed);
    if (status != 0) return status;
    std::memcpy(tail, encoded, 4);
  }
  size_t written = 0;
  const int status =
      mbedtls_base64_encode(reinterpret_cast<unsigned char*>(buffer + position), size - position,
                            &written, data + consumed, length - consumed);
  if (status != 0) return status;
  if (out_written != nullptr) *out_written = written;
  return 0;
}
