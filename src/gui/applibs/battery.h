#pragma once
// The app-side battery library: one instance per process, owned by the app that started it
// (the system app). Widgets and popups of that app register callbacks for the battery level
// (mask bit 0), the charger state (bit 1) or both; the library subscribes the owner's queue to
// the services that the union of the masks needs, and the owner's message hook hands it
// message types 6 (charger) and 18 (battery level).
//
// Threads: only the owner's thread uses it (no lock): registrations from another app's
// context are refused, since their nodes would live in that app's pool and their callbacks
// would run on the owner's thread.

#include <cstdint>

#include "base/status.h"

struct ZvGuiAppContext;
struct PlixContext;

// (percent 0..100, charger state 0 disconnected / 1 connected / 2 charging, user data)
using tBatteryCallback = void (*)(uint8_t percent, uint32_t charger_state, void* user_data);

inline constexpr uint32_t kzv_battery_mask_level = 1;
inline constexpr uint32_t kzv_battery_mask_charger = 2;

// 18 when started already; a null context or one without a queue is fatal.
ZvStatus Zvapps_Lib_BatteryInit(ZvGuiAppContext* app);
// Fatal when not started or for a null context; 18 for a context that is not the owner's.
ZvStatus Zvapps_Lib_BatteryUninit(ZvGuiAppContext* app);
// Every call below answers 16 (logged) before the library is started.
// 1 no callback or a mask outside 1..3; 18 a UI context other than the owner's; 2 no memory;
// 3 the charger refused the subscription.
ZvStatus Zvapps_Lib_BatteryRegisterCallback(PlixContext* ui, tBatteryCallback callback,
                                            void* user_data, uint32_t mask, uint8_t call_now);
// 14 when the pair is not registered; 18 a UI context other than the owner's.
ZvStatus Zvapps_Lib_BatteryUnregisterCallback(PlixContext* ui, tBatteryCallback callback,
                                              void* user_data);
ZvStatus Zvapps_Lib_BatteryGetBatteryPercent(uint8_t* out_percent);
ZvStatus Zvapps_Lib_BatteryGetChargerState(uint32_t* out_state);
// Message types 6 and 18 (the level message's 2-byte payload carries the level): 0; 1 for
// another type.
ZvStatus Zvapps_Lib_BatteryEvent(ZvGuiAppContext* app, uint16_t type, uint16_t subtype,
                                 const void* payload);
