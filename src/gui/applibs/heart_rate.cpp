/*
 * Delivers heart-rate readings to an app's callbacks and places the current rate within the user's
 * zones. Init creates one block per app, which holds the client list, the last reading and two
 * counters; registering, starting, stopping and events all need that block first. An event decodes
 * the service's message into the cached reading and then walks the list, calling each client with
 * a pointer to that cache. The WithCallback pair joins list changes to the service: registering
 * also starts it, and unregistering stops it once the list is empty. Zone queries combine the
 * cached rate with the limits in the user's profile.
 */
#include "gui/applibs/heart_rate.h"

#include <cstring>

#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/util/list.h"
#include "gui/app/gui_app.h"
#include "host/activity/user_profile.h"
#include "host/sensors/heart_rate.h"
#include "host/stubs/sim_stubs.h"
#include "plix/lib/glue_base.h"

namespace {

// The client data key: the address of something that is this library's alone.
constexpr char heart_rate_key_object = 0;
uintptr_t heart_rate_key() { return reinterpret_cast<uintptr_t>(&heart_rate_key_object); }

struct sHeartRateClient {
  // Must stay the first member: client_of casts a node pointer straight to its client, and the
  // release hook frees the node pointer as the whole allocation.
  ZvListNode node;
  tHeartRateCallback callback;
  // Number of the last event that called this client, or the event count at registration if none
  // has yet.
  uint32_t stamp;
  void* user_data;
};

struct HeartRateBlock {
  ZvList clients;
  // Goes up on every append and removal, so the event walk can tell that a callback has altered
  // the list under it.
  uint32_t changes;
  // Every event gets its own stamp, so a walk that restarts after a change in the list can
  // tell the clients this event has called from those it has not. A stamp taken from
  // `changes` would repeat across events without changes and skip clients.
  uint32_t events;
  // Callbacks receive a pointer to this cache, not a copy, so a client that needs a value after
  // the next event must save it.
  ZvHeartRateReading reading;
};

// Gives null until Init has run for the app; most entry points turn that into kzv_wrong_state.
HeartRateBlock* heart_rate_block(ZvGuiAppContext* app) {
  return static_cast<HeartRateBlock*>(Zv_Gui_App_GetClientData(app, heart_rate_key()));
}

sHeartRateClient* client_of(ZvListNode* node) { return reinterpret_cast<sHeartRateClient*>(node); }

// A client is identified by the pair of function and user data, so one function may be registered
// several times with different data.
sHeartRateClient* find_heart_rate_client(HeartRateBlock& block, tHeartRateCallback callback,
                                         void* user_data) {
  ZvListNode* node = nullptr;
  if (Zvutil_List_GetFirst(&block.clients, &node) != kzv_ok) return nullptr;
  while (node != nullptr) {
    sHeartRateClient* client = client_of(node);
    if (client->callback == callback && client->user_data == user_data) return client;
    if (Zvutil_List_GetNext(&block.clients, &node) != kzv_ok) return nullptr;
  }
  return nullptr;
}

bool has_clients(HeartRateBlock& block) {
  ZvListNode* node = nullptr;
  return Zvutil_List_GetFirst(&block.clients, &node) == kzv_ok && node != nullptr;
}

void console_line(const char* text) { zv::sys::raw_print("%s\r\n", text); }

// The clients an app still has when it ends go with its block.
void release_heart_rate_clients(ZvGuiAppContext* app, void* raw) {
  auto* block = static_cast<HeartRateBlock*>(raw);
  ZvListNode* node = nullptr;
  // Always takes the head and unlinks it before freeing, so the next GetFirst never meets freed
  // memory; the loop ends when GetFirst no longer succeeds.
  while (Zvutil_List_GetFirst(&block->clients, &node) == kzv_ok) {
    (void)Zvutil_List_Remove(node);
    (void)glue_free(Zv_Gui_App_GetUiContext(app), node);
  }
}

}  // namespace

