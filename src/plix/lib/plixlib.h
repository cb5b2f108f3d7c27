#pragma once
// The library's small utilities: the "PLIX: " error line, bounded string copy and append,
// UTC time conversion, bitmap row geometry, platform thread stubs, the console-log switch and
// the option scan.

#include <cstddef>
#include <cstdint>
#include <ctime>

// Writes one "PLIX: file:line: Error code ..." line (file shortened when one of its first four
// characters is a separator) and returns 0; with no file it prints nothing and returns 22.
int print_error_line(const char* file, int line, int code, const char* message, const char* text,
                     const char* place);

// BSD strlcat/strlcpy: the length they tried to create; the destination stays terminated.
// A cut result or an unterminated destination is reported with 7; null arguments give 22.
size_t plixlib_strlcat(char* dst, const char* src, size_t size);
size_t plixlib_strlcpy(char* dst, const char* src, size_t size);
// plixlib_strlcpy, reporting 22 when the result reaches limit.
size_t plixlib_strlcpy_strict(char* dst, const char* src, size_t size, size_t limit);
// dst, or null (22 reported) when the copy was cut.
char* plixlib_strcpy_or_null(char* dst, const char* src, size_t size);
// Appends only when capacity >= size and nothing is cut (the result); else 22 reported and 0.
size_t plixlib_strlcat_strict(char* dst, const char* src, size_t size, size_t capacity);

// Seconds since 1970, also stored through out when it is not null.
int64_t plixlib_time(void* ignored, int64_t* out);
// A signed 32-bit count of seconds since 1970 as UTC (proleptic Gregorian); out, or null
// (22 reported) for a null out.
struct tm* plixlib_gmtime(int32_t seconds, struct tm* out);

// right = width + border, bottom = height + border, stride in bytes of 32-bit aligned rows of
// the format's bits per pixel (bits 16..23); each output only when its pointer is not null.
int bitmap_geometry(uint32_t format, uint32_t border, uint32_t width, uint32_t height,
                    uint32_t* out_right, uint32_t* out_bottom, uint32_t* out_stride);

int platform_thread_begin();
int platform_thread_end();
// Turns the "PLIX: " console output on or off; the previous state.
int set_logging(int on);
// "--autotest" and "--create-rom-files" are reported as not compiled in; returns 0.
int scan_options(int argc, char** argv);
