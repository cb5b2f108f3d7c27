/*
 * Passes PPG sample sets from the sensor stream to an app's callbacks. Init reserves one block per
 * app, sized for a fixed number of channels, with the sample set stored directly behind the client
 * list and stream handle. Register opens and starts the stream, and registering callbacks is a
 * separate step that does not touch it. A data event reads the new samples into the block and
 * hands the same storage to each client in turn, while GetSamples copies that storage out for
 * callers that poll.
 */
#include <cstring>

#include "base/shims/public_shims.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/util/list.h"
#include "gui/app/gui_app.h"
#include "gui/applibs/heart_rate.h"
#include "plix/lib/glue_base.h"

namespace {

// Only the address is used, never the value. It differs from the heart-rate key, so one app can
// hold both blocks.
constexpr char ppg_key_object = 0;
uintptr_t ppg_key() { return reinterpret_cast<uintptr_t>(&ppg_key_object); }

struct PpgClient {
  // Must stay first, because list nodes are cast directly to PpgClient and freed through the node
  // pointer.
  ZvListNode node;
  tPpgCallback callback;
  void* user_data;
};

// The fixed part; the sample set for `channels` channels follows it.
struct PpgBlock {
  ZvList clients;
  // Set by Register and passed to each later stream call; it is 0 after Init.
  int32_t handle;
  // Fixed at Init. It bounds both the read into the trailing sample set and the copy out of it, so
  // it must never exceed the count the block was allocated for.
  uint16_t channels;
};

PpgBlock* ppg_block(ZvGuiAppContext* app) {
  return static_cast<PpgBlock*>(Zv_Gui_App_GetClientData(app, ppg_key()));
}

// The sample set begins right after the fixed part, so this is valid only for a block allocated by
// Init with the extra room.
ZvPpgSampleSet* samples_of(PpgBlock* block) {
  return reinterpret_cast<ZvPpgSampleSet*>(reinterpret_cast<uint8_t*>(block) + sizeof(PpgBlock));
}

// Matches on function and user data together; relies on GetFirst and GetNext returning something
// other than kzv_ok when there is no further node.
PpgClient* find_ppg_client(PpgBlock& block, tPpgCallback callback, void* user_data) {
  ZvListNode* node = nullptr;
  ZvStatus status = Zvutil_List_GetFirst(&block.clients, &node);
  while (status == kzv_ok) {
    auto* client = reinterpret_cast<PpgClient*>(node);
    if (client->callback == callback && client->user_data == user_data) return client;
    status = Zvutil_List_GetNext(&block.clients, &node);
  }
  return nullptr;
}

// The clients an app still has when it ends go with its block.
void release_ppg_clients(ZvGuiAppContext* app, void* raw) {
  auto* block = static_cast<PpgBlock*>(raw);
  ZvListNode* node = nullptr;
  // Unlinks the head before freeing it, so each round starts from a node that is still allocated.
  while (Zvutil_List_GetFirst(&block->clients, &node) == kzv_ok) {
    (void)Zvutil_List_Remove(node);
    (void)glue_free(Zv_Gui_App_GetUiContext(app), node);
  }
}

}  // namespace

uint32_t Zvapps_Lib_PpgGetChannelCount() { return Zvpub_Ppg_GetChannelCount(); }

ZvStatus Zvapps_Lib_PpgInit(ZvGuiAppContext* app, uint16_t channels) {
  if (app == nullptr) return kzv_invalid_param;
  // Unlike the heart-rate Init, a second call is refused: the block's size depends on the channel
  // count and cannot change afterwards.
  if (ppg_block(app) != nullptr) return kzv_wrong_state;
  // Two channels need 16 + 2 * 208 = 432 bytes on top of the fixed part.
  const uint32_t size = sizeof(PpgBlock) + zv_ppg_sample_set_size(channels);
  const ZvStatus added = Zv_Gui_App_AddClientData(app, ppg_key(), size);
  if (added == kzv_no_mem || added == kzv_not_permitted) return kzv_no_mem;
  if (added != kzv_ok) return kzv_error;
  PpgBlock* block = ppg_block(app);
  // Clears the samples too, so a client called before the first read sees a set with channel_count
  // 0.
  std::memset(block, 0, size);
  block->channels = channels;
  (void)Zvutil_List_Init(&block->clients, nullptr);
  (void)Zv_Gui_App_SetClientDataRelease(app, ppg_key(), &release_ppg_clients);
  return kzv_ok;
}

// Needs Init first, but no callbacks: data events refresh the stored samples even when the list is
// empty.
ZvStatus Zvapps_Lib_PpgRegister(ZvGuiAppContext* app) {
  if (app == nullptr) return kzv_invalid_param;
  PpgBlock* block = ppg_block(app);
  if (block == nullptr) return kzv_wrong_state;
  block->handle = Zvpub_Ppg_Open();
  // A refused open leaves no stream to start: the refusal goes back to the caller.
  if (block->handle <= 0) return kzv_error;
  return Zvpub_Ppg_Start(block->handle);
}