ZvStatus Zvapps_Lib_HeartRateInit(ZvGuiAppContext* app) {
  if (app == nullptr) return kzv_invalid_param;
  // A repeated Init succeeds and leaves the existing clients and reading alone.
  if (heart_rate_block(app) != nullptr) return kzv_ok;
  const ZvStatus added = Zv_Gui_App_AddClientData(app, heart_rate_key(), sizeof(HeartRateBlock));
  if (added == kzv_no_mem || added == kzv_not_permitted) return kzv_no_mem;
  if (added != kzv_ok) return kzv_error;
  HeartRateBlock* block = heart_rate_block(app);
  // Zeroing has to come before the list is set up, since it would wipe the list's links
  // afterwards.
  std::memset(block, 0, sizeof *block);
  (void)Zvutil_List_Init(&block->clients, nullptr);
  (void)Zv_Gui_App_SetClientDataRelease(app, heart_rate_key(), &release_heart_rate_clients);
  return kzv_ok;
}

ZvStatus Zvapps_Lib_HeartRateRegisterCallback(ZvGuiAppContext* app, tHeartRateCallback callback,
                                              void* user_data, uint8_t call_now) {
  if (app == nullptr || callback == nullptr) return kzv_invalid_param;
  HeartRateBlock* block = heart_rate_block(app);
  if (block == nullptr) return kzv_wrong_state;
  // A duplicate registration reports success but adds nothing, and it skips the immediate call
  // even when call_now is set.
  if (find_heart_rate_client(*block, callback, user_data) != nullptr) return kzv_ok;
  auto* client = static_cast<sHeartRateClient*>(
      glue_malloc(Zv_Gui_App_GetUiContext(app), kplix_pool_app_library, sizeof(sHeartRateClient)));
  if (client == nullptr) {
    console_line("Zvapps_Lib_HeartRateRegisterCallback: Failed allocating sHeartRateClient structure");
    return kzv_no_mem;
  }
  (void)Zvutil_List_InitNode(&client->node);
  client->callback = callback;
  client->user_data = user_data;
  // Taking the current event number means a client added from inside a callback counts as already
  // called, so the running event passes it over and the next one is its first.
  client->stamp = block->events;
  (void)Zvutil_List_Append(&block->clients, &client->node);
  ++block->changes;
  // Comes last, when the list and the change count are settled: the callback may unregister
  // itself, and nothing here touches the client afterwards.
  if (call_now != 0) callback(&block->reading, user_data);
  return kzv_ok;
}

ZvStatus Zvapps_Lib_HeartRateUnregisterCallback(ZvGuiAppContext* app, tHeartRateCallback callback,
                                                void* user_data) {
  if (app == nullptr || callback == nullptr) return kzv_invalid_param;
  HeartRateBlock* block = heart_rate_block(app);
  if (block == nullptr) return kzv_wrong_state;
  sHeartRateClient* client = find_heart_rate_client(*block, callback, user_data);
  if (client == nullptr) {
    console_line("Zvapps_Lib_HeartRateUnregisterCallback: Callback is not registered");
    return kzv_index_out_of_range;
  }
  (void)Zvutil_List_Remove(&client->node);
  // Tells an event walk in progress to restart from the head instead of following links out of the
  // node freed below.
  ++block->changes;
  (void)glue_free(Zv_Gui_App_GetUiContext(app), client);
  return kzv_ok;
}

ZvStatus Zvapps_Lib_HeartRateStart(ZvGuiAppContext* app) {
  if (app == nullptr) return kzv_invalid_param;
  HeartRateBlock* block = heart_rate_block(app);
  if (block == nullptr) return kzv_wrong_state;
  if (block->reading.handle > 0) return kzv_ok;
  // The simulated service issues no handle: opening makes this app's queue its one listener.
  if (Zv_ServiceHrm_RegisterListener(Zv_Gui_App_GetQueue(app)) != kzv_ok) {
    ASSERT_LogShort(0, 0);
  }
  return Zv_ServiceHrm_Start();
}

