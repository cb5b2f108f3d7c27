#pragma once
// A stand-in for the test console's printer and reporters: records each printed record as
// "name=value,..." and each result as "PASS" or "FAIL <code>".

#include <cstdarg>
#include <string>
#include <vector>

#include "base/shims/console_neighbours.h"

namespace zv::test {

inline std::vector<std::string>& console_lines() {
  static std::vector<std::string> lines;
  return lines;
}

inline void fake_print_record(int field_count, ...) {
  va_list args;
  va_start(args, field_count);
  std::string line;
  for (int i = 0; i < field_count; ++i) {
    const char* name = va_arg(args, const char*);
    const int type = va_arg(args, int);
    if (!line.empty()) line += ",";
    line += name;
    line += "=";
    if (type == kzv_mftest_text) {
      line += va_arg(args, const char*);
    } else {
      line += std::to_string(va_arg(args, int));
    }
  }
  va_end(args);
  console_lines().push_back(line);
}

inline void fake_pass() { console_lines().push_back("PASS"); }
inline void fake_fail(uint16_t code) { console_lines().push_back("FAIL " + std::to_string(code)); }
inline int fake_print_table(const ZvMftestCmd* table) {
  for (; table->name != nullptr; ++table) console_lines().push_back(std::string("help ") + table->name);
  return 0;
}

inline const zv::shims::ConsoleNeighbours s_fake_console = {
    fake_print_record, fake_pass, fake_fail, fake_print_table, nullptr};

// Registers the fake for the test's lifetime and starts with no lines.
class FakeConsole {
 public:
  FakeConsole() {
    console_lines().clear();
    zv::shims::set_console_neighbours(&s_fake_console);
  }
  ~FakeConsole() { zv::shims::set_console_neighbours(nullptr); }
  const std::vector<std::string>& lines() const { return console_lines(); }
};

}  // namespace zv::test
