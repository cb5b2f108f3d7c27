/*
 * Passes battery level and charger messages on to a list of callbacks, each with a mask of what it
 * wants. Registering and unregistering compare the union of the masks with active_mask, so a
 * service is joined when a first client needs it and left when the last one stops. Init has to
 * come first: it fills the single s_battery record that the other functions share. Messages enter
 * through Zvapps_Lib_BatteryEvent, which updates the cached percent, calls the matching clients
 * and asks for a view refresh.
 */
#include "gui/applibs/battery.h"

#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/util/list.h"
#include "gui/app/gui_app.h"
#include "host/power/battery.h"
#include "host/power/charger.h"
#include "plix/glue/glue_loop.h"
#include "plix/lib/glue_base.h"

namespace {

constexpr uint32_t log_module = 14;
constexpr int views_refresh_request = 4;

struct BatteryClient {
  // Must stay the first member: the list hands back node pointers, which are cast to BatteryClient
  // and also passed to glue_free as the block's address.
  ZvListNode node;
  tBatteryCallback callback;
  uint32_t mask;
  void* user_data;
};

// The one instance; only the owner's thread touches it.
struct BatteryState {
  uint8_t started;
  ZvGuiAppContext* owner;
  int32_t queue;
  ZvList clients;
  // The mask bits whose services the queue is subscribed to now, as opposed to what the clients
  // ask for.
  uint32_t active_mask;
  uint8_t percent;
  int32_t charger_listener;
};
BatteryState s_battery{};

void log_false(const char* function) { ASSERT_Log(log_module, 0, __FILE__, __LINE__, function, "false"); }

// A client is identified by callback and user_data together, so one function can be registered
// several times with different data.
BatteryClient* find_battery_client(tBatteryCallback callback, void* user_data) {
  ZvListNode* node = nullptr;
  ZvStatus status = Zvutil_List_GetFirst(&s_battery.clients, &node);
  while (status == kzv_ok) {
    auto* client = reinterpret_cast<BatteryClient*>(node);
    if (client->callback == callback && client->user_data == user_data) return client;
    status = Zvutil_List_GetNext(&s_battery.clients, &node);
  }
  return nullptr;
}

// Masks 1 and 2 give 3; an empty list gives 0, which makes unsubscribe drop both services.
uint32_t union_of_masks() {
  uint32_t mask = 0;
  ZvListNode* node = nullptr;
  ZvStatus status = Zvutil_List_GetFirst(&s_battery.clients, &node);
  while (status == kzv_ok) {
    mask |= reinterpret_cast<BatteryClient*>(node)->mask;
    status = Zvutil_List_GetNext(&s_battery.clients, &node);
  }
  return mask;
}

uint32_t charger_state() {
  uint32_t state = 0;
  // A failed read is reported as 0, the disconnected state, whatever the call left in the
  // variable.
  if (Zv_ServiceCharger_GetState(&state) != kzv_ok) state = 0;
  return state;
}

// Reads through owner, which is null until Init, so callers check started first.
bool is_owner(PlixContext* ui) { return ui != nullptr && ui == s_battery.owner->ui; }

// Drops the subscriptions that `mask` no longer needs.
void unsubscribe(uint32_t mask) {
  // Leaves a service only if it is active and no longer wanted: active 3 with mask 1 drops the
  // charger and keeps the level. Nothing is subscribed here, so the caller must already have
  // joined the services named in mask.
  if ((s_battery.active_mask & kzv_battery_mask_level) != 0 &&
      (mask & kzv_battery_mask_level) == 0) {
    (void)Zv_ServiceBattery_UnregisterListener(s_battery.queue);
    s_battery.percent = 0;
  }
  if ((s_battery.active_mask & kzv_battery_mask_charger) != 0 &&
      (mask & kzv_battery_mask_charger) == 0) {
    (void)Zv_ServiceCharger_UnregisterListener(s_battery.charger_listener);
    s_battery.charger_listener = 0;
  }
  s_battery.active_mask = mask;
}

}  // namespace

ZvStatus Zvapps_Lib_BatteryInit(ZvGuiAppContext* app) {
  if (s_battery.started != 0) {
    log_false(__func__);
    return kzv_not_permitted;
  }
  ZV_VERIFY(app != nullptr && Zv_Gui_App_GetQueue(app) > 0);
  // Clears what an earlier run left behind, so it has to come before the fields below are set.
  s_battery = BatteryState{};
  s_battery.owner = app;
  s_battery.queue = Zv_Gui_App_GetQueue(app);
  (void)Zvutil_List_Init(&s_battery.clients, nullptr);
  s_battery.started = 1;
  return kzv_ok;
}

ZvStatus Zvapps_Lib_BatteryUninit(ZvGuiAppContext* app) {
  ZV_VERIFY(s_battery.started != 0 && app != nullptr);
  // Ownership is judged by the queue handle, not by the context pointer.
  if (Zv_Gui_App_GetQueue(app) != s_battery.queue) {
    log_false(__func__);
    return kzv_not_permitted;
  }
  unsubscribe(0);
  // The nodes live in the owner's pool, which goes with the app.
  ZvListNode* node = nullptr;
  // Takes the first node again on each pass, so a freed node is not used to find the next one.
  while (Zvutil_List_GetFirst(&s_battery.clients, &node) == kzv_ok) {
    (void)Zvutil_List_Remove(node);
    (void)glue_free(app->ui, node);
  }
  s_battery.started = 0;
  return kzv_ok;
}