ZvStatus Zvapps_Lib_HeartRateStop(ZvGuiAppContext* app) {
  if (app == nullptr) return kzv_invalid_param;
  HeartRateBlock* block = heart_rate_block(app);
  if (block == nullptr) return kzv_wrong_state;
  // The service keeps running while the app has at least one client; the call still reports
  // success.
  if (has_clients(*block)) return kzv_ok;
  const ZvStatus stopped = Zv_ServiceHrm_Stop();
  // A failed stop is only logged; the listener is closed regardless, and the caller gets the
  // status of that close.
  if (stopped != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to stop hrm, status = %d", static_cast<int>(stopped));
  }
  const ZvStatus closed = Zv_ServiceHrm_UnregisterListener();
  if (closed != kzv_ok) ASSERT_LogShort(0, 0);
  block->reading.handle = 0;
  return closed;
}

// If starting fails the callback stays registered, so the caller must still unregister it.
ZvStatus Zvapps_Lib_HeartRateRegisterWithCallback(ZvGuiAppContext* app, tHeartRateCallback callback,
                                                  void* user_data, uint8_t call_now) {
  const ZvStatus status = Zvapps_Lib_HeartRateRegisterCallback(app, callback, user_data, call_now);
  if (status != kzv_ok) return status;
  return Zvapps_Lib_HeartRateStart(app);
}

ZvStatus Zvapps_Lib_HeartRateUnregisterWithCallback(ZvGuiAppContext* app,
                                                    tHeartRateCallback callback, void* user_data) {
  const ZvStatus status = Zvapps_Lib_HeartRateUnregisterCallback(app, callback, user_data);
  if (status != kzv_ok) return status;
  return Zvapps_Lib_HeartRateStop(app);
}

bool Zvapps_Lib_HeartRateIsInitialised(ZvGuiAppContext* app) {
  return app != nullptr && heart_rate_block(app) != nullptr;
}

uint32_t Zvapps_Lib_HeartRateEvent(ZvGuiAppContext* app, uint16_t subtype, const void* payload) {
  HeartRateBlock* block = heart_rate_block(app);
  // A missing block is fatal here rather than a status, so the message hook should ask
  // IsInitialised first.
  ZV_VERIFY(block != nullptr);
  ZvHeartRateReading& reading = block->reading;
  if (subtype == kzv_hr_reading_subtype) {
    if (payload == nullptr) return kzv_invalid_param;
    // The payload packs the rate in bits 0 to 7, the confidence in bits 8 to 15 and the quality in
    // bits 19 and 20. For example 0x00105F48 gives 72 bpm, confidence 95 and quality 2. Copying
    // the bytes avoids relying on the payload's alignment.
    uint32_t word = 0;
    std::memcpy(&word, payload, sizeof word);
    reading.bpm = static_cast<uint8_t>(word & 0xFF);
    reading.confidence = static_cast<uint8_t>((word >> 8) & 0xFF);
    reading.valid = reading.confidence != 0 ? 1 : 0;
    reading.quality = (word >> 19) & 0x3;
  } else if (subtype == kzv_hr_lost_subtype) {
    // Losing the signal clears the cache but still goes on to the walk, so clients learn of it
    // through a reading with valid 0.
    reading.valid = 0;
    reading.bpm = 0;
    reading.quality = 0;
    reading.confidence = 0;
  } else {
    return kzv_gui_not_handled;
  }

  const uint32_t stamp = ++block->events;
  uint32_t seen = block->changes;
  bool restarted = false;
  // The walk follows the links itself: it runs for every reading of every client.
  ZvListNode* const end = Zvutil_List_HeadNode(&block->clients);
  ZvListNode* node = end->next;
  while (node != end) {
    sHeartRateClient* client = client_of(node);
    // On the first pass nobody has been called yet, so stamps matter only after a restart. With
    // clients A, B and C, if B unregisters itself the walk returns to A, skips it by its stamp and
    // calls C.
    if (!restarted || client->stamp != stamp) {
      // Stamped before the call, because the callback may free this client.
      client->stamp = stamp;
      client->callback(&reading, client->user_data);
      if (block->changes != seen) {
        // The callback changed the list (perhaps freed this very node): start over and call
        // only the clients this event has not called yet.
        seen = block->changes;
        restarted = true;
        node = end->next;
        continue;
      }
    }
    node = node->next;
  }
  return kzv_gui_handled;
}

