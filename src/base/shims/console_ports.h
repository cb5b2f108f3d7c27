#pragma once
// The test console's record printer, result reporters and table runner, as seen from the
// services below it. Console command tables live in the services that own the commands (the
// "msg" command here, the Wi-Fi menu in the host), so the record type is declared at this
// level; the console registers its functions at start-up. Until it does, handlers still run
// their effect and their output is dropped.

#include <cstdint>

// A console command handler: the word count (the command name included) and the words.
using ZvMftestHandler = int (*)(int argc, char** argv);

// One command of a console table; a table ends with a record whose name is null.
struct ZvMftestCmd {
  const char* name;
  ZvMftestHandler handler;
  const char* help;
};

// Value-type codes of a record field.
enum ZvMftestFieldType : int {
  kzv_mftest_s8 = 0,
  kzv_mftest_s16 = 1,
  kzv_mftest_s32 = 2,
  kzv_mftest_u8 = 3,
  kzv_mftest_u16 = 4,
  kzv_mftest_u32 = 5,
  kzv_mftest_text = 6,
};

namespace zv::shims {

struct ConsolePorts {
  // field count, then per field: name (const char*), type code (int), value.
  void (*print_record)(int field_count, ...);
  void (*result_pass)();
  void (*result_fail)(uint16_t code);
  int (*print_table)(const ZvMftestCmd* table);
  int (*run_table)(const ZvMftestCmd* table, int argc, char** argv);
};

// Registers the console's functions (null unregisters). The record must outlive its use.
void set_console_ports(const ConsolePorts* ports);
// The registered functions, or null while no console is registered.
const ConsolePorts* console_ports();

// Convenience reporters that do nothing while no console is registered.
void console_pass();
void console_fail(uint16_t code);

}  // namespace zv::shims