ZvStatus Zvapps_Lib_BatteryRegisterCallback(PlixContext* ui, tBatteryCallback callback,
                                            void* user_data, uint32_t mask, uint8_t call_now) {
  if (s_battery.started == 0) {
    log_false(__func__);
    return kzv_corrupt;
  }
  if (callback == nullptr || mask == 0 || mask > 3) return kzv_invalid_param;
  if (!is_owner(ui)) {
    log_false(__func__);
    return kzv_not_permitted;
  }
  // Registering the same pair again replaces its mask instead of adding a node, so the callback
  // still runs once per message.
  BatteryClient* client = find_battery_client(callback, user_data);
  if (client != nullptr) {
    client->mask = mask;
  } else {
    client = static_cast<BatteryClient*>(glue_malloc(ui, kplix_pool_app_library, sizeof *client));
    if (client == nullptr) {
      log_false(__func__);
      return kzv_no_mem;
    }
    (void)Zvutil_List_InitNode(&client->node);
    client->callback = callback;
    client->mask = mask;
    client->user_data = user_data;
    (void)Zvutil_List_Append(&s_battery.clients, &client->node);
  }
  const uint32_t wanted = union_of_masks();
  // With active 1 and wanted 3, added is 2: only the charger is joined and the level subscription
  // is left alone.
  const uint32_t added = wanted & ~s_battery.active_mask;
  if ((added & kzv_battery_mask_level) != 0) {
    // The local value is dropped; the call is made to fill the cached percent, so that it is right
    // before the first level message arrives.
    uint8_t percent = 0;
    (void)Zvapps_Lib_BatteryGetBatteryPercent(&percent);
    (void)Zv_ServiceBattery_RegisterListener(s_battery.queue);
    s_battery.active_mask |= kzv_battery_mask_level;
  }
  if ((added & kzv_battery_mask_charger) != 0) {
    const int32_t listener = Zv_ServiceCharger_RegisterListener(s_battery.queue, 15);
    if (listener <= 0) return kzv_error;
    s_battery.charger_listener = listener;
  }
  // A mask that shrank through re-registration drops what no client needs any more.
  unsubscribe(wanted);
  // The new client gets the cached percent and a fresh charger state at once, without waiting for
  // a message.
  if (call_now != 0) callback(s_battery.percent, charger_state(), user_data);
  return kzv_ok;
}

ZvStatus Zvapps_Lib_BatteryUnregisterCallback(PlixContext* ui, tBatteryCallback callback,
                                              void* user_data) {
  if (s_battery.started == 0) {
    log_false(__func__);
    return kzv_corrupt;
  }
  if (!is_owner(ui)) {
    log_false(__func__);
    return kzv_not_permitted;
  }
  BatteryClient* client = find_battery_client(callback, user_data);
  if (client == nullptr) {
    log_false(__func__);
    return kzv_index_out_of_range;
  }
  (void)Zvutil_List_Remove(&client->node);
  (void)glue_free(ui, client);
  // The node is already off the list, so the union counts just the clients that remain.
  unsubscribe(union_of_masks());
  return kzv_ok;
}

ZvStatus Zvapps_Lib_BatteryGetBatteryPercent(uint8_t* out_percent) {
  if (s_battery.started == 0) {
    log_false(__func__);
    return kzv_corrupt;
  }
  if (out_percent == nullptr) return kzv_invalid_param;
  // Also refreshes the cache, so later callbacks get this value.
  s_battery.percent = Zv_ServiceBattery_GetLevel();
  *out_percent = s_battery.percent;
  return kzv_ok;
}

ZvStatus Zvapps_Lib_BatteryGetChargerState(uint32_t* out_state) {
  if (s_battery.started == 0) {
    log_false(__func__);
    return kzv_corrupt;
  }
  if (out_state == nullptr) return kzv_invalid_param;
  *out_state = charger_state();
  return kzv_ok;
}

ZvStatus Zvapps_Lib_BatteryEvent(ZvGuiAppContext* app, uint16_t type, uint16_t subtype,
                                 const void* payload) {
  if (s_battery.started == 0) {
    log_false(__func__);
    return kzv_corrupt;
  }
  uint32_t selected = 0;
  if (type == kzv_msg_battery_event) {
    if (subtype > 3) return kzv_ok;
    selected = kzv_battery_mask_charger;
  } else if (type == kzv_msg_battery_level) {
    selected = kzv_battery_mask_level;
    // The message carries the level it announces; a copy cached earlier may be stale.
    if (payload != nullptr) {
      uint16_t level = 0;
      std::memcpy(&level, payload, sizeof level);
      // Limits before narrowing: 300 becomes 100, where a bare cast to 8 bits would give 44.
      s_battery.percent = static_cast<uint8_t>(level > 100 ? 100 : level);
    }
  } else {
    return kzv_invalid_param;
  }
  // Read once before the loop, so the clients called for one message see the same charger state.
  const uint32_t state = charger_state();
  bool called = false;
  ZvListNode* node = nullptr;
  ZvStatus status = Zvutil_List_GetFirst(&s_battery.clients, &node);
  while (status == kzv_ok) {
    auto* client = reinterpret_cast<BatteryClient*>(node);
    // The next node first: a callback may unregister itself.
    status = Zvutil_List_GetNext(&s_battery.clients, &node);
    if ((client->mask & selected) != 0) {
      client->callback(s_battery.percent, state, client->user_data);
      called = true;
    }
  }
  // One refresh request covers the whole message, however many callbacks ran, and none is posted
  // when no mask matched.
  if (called && app != nullptr && app->ui != nullptr) {
    (void)glue_post_request(app->ui, views_refresh_request);
  }
  return kzv_ok;
}
