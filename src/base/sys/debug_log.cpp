/*
 * Builds log lines and raw text for standard output. The log calls first drop levels below the
 * threshold; the printf-style ones then pass through make_line, which puts a head from format_head
 * before the message, offers the line to the persist hook from level 20 up, and hands it to a
 * callback that writes it at once or stores it in a LogLines buffer. LogLines::put builds the same
 * layout by plain copying, for text that is already formatted. The raw calls go through raw_print
 * and skip threshold, head and hook.
 */
#include "base/sys/debug_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "base/sys/formatted_line.h"

namespace {

constexpr uint32_t s_threshold = kzv_log_debug;

// With the threshold at 10, levels 0 to 9 are dropped. The second test keeps level 100 printing
// even if the threshold were raised above it.
bool should_print(uint32_t level) { return level >= s_threshold || level == kzv_log_always; }

// Two decimal digits of a number below 100.
char* put_two(char* out, unsigned number) {
  out[0] = static_cast<char>('0' + number / 10 % 10);
  out[1] = static_cast<char>('0' + number % 10);
  return out + 2;
}

// The line's head: "[%c][%02u:%02u:%02u.%03u][%-*s] " with local time (the thread-name column
// is always empty), then the module tag and ": " when there is one. Returns its length.
// Written by hand, and the local time of the current second kept per thread: converting the
// time zone and a formatter pass were most of a debug line's cost on hot paths.
size_t format_head(char* out, size_t size, uint32_t level, const char* tag) {
  struct SecondOfDay {
    time_t seconds = -1;
    unsigned hour = 0, minute = 0, second = 0;
  };
  thread_local SecondOfDay cached;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Only the clock fields are reused; the milliseconds come from this call's own reading. The
  // initial -1 makes a thread's first line convert.
  if (now.tv_sec != cached.seconds) {
    tm local{};
    localtime_r(&now.tv_sec, &local);
    cached = {now.tv_sec, static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
              static_cast<unsigned>(local.tm_sec)};
  }
  const unsigned ms = static_cast<unsigned>(now.tv_nsec / 1000000);
  constexpr size_t fixed = sizeof "[D][00:00:00.000][] " - 1;
  // The fixed part is 20 characters, so 21 bytes are the least that hold it and the NUL; a smaller
  // buffer is left untouched.
  if (size < fixed + 1) return 0;
  char* p = out;
  *p++ = '[';
  *p++ = zv::sys::log_level_letter(level);
  *p++ = ']';
  *p++ = '[';
  p = put_two(p, cached.hour);
  *p++ = ':';
  p = put_two(p, cached.minute);
  *p++ = ':';
  p = put_two(p, cached.second);
  *p++ = '.';
  *p++ = static_cast<char>('0' + ms / 100 % 10);
  p = put_two(p, ms % 100);
  for (const char c : std::string_view("][] ")) *p++ = c;
  size_t length = static_cast<size_t>(p - out);
  if (tag != nullptr) {
    for (const std::string_view part : {std::string_view(tag), std::string_view(": ")}) {
      // One byte stays reserved for the NUL. With the callers' 96 bytes, 75 remain after the fixed
      // part: an 80-character tag is cut to 75 and the ": " after it gets none.
      const size_t n = std::min(part.size(), size - 1 - length);
      part.copy(out + length, n);
      length += n;
    }
  }
  out[length] = '\0';
  return length;
}

// Formats one line and hands it to `emit`.
template <typename Emit>
void make_line(uint32_t level, const char* tag, const char* format, va_list args, Emit emit) {
  char head[96];
  const size_t head_length = format_head(head, sizeof head, level, tag);
  const zv::sys::FormattedLine line(std::string_view(head, head_length), format, args);
  // The persistent log keeps nothing in the simulator; it is offered every line that matters.
  if (level >= kzv_log_info) {
    (void)Zv_DebugLog_PersistHook(level, line.text().data(),
                                  static_cast<uint32_t>(line.text().size()));
  }
  // The line is a local, so emit has to write or copy its text before returning.
  emit(line);
}

void print_line(uint32_t level, const char* tag, const char* format, va_list args) {
  make_line(level, tag, format, args,
            [](const zv::sys::FormattedLine& line) { line.write(stdout); });
}

}  // namespace

