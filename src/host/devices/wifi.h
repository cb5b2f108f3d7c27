#pragma once
// The simulated Wi-Fi radio: a state (0 uninitialised, 1 disconnected, 2 connecting,
// 3 connected), an enabled flag and an optional listener queue that receives state changes
// (type 53, subtype 1). Nothing in the system registers a listener yet, so a state set reports
// 1. Also the test console's "wifi" menu.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/shims/console_neighbours.h"
#include "base/status.h"

struct ZvWifiStatus {
  uint32_t enabled;
  uint32_t state;
};

// Statuses: the listener send's status; 1 for a state above 3 (unchanged) or while no
// listener is registered.
ZvStatus Zv_Wifi_SetState(uint32_t state);
uint32_t Zv_Wifi_GetState();
// "02:34:56:78:9A:BC" for a size of at least 18, with the flag set, 0; otherwise the flag is
// cleared and 1 returned.
ZvStatus Zv_Wifi_GetMacText(char* buffer, size_t size, uint8_t* out_valid);
// "192.168.1.141" while connected; 3 otherwise (1 for a null buffer or one too small for the
// whole address, which is then left empty).
ZvStatus Zv_Wifi_GetIpText(char* buffer, size_t size);
ZvStatus Zv_Wifi_Connect();
ZvStatus Zv_Wifi_Disconnect();
ZvStatus Zv_Wifi_Enable(bool enable);
ZvStatus Zv_Wifi_GetStatus(ZvWifiStatus* out);
int32_t Zv_Wifi_GetSignal();
ZvStatus Zv_Wifi_RegisterListener(int32_t queue);
ZvStatus Zv_Wifi_UnregisterListener();

// The console's "wifi" menu: runs the Wi-Fi command table as a sub-menu.
int Zv_WifiSim_ConsoleMenu(int argc, char** argv);
// "s.state <0..3>": sets the state and reports pass, or failure with the setter's status;
// anything else prints the usage "s.state <0/1/2/3>" and reports failure 1.
int Zv_WifiSim_SetStateCommand(int argc, char** argv);
// The menu's table ("s.state", "?"), ended by a record without a name.
const ZvMftestCmd* Zv_WifiSim_CommandTable();

namespace zv::host {

class Wifi {
 public:
  static Wifi& the();

  ZvStatus set_state(uint32_t state);
  uint32_t state() const { return m_state.load(); }
  void enable(bool enable);
  ZvWifiStatus status() const { return {m_enabled.load(), m_state.load()}; }
  void set_listener(int32_t queue) { m_listener.store(queue); }

 private:
  std::atomic<uint32_t> m_state{0};
  std::atomic<uint32_t> m_enabled{0};
  std::atomic<int32_t> m_listener{-1};
};

}  // namespace zv::host
