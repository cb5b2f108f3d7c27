#pragma once
// The test console's record printer, result reporters and table runner, as seen from the
// services below it. Console command tables live in the services that own the commands (the
// "msg" command here, the Wi-Fi menu in the host), so the record type is declared at this
// level; the console registers its functions at start-up. Until it does, handlers still run
// their effect and their output is dropped.

#include <cstdint>

// A console command handler: the word count (the command name included) and the words.
using ZvMftestHandler = int (*)(int argc, char** argv);

// One command of a console table; a table ends with a record whose name is null. `limits`
// bounds the word count (the command word included): the low nibble the least (0 meaning 1),
// the high nibble the greatest (0 meaning 224). Tables that leave it out accept any count.
struct ZvMftestCmd {
  const char* name;
  ZvMftestHandler handler;
  const char* help;
  uint8_t limits = 0;
};

// The limits byte for `least` to `greatest` words (each 0..15; 0 stands for the default).
constexpr uint8_t word_limits(uint8_t least, uint8_t greatest) {
  return static_cast<uint8_t>((least & 0x0F) | ((greatest & 0x0F) << 4));
}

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

// Or'ed into an unsigned type code of print_record: the value is printed as "0x%X".
inline constexpr int kzv_mftest_hex = 1 << 30;

namespace zv::shims {

struct ConsoleNeighbours {
  // field count, then per field: name (const char*), type code (int, kzv_mftest_hex allowed
  // with the unsigned codes), value (an int, or a const char* for text). A field the printer
  // cannot take refuses the whole record: nothing is printed.
  void (*print_record)(int field_count, ...);
  void (*result_pass)();
  void (*result_fail)(uint16_t code);
  int (*print_table)(const ZvMftestCmd* table);
  int (*run_table)(const ZvMftestCmd* table, int argc, char** argv);
};

// Registers the console's functions (null unregisters). The record must outlive its use.
void set_console_neighbours(const ConsoleNeighbours* neighbours);
// The registered functions, or null while no console is registered.
const ConsoleNeighbours* console_neighbours();

// Convenience reporters that do nothing while no console is registered.
void console_pass();
void console_fail(uint16_t code);

}  // namespace zv::shims