void Zvapps_Lib_HeartRateGetReading(ZvGuiAppContext* app, ZvHeartRateReading* out) {
  HeartRateBlock* block = heart_rate_block(app);
  ZV_VERIFY(block != nullptr && out != nullptr);
  *out = block->reading;
}

uint8_t Zvapps_Lib_HeartRateMaximum() {
  // The profile answers a signed byte; the rate it stands for is the unsigned one (220 is -36).
  const auto maximum = static_cast<uint8_t>(Zv_UserProfile_GetMaxHeartRate());
  return maximum != 0 ? maximum : 220;
}

void Zvapps_Lib_HeartRateGetZone(ZvGuiAppContext* app, ZvHeartRateZoneInfo* out) {
  HeartRateBlock* block = heart_rate_block(app);
  ZV_VERIFY(block != nullptr && out != nullptr);
  ZvHeartRateZones zones{};
  uint32_t lower = 80, upper = 120, peak = 150;
  bool custom = false;
  // Limits that coincide, such as a profile of all zeros, are rejected as a set, leaving the
  // defaults of 80, 120 and 150 and the custom flag off.
  if (Zv_UserProfile_GetHeartRateZones(&zones) == kzv_ok && zones.lower != zones.upper &&
      zones.upper != zones.peak) {
    lower = zones.lower;
    upper = zones.upper;
    peak = zones.peak;
    custom = (zones.flags & kzv_hr_zones_custom) != 0;
  }
  const uint32_t bpm = block->reading.bpm;
  const uint32_t maximum = Zvapps_Lib_HeartRateMaximum();
  uint32_t zone = 0, from = 0, to = 0;
  if (bpm < lower) {
    zone = 0, from = 0, to = lower;
  } else if (bpm < upper) {
    // Custom zones have no separate peak zone: everything from the upper limit to the maximum is
    // zone 2.
    zone = 1, from = lower, to = upper;
  } else if (custom) {
    zone = 2, from = upper, to = maximum;
  } else if (bpm < peak) {
    zone = 2, from = upper, to = peak;
  } else {
    zone = 3, from = peak, to = maximum;
  }
  uint32_t percent = 0;
  // The test keeps the unsigned division away from zero or inverted ranges, which arise when the
  // maximum is not above the zone's start. At 130 bpm with the defaults, zone 2 runs from 120 to
  // 150 and gives 1000 / 30 = 33 percent.
  if (from < to) {
    percent = (bpm - from) * 100 / (to - from);
    // A rate above the user's maximum would otherwise pass 100.
    if (percent > 100) percent = 100;
  }
  // Zone 2 yields code 4 with standard zones and 5 with custom ones.
  out->code = static_cast<uint8_t>(zone << 1 | (custom ? 1u : 0u));
  out->percent = static_cast<uint8_t>(percent);
}

uint8_t Zvapps_Lib_HeartRateGetZoneIndex(const ZvHeartRateReading* reading) {
  ZvHeartRateZones zones{};
  // The zones are fetched only to learn whether the profile can supply them; the profile itself
  // then picks the index. The result 0 also covers a null or invalid reading.
  if (reading == nullptr || reading->valid == 0 ||
      Zv_UserProfile_GetHeartRateZones(&zones) != kzv_ok) {
    return 0;
  }
  return Zv_UserProfile_GetHeartRateZone(reading->bpm);
}

bool Zvapps_Lib_HeartRateHasRestingRate() { return Zv_UserProfile_GetRestingHeartRate() != 0; }

bool Zvapps_Lib_HeartRateHasCustomZones() {
  ZvHeartRateZones zones{};
  // Looks at the flag alone, whereas GetZone also requires distinct limits before it honours the
  // flag.
  return Zv_UserProfile_GetHeartRateZones(&zones) == kzv_ok &&
         (zones.flags & kzv_hr_zones_custom) != 0;
}