ZvStatus Zvapps_Lib_PpgUnregister(ZvGuiAppContext* app) {
  if (app == nullptr) return kzv_invalid_param;
  PpgBlock* block = ppg_block(app);
  if (block == nullptr) return kzv_wrong_state;
  (void)Zvpub_Ppg_Stop(block->handle);
  // A failed close is logged but not returned; once the block exists, the caller gets kzv_ok.
  if (Zvpub_Ppg_Close(block->handle) != kzv_ok) ASSERT_LogShort(3, 0);
  return kzv_ok;
}

ZvStatus Zvapps_Lib_PpgRegisterCallback(ZvGuiAppContext* app, tPpgCallback callback,
                                        void* user_data, uint8_t call_now) {
  if (app == nullptr || callback == nullptr) return kzv_invalid_param;
  PpgBlock* block = ppg_block(app);
  if (block == nullptr) return kzv_wrong_state;
  // Registering the same pair again succeeds without a second entry and without the immediate
  // call.
  if (find_ppg_client(*block, callback, user_data) != nullptr) return kzv_ok;
  auto* client = static_cast<PpgClient*>(
      glue_malloc(Zv_Gui_App_GetUiContext(app), kplix_pool_app_library, sizeof(PpgClient)));
  if (client == nullptr) {
    zv::sys::raw_print("Zvapps_Lib_PpgRegisterCallback: Failed allocating client structure\r\n");
    return kzv_no_mem;
  }
  (void)Zvutil_List_InitNode(&client->node);
  client->callback = callback;
  client->user_data = user_data;
  (void)Zvutil_List_Append(&block->clients, &client->node);
  // Delivers whatever the last event stored; no new read is made.
  if (call_now != 0) callback(samples_of(block), user_data);
  return kzv_ok;
}

ZvStatus Zvapps_Lib_PpgUnregisterCallback(ZvGuiAppContext* app, tPpgCallback callback,
                                          void* user_data) {
  if (app == nullptr || callback == nullptr) return kzv_invalid_param;
  PpgBlock* block = ppg_block(app);
  if (block == nullptr) return kzv_wrong_state;
  // Both the function and the user data must match those given at registration.
  PpgClient* client = find_ppg_client(*block, callback, user_data);
  if (client == nullptr) {
    zv::sys::raw_print("Zvapps_Lib_PpgUnregisterCallback: Callback is not registered\r\n");
    return kzv_index_out_of_range;
  }
  (void)Zvutil_List_Remove(&client->node);
  (void)glue_free(Zv_Gui_App_GetUiContext(app), client);
  return kzv_ok;
}

bool Zvapps_Lib_PpgIsInitialised(ZvGuiAppContext* app) {
  return app != nullptr && ppg_block(app) != nullptr;
}

uint32_t Zvapps_Lib_PpgEvent(ZvGuiAppContext* app, uint16_t subtype) {
  PpgBlock* block = ppg_block(app);
  ZV_VERIFY(block != nullptr);
  // Other subtypes are reported as handled without any work, whereas the heart-rate library
  // answers not handled for those it does not know.
  if (subtype != 128) return kzv_gui_handled;
  ZvPpgSampleSet* samples = samples_of(block);
  // When the read fails no client is called, and the message is reported as not handled.
  if (Zvpub_Ppg_ReadSamples(block->handle, samples, block->channels) != kzv_ok) {
    return kzv_gui_not_handled;
  }
  ZvListNode* node = nullptr;
  ZvStatus status = Zvutil_List_GetFirst(&block->clients, &node);
  while (status == kzv_ok) {
    auto* client = reinterpret_cast<PpgClient*>(node);
    // All clients share the block's own storage, which the next data event overwrites, so samples
    // needed later must be copied.
    client->callback(samples, client->user_data);
    status = Zvutil_List_GetNext(&block->clients, &node);
  }
  return kzv_gui_handled;
}

ZvStatus Zvapps_Lib_PpgGetSamples(ZvGuiAppContext* app, ZvPpgSampleSet* buffer) {
  PpgBlock* block = ppg_block(app);
  ZV_VERIFY(block != nullptr);
  if (buffer == nullptr) return kzv_invalid_param;
  // On entry the first word states the caller's capacity, and the copy below then overwrites it
  // with the stored channel count. A reused buffer therefore needs its capacity set again before
  // each call. With two channels stored, a capacity of 1 is refused and nothing is written.
  if (buffer->channel_count < block->channels) return kzv_buffer_too_small;
  std::memcpy(buffer, samples_of(block), zv_ppg_sample_set_size(block->channels));
  return kzv_ok;
}
