/*
 * Simulates a Wi-Fi radio whose state is set by callers or by the console's "s.state" command. The
 * Zv_Wifi_ functions act on one Wifi object, and state changes pass through Wifi::set_state, which
 * stores the value before notifying the listener queue. Enabling the radio resets the state
 * directly, without a message. The fields are separate atomics and no lock ties them together.
 */
#include "host/devices/wifi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/msg_types.h"
#include "base/vos/time.h"
#include "host/support/device_support.h"

namespace zv::host {

namespace {

constexpr uint32_t state_disconnected = 1;
constexpr uint32_t state_connected = 3;
constexpr uint8_t s_mac[6] = {0x02, 0x34, 0x56, 0x78, 0x9A, 0xBC};

// Eight bytes handed to post as the message body; a receiver must read the same two 32-bit fields
// in this order.
struct StatePayload {
  int32_t state;
  int32_t signal;
};

}  // namespace

// The new state stays in force even if no listener exists or the send fails, so an error does not
// mean it was rejected. Only a value above 3 leaves it unchanged.
ZvStatus Wifi::set_state(uint32_t state) {
  if (state > state_connected) return kzv_invalid_param;
  m_state.store(state);
  const int32_t listener = m_listener.load();
  // Zero counts as no listener, like the -1 stored on unregistering.
  if (listener <= 0) return kzv_invalid_param;
  const StatePayload payload{static_cast<int32_t>(state), -128};
  return post(listener, kzv_msg_wifi, 1, Zv_Vos_TimeGetUtcSec(nullptr), &payload, sizeof payload);
}

void Wifi::enable(bool enable) {
  m_enabled.store(enable ? 1 : 0);
  // Enabling starts again from state 0, dropping a connected state; disabling leaves the state as
  // it was.
  if (enable) m_state.store(0);
}

}  // namespace zv::host

using zv::host::Wifi;

ZvStatus Zv_Wifi_SetState(uint32_t state) { return Wifi::the().set_state(state); }
uint32_t Zv_Wifi_GetState() { return Wifi::the().state(); }

ZvStatus Zv_Wifi_GetMacText(char* buffer, size_t size, uint8_t* out_valid) {
  // Six pairs of digits and five colons make 17 characters, plus the terminator.
  if (buffer == nullptr || size < 18) {
    if (out_valid != nullptr) *out_valid = 0;
    return kzv_invalid_param;
  }
  const uint8_t* m = zv::host::s_mac;
  std::snprintf(buffer, size, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  if (out_valid != nullptr) *out_valid = 1;
  return kzv_ok;
}

ZvStatus Zv_Wifi_GetIpText(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return kzv_invalid_param;
  if (Wifi::the().state() != zv::host::state_connected) return kzv_error;
  // snprintf returns the full length even when it cuts the text. The address has 13 characters, so
  // a size of 13 is refused and 14 is enough.
  const int written = std::snprintf(buffer, size, "%d.%d.%d.%d", 192, 168, 1, 141);
  // A cut address is no address.
  if (written < 0 || static_cast<size_t>(written) >= size) {
    buffer[0] = '\0';
    return kzv_invalid_param;
  }
  return kzv_ok;
}

// Goes straight to connected, without passing through state 2.
ZvStatus Zv_Wifi_Connect() { return Wifi::the().set_state(zv::host::state_connected); }
ZvStatus Zv_Wifi_Disconnect() { return Wifi::the().set_state(zv::host::state_disconnected); }

ZvStatus Zv_Wifi_Enable(bool enable) {
  Wifi::the().enable(enable);
  return kzv_ok;
}

ZvStatus Zv_Wifi_GetStatus(ZvWifiStatus* out) {
  if (out == nullptr) return kzv_invalid_param;
  *out = Wifi::the().status();
  return kzv_ok;
}

// A fixed value, independent of the state and of the -128 sent in state messages.
int32_t Zv_Wifi_GetSignal() { return 25; }

ZvStatus Zv_Wifi_RegisterListener(int32_t queue) {
  Wifi::the().set_listener(queue);
  return kzv_ok;
}

ZvStatus Zv_Wifi_UnregisterListener() {
  Wifi::the().set_listener(-1);
  return kzv_ok;
}

namespace {

// Fetches the table through its accessor, because s_table is defined below and itself refers to
// this function.
int print_help(int, char**) {
  const zv::shims::ConsoleNeighbours* console = zv::shims::console_neighbours();
  if (console != nullptr && console->print_table != nullptr) {
    return console->print_table(Zv_WifiSim_CommandTable());
  }
  return 0;
}

constexpr ZvMftestCmd s_table[] = {
    {"s.state", Zv_WifiSim_SetStateCommand,
     "Set wifi state\n\t0:Uninitialized\n\t1:Disconnected\n\t2:Connecting\n\t3:Connected"},
    {"?", print_help, "Prints this table"},
    {nullptr, nullptr, nullptr},
};

// A whole decimal number 0..3.
bool parse_state(const char* text, uint32_t& state) {
  // The tests run in order, so text[1] is read only after text[0] proved to be a digit; "2" gives
  // 2, while "12" and "4" are refused.
  if (text == nullptr || text[0] < '0' || text[0] > '3' || text[1] != '\0') return false;
  state = static_cast<uint32_t>(text[0] - '0');
  return true;
}

}  // namespace

const ZvMftestCmd* Zv_WifiSim_CommandTable() { return s_table; }

int Zv_WifiSim_SetStateCommand(int argc, char** argv) {
  uint32_t state = 0;
  if (argc != 2 || argv == nullptr || !parse_state(argv[1], state)) {
    const zv::shims::ConsoleNeighbours* console = zv::shims::console_neighbours();
    if (console != nullptr && console->print_record != nullptr) {
      console->print_record(1, "USAGE", kzv_mftest_text, "s.state <0/1/2/3>");
    }
    zv::shims::console_fail(1);
    return 1;
  }
  const ZvStatus status = Zv_Wifi_SetState(state);
  // Without a listener this reports failure 1 although the state has changed.
  if (status != kzv_ok) {
    zv::shims::console_fail(static_cast<uint16_t>(status));
    return status;
  }
  zv::shims::console_pass();
  return 0;
}

// Returns 0 without running anything when the console offers no table runner.
int Zv_WifiSim_ConsoleMenu(int argc, char** argv) {
  const zv::shims::ConsoleNeighbours* console = zv::shims::console_neighbours();
  if (console == nullptr || console->run_table == nullptr) return 0;
  return console->run_table(s_table, argc, argv);
}