namespace zv::sys {

char log_level_letter(uint32_t level) {
  switch (level) {
    case kzv_log_verbose: return 'V';
    case kzv_log_debug: return 'D';
    case kzv_log_info: return 'I';
    case kzv_log_warning: return 'W';
    case kzv_log_error: return 'E';
    case kzv_log_always: return 'A';
    default: return '?';
  }
}

void raw_print(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so printing a long text in a second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the full length without the NUL, so 511 characters fit and 512 take the
  // second pass. A negative result prints nothing.
  if (length >= 0 && static_cast<size_t>(length) < sizeof text) {
    std::fputs(text, stdout);
  } else if (length >= 0) {
    // Long host paths: printed whole, not cut.
    std::vfprintf(stdout, format, again);
  }
  va_end(again);
  std::fflush(stdout);
}

void log(uint32_t level, const char* tag, const char* format, ...) {
  if (!should_print(level)) return;
  va_list args;
  va_start(args, format);
  print_line(level, tag, format, args);
  va_end(args);
}

void LogLines::print(uint32_t level, const char* format, ...) {
  if (!should_print(level)) return;
  va_list args;
  va_start(args, format);
  make_line(level, nullptr, format, args, [this](const FormattedLine& line) {
    const std::string_view text = line.text();
    // m_used never exceeds 1024, so the subtraction cannot wrap. With 1000 bytes held, a 60-byte
    // line finds 24 free, so the held lines go out first and it starts at offset 0.
    if (text.size() > sizeof m_held - m_used) flush();
    if (text.size() > sizeof m_held) {
      line.write(stdout);
      return;
    }
    text.copy(m_held + m_used, text.size());
    m_used += text.size();
  });
  va_end(args);
}

void LogLines::put(uint32_t level, std::string_view message) {
  if (!should_print(level)) return;
  constexpr std::string_view line_end = "\r\n";
  char head[96];
  const size_t head_length = format_head(head, sizeof head, level, nullptr);
  const size_t size = head_length + message.size() + line_end.size();
  std::string long_line;
  char* line = nullptr;
  if (size <= sizeof m_held) {
    if (size > sizeof m_held - m_used) flush();
    line = m_held + m_used;
  } else {
    // The held lines were logged earlier, so they go out before the long line is written directly.
    flush();
    long_line.resize(size);
    line = long_line.data();
  }
  std::memcpy(line, head, head_length);
  message.copy(line + head_length, message.size());
  line_end.copy(line + head_length + message.size(), line_end.size());
  if (level >= kzv_log_info) {
    (void)Zv_DebugLog_PersistHook(level, line, static_cast<uint32_t>(size));
  }
  if (long_line.empty()) {
    m_used += size;
  } else {
    std::fwrite(line, 1, size, stdout);
    std::fflush(stdout);
  }
}

void LogLines::flush() {
  if (m_used == 0) return;
  std::fwrite(m_held, 1, m_used, stdout);
  std::fflush(stdout);
  m_used = 0;
}

}  // namespace zv::sys

// The text may lack a NUL, as the line end can take its place, so an implementation has to go by
// length. The logger ignores the result.
int32_t Zv_DebugLog_PersistHook(uint32_t, const char*, uint32_t) { return 1; }

void Zv_DebugLog_Print(uint32_t level, const char* format, ...) {
  if (!should_print(level)) return;
  va_list args;
  va_start(args, format);
  print_line(level, nullptr, format, args);
  va_end(args);
}

void Zv_DebugLog_RawPrint(const char* text) {
  zv::sys::raw_print("%s", text != nullptr ? text : "[NULL]");
}

void Zv_DebugLog_RawPrintDec(const char* label, uint32_t number, bool is_unsigned) {
  if (is_unsigned) {
    zv::sys::raw_print("%s%u", label != nullptr ? label : "", number);
  } else {
    zv::sys::raw_print("%s%d", label != nullptr ? label : "", static_cast<int32_t>(number));
  }
}

// Two digits per byte, as a minimum width: 0xAB with width 2 prints 00AB, while 0x12345 with width
// 1 still prints all five digits.
void Zv_DebugLog_RawPrintHex(const char* label, uint32_t number, uint8_t byte_width) {
  const int digits = byte_width * 2;
  zv::sys::raw_print("%s%0*X", label != nullptr ? label : "", digits, number);
}

void Zv_DebugLog_RawNewline() { zv::sys::raw_print("\r\n"); }

void Zv_DebugLog_RawHexBytes(const uint8_t* bytes, uint16_t length) {
  if (bytes == nullptr || length == 0) return;
  // One write per row of 16, so a row never interleaves with another thread's line.
  char row[16 * 3 + 3];
  size_t used = 0;
  for (uint16_t i = 0; i < length; ++i) {
    used += static_cast<size_t>(std::snprintf(row + used, sizeof row - used, " %02X", bytes[i]));
    // A row ends after 16 bytes or at the last one, so 20 bytes give rows of 16 and 4.
    if ((i + 1) % 16 == 0 || i + 1 == length) {
      zv::sys::raw_print("%s\r\n", row);
      used = 0;
      row[0] = '\0';
    }
  }
}
