/*
 * Turns a console word into an index into a fixed message table and posts the chosen entry to the
 * system GUI app's queue. The queue is found through a lookup that the GUI shell registers, so the
 * command fails until that has happened. Each outcome is reported through the console and also
 * returned as a number.
 */
#include "base/shims/msg_command.h"

#include <array>
#include <atomic>
#include <cstdlib>

#include "base/shims/console_neighbours.h"
#include "base/vos/msg_queue.h"

namespace zv::shims {

namespace {

constexpr uint32_t system_gui_app_id = 116;

// The position in this table is the number typed at the console, so inserting or reordering
// entries changes what existing commands send. The declared size must follow the number of
// entries, since a larger one would add entries with a null name.
constexpr std::array<PredefinedMessage, 46> s_messages = {{
    {"AlarmMgr-Alarm Expired", 31, 1, 0},
    {"AlarmMgr-Timer Expired", 31, 2, 0},
    {"Notification-Added", 34, 1, 0},
    {"Notification-Removed", 34, 2, 0},
    {"Notification-New Call", 34, 4, 0},
    {"Notification-End Call", 34, 8, 0},
    {"BT-Audio Connected-New Pair", 4, 4, 1},
    {"BT-Audio Connected-Paired", 4, 4, 0},
    {"BT-Audio Connection failed-New Pair", 4, 6, 1},
    {"BT-Audio Connection failed-Paired", 4, 6, 0},
    {"BT-Show Pairing code", 4, 0, 0},
    {"BT-Hide Pairing code", 4, 1, 0},
    {"BT-Status Unpaired", 4, 2, 0},
    {"BT-Status Paired", 4, 3, 0},
    {"RTM-Alert", 48, 0, 0},
    {"RTM-Goal Met", 48, 1, 0},
    {"RTM-Perfect Day", 48, 2, 0},
    {"Goal-Celebration-Steps", 17, 0, 0x1},
    {"Goal-Celebration-calorie", 17, 0, 0x2},
    {"Goal-Celebration-distance", 17, 0, 0x4},
    {"Goal-Celebration-altitude", 17, 0, 0x8},
    {"Goal-Celebration-activeMin", 17, 0, 0x10},
    {"Music-Transfer Ended", 27, 64, 0x10101},
    {"Music-Play", 27, 4, 0},
    {"Music-Paused", 27, 2, 0},
    {"Music-Stopped", 27, 8, 0},
    {"Music-Track Changed", 27, 1, 0},
    {"Music-Unplayable File", 27, 128, 0xD0101},
    {"Music-Failed Due Wifi", 27, 128, 0xF0101},
    {"Payment-Transaction Success", 47, 3, 0},
    {"Payment-Transaction Failed", 47, 2, 0},
    {"Payment-Field Detect", 47, 1, 0},
    {"Payment-Pin Change", 47, 4, 0},
    {"Payment-Off Wrist", 47, 5, 0},
    {"Payment-On Wrist", 47, 6, 0},
    {"Payment-Device Unlocked", 47, 8, 0},
    {"Payment-Device Locked", 47, 7, 0},
    {"Payment-Device SE in use", 47, 10, 0},
    {"Payment-Device SE available", 47, 11, 0},
    {"Payment-New-Card-Added", 47, 14, 0},
    {"WiFi-Connection success", 53, 4, 0},
    {"WiFi-Connection failure", 53, 8, 0},
    {"WiFi-Connection config start", 53, 16, 0},
    {"WiFi-Connection config end", 53, 32, 0},
    {"Run-Detect-Start", 68, 16, 0},
    {"Run-Detect-Stop", 68, 4, 0},
}};

std::atomic<LauncherQueueLookup> s_lookup{nullptr};

// Lists the indices from the table itself, so the output follows any change to it. Nothing is
// printed without a console, but the caller still reports its failure.
void print_usage() {
  const ConsoleNeighbours* console = console_neighbours();
  if (console == nullptr || console->print_record == nullptr) return;
  console->print_record(1, "USAGE", kzv_mftest_text, "msg idx");
  for (size_t i = 0; i < s_messages.size(); ++i) {
    // The first number is the count of name, type and value triples that follow, and it must match
    // them because the arguments are variadic.
    console->print_record(2, "idx", kzv_mftest_u8, static_cast<int>(i), "name", kzv_mftest_text,
                          s_messages[i].name);
  }
}

int fail(uint16_t code) {
  console_fail(code);
  return code;
}

}  // namespace

std::span<const PredefinedMessage> predefined_messages() { return s_messages; }

void set_launcher_queue_lookup(LauncherQueueLookup lookup) { s_lookup.store(lookup); }

}  // namespace zv::shims

int Zv_Mftest_MsgCommand(int argc, char** argv) {
  using namespace zv::shims;
  // A result modulo 256 is at most 255, so 256 marks a wrong word count or a null word and is sure
  // to fail the range check. "300" becomes 44 and selects "Run-Detect-Start", while a word that
  // does not start with a number parses as 0.
  const unsigned long index =
      (argc == 2 && argv != nullptr && argv[1] != nullptr) ? std::strtoul(argv[1], nullptr, 10) % 256
                                                           : 256;
  if (index >= s_messages.size()) {
    print_usage();
    return fail(1);
  }
  int32_t queue = 0;
  const LauncherQueueLookup lookup = s_lookup.load();
  // The index was checked first, so a bad word gives failure 1 even when no lookup is registered.
  if (lookup == nullptr || lookup(system_gui_app_id, &queue) != kzv_ok) return fail(2);
  const PredefinedMessage& message = s_messages[index];
  // Shifting out the bytes fixes the order whatever the host's byte order: 0xD0101 is sent as 01,
  // 01, 0D, 00.
  const uint8_t payload[4] = {
      static_cast<uint8_t>(message.payload), static_cast<uint8_t>(message.payload >> 8),
      static_cast<uint8_t>(message.payload >> 16), static_cast<uint8_t>(message.payload >> 24)};
  if (Zv_Vos_MsgQueueSend(queue, message.type, message.subtype, 0, payload, sizeof payload) !=
      kzv_ok) {
    return fail(3);
  }
  console_pass();
  return 0;
}
