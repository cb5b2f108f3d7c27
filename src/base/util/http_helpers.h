#pragma once
// Text helpers of the HTTP layer: splitting a URL before a connect, and reading an HTTP date
// (the websocket client reads a refused handshake's Retry-After with it).

#include <cstdint>

#include "base/status.h"

inline constexpr uint32_t kzv_http_scheme_size = 8;
inline constexpr uint32_t kzv_http_host_size = 128;

// Splits `url` into scheme (kzv_http_scheme_size bytes), host (kzv_http_host_size bytes), port
// and path (path_size bytes); every output may be null. Without a port the port is 443 for
// "https"/"wss" and 80 otherwise; without a path the path is "/".
// Returns kzv_ok, or kzv_error when the URL is null or malformed (scheme longer than 7
// characters or not followed by "://", host longer than 127 characters, port not a number
// or above 65535, text after the host that is not a path or query, path too long).
ZvStatus Zv_Http_SplitUrl(const char* url, char* scheme, char* host, uint16_t* port, char* path,
                         uint32_t path_size);

// Reads "Sun, 06 Nov 1994 08:49:37 GMT" into UTC seconds since 1970. Returns 0 when the text
// is null, empty, not such a date, or outside what 32 bits of seconds since 1970 can hold.
uint32_t Zv_Http_ParseDate(const char* text);
