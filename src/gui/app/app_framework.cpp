// Creation, tear-down, the accessors and the texts of a GUI app.

#include <cstdio>
#include <cstring>
#include <new>

#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"
#include "gui/app/gui_app.h"
#include "gui/launcher/launcher.h"
#include "gui/wm/wm.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/loop/event_loop.h"
#include "plix/viewload/view_list.h"

namespace zv::gui {

namespace {

constexpr uint32_t assert_module_settings = 2;
constexpr uint32_t assert_module = 14;
// 0x1D800 is 120832 bytes. The block holds the app record first, and what is left over becomes the
// library's pool 1, so this size bounds both.
constexpr uint32_t default_context_size = 0x1D800;
constexpr uint32_t fallback_context_size = 6144;
constexpr uint32_t default_glyph_entries = 100;
constexpr uint32_t default_kern_entries = 200;
// Used to check the heap against the glyph cache: the default of 100 entries needs a heap of at
// least 70000 bytes.
constexpr uint32_t glyph_entry_bytes = 700;
constexpr uint32_t largest_message = 48;
constexpr int16_t smallest_queue = 15;
constexpr uint32_t text_placement_flag = 12;
// Slots 0 to 3 of the record's data array belong to clients and slot 4 to the message buffer. The
// client functions stop at client_slots, so they never find or hand out the buffer. Raising
// client_slots alone would make the two overlap.
constexpr uint32_t message_buffer_slot = 4;
constexpr uint32_t client_slots = 4;
constexpr int create_report_attempts = 3;
constexpr uint32_t create_report_pause_ms = 50;

// __LINE__ expands inside this helper, so the records of its callers all carry the same line. Only
// the function argument tells them apart.
void log_false(const char* function) {
  ASSERT_Log(assert_module, 0, __FILE__, __LINE__, function, "false");
}

// "appq6f", "app6f": the process id in lower-case hexadecimal, the name cut to six characters.
void name_of(char (&name)[7], const char* prefix, uint32_t process) {
  char full[16];
  std::snprintf(full, sizeof full, "%s%x", prefix, process);
  std::memcpy(name, full, sizeof name - 1);
  name[sizeof name - 1] = '\0';
}

// The UI framework's part of the record: its pools (pool 1 the rest of the context block, pool
// 2 the heap without the glyph cache, pool 3 the glyph cache), the queue and the process.
void init_ui_framework(ZvGuiAppContext& app, uint8_t* pool_area, uint32_t pool_size,
                       uint32_t glyph_entries, uint32_t kern_entries) {
  // Pool 2 is the heap minus the glyph cache, so a heap smaller than the cache would leave that
  // pool a negative size.
  ZV_VERIFY(app.heap_size >= glyph_entries * glyph_entry_bytes);
  // Takes the heap and the queue from the record, so both must be in place before this call.
  ZV_VERIFY(ZvGui_MurvikCtx_Init(&app.uifwk.murvik, glyph_entries, kern_entries, 0, nullptr,
                                 pool_area, pool_size, app.heap_size, app.heap, app.queue,
                                 Zv_Vos_ProcessGetCurrentId()) == 0);
  app.uifwk.process_id = Zv_Vos_ProcessGetCurrentId();
}

// Gives back what creation took when an app ends before it could run.
void abandon(ZvGuiAppContext* app) {
  // Destroy has to come first: it still needs the record and the library context, while Release
  // ends the record and gives back the memory under it.
  Zv_Gui_App_Destroy(app);
  Zv_Gui_App_Release(app);
}

void report_created(ZvGuiAppContext& app) {
  // A failed attempt is logged and followed by a pause, the last one too, so three failures take
  // about 150 ms before the app is closed.
  for (int attempt = 0; attempt < create_report_attempts; ++attempt) {
    const ZvStatus status = Zv_Gui_Launcher_NotifyCreated(app.uifwk.window, app.queue);
    if (status == kzv_ok) return;
    const int32_t record = status;
    ASSERT_LogData(assert_module, 0, __FILE__, __LINE__, "NotifyLauncherCreatedOrDie", "false",
                   &record, sizeof record);
    (void)Zv_Vos_ThreadSleep(create_report_pause_ms);
  }
  // Skipped when an end is already under way, so the app is not asked to close twice.
  if (app.exiting == 0 && app.closing == 0) Zv_Gui_App_Close(&app);
}

}  // namespace

// The services must be installed before the first app is created. The dereference below relies on
// the fatal assert not returning.
AppServices& app_services() {
  AppServices* services = AppServices::installed();
  if (services == nullptr) {
    ZV_Assert_Fatal(__FILE__, __LINE__, __func__, "no app services are installed", 0);
  }
  return *services;
}

}  // namespace zv::gui

using namespace zv::gui;

// Builds the record and everything that needs no window: memory, queue, library context, message
// buffer, private data, settings and texts. The steps depend on each other in this order. Settings
// and texts may fail without stopping the app; the other steps are checked with ZV_VERIFY.
ZvGuiAppContext* appCommon_InitContext(const ZvGuiAppDescriptor* descriptor) {
  ZV_VERIFY(descriptor != nullptr && descriptor->ctx_alloc != nullptr);
  uint32_t size = descriptor->ctx_size != 0 ? descriptor->ctx_size : default_context_size;
  void* block = descriptor->ctx_alloc(size);
  // A second, much smaller request is made when the first one fails. size must follow it, since
  // the clearing and the pool bounds below are computed from it.
  if (block == nullptr) {
    size = fallback_context_size;
    block = descriptor->ctx_alloc(size);
  }
  ZV_VERIFY(block != nullptr && size >= sizeof(ZvGuiAppContext));
  std::memset(block, 0, size);
  // The record is built in place at the start of the block, so ctx_alloc must return memory
  // aligned for ZvGuiAppContext.
  auto* app = new (block) ZvGuiAppContext{};
  app->block = block;
  const uintptr_t after = reinterpret_cast<uintptr_t>(app + 1);
  // Rounds up to a multiple of four: 0x1002 becomes 0x1004, and 0x1004 stays as it is.
  const uintptr_t pool_start = (after + 3) & ~uintptr_t{3};
  const uintptr_t block_end = reinterpret_cast<uintptr_t>(block) + size;
  auto* pool_area = reinterpret_cast<uint8_t*>(pool_start);
  // Rounding can move the start past the end of a block that barely holds the record. Without the
  // comparison the unsigned subtraction would wrap to a huge pool size.
  const auto pool_size = static_cast<uint32_t>(block_end > pool_start ? block_end - pool_start : 0);

  app->heap = app_services().heap_alloc(&app->heap_size);
  ZV_VERIFY(app->heap != nullptr);
  const uint32_t glyph_entries = descriptor->glyph_cache_entries != 0
                                     ? descriptor->glyph_cache_entries
                                     : default_glyph_entries;
  const uint32_t kern_entries =
      descriptor->kern_cache_entries != 0 ? descriptor->kern_cache_entries : default_kern_entries;

  // Every window-manager message must fit the queue, whatever the descriptor asks.
  ZV_VERIFY(descriptor->msg_size <= largest_message);
  // The larger of the two sizes wins, so a descriptor that leaves msg_size at 0 gets messages of
  // sizeof(ZvWmMsg).
  const uint32_t message_size =
      descriptor->msg_size > sizeof(ZvWmMsg) ? descriptor->msg_size : sizeof(ZvWmMsg);
  const ZvProcessId process = Zv_Vos_ProcessGetCurrentId();
  char queue_name[7];
  name_of(queue_name, "appq", process);
  // A depth of 0, 10 or a negative number becomes 15, while 20 stays 20. This also keeps the cast
  // to an unsigned type below from turning a negative depth into a large one.
  const int16_t depth =
      descriptor->queue_depth > smallest_queue ? descriptor->queue_depth : smallest_queue;
  app->queue = Zv_Vos_MsgQueueCreate(queue_name, static_cast<uint16_t>(depth),
                                     static_cast<uint8_t>(message_size));
  ZV_VERIFY(app->queue > 0);
  init_ui_framework(*app, pool_area, pool_size, glyph_entries, kern_entries);

  app->ui = glue_create_context(app);
  ZV_VERIFY(app->ui != nullptr && context_check(app->ui) == 0);
  // Zv_Gui_App_GetText finds its way from a view back to the app through this pointer.
  ZV_VERIFY(context_set_platform(app->ui, app) == 0);
  ZV_VERIFY(context_set_user_data(app->ui, app) == 0);
  ZV_VERIFY(glue_init_platform_state(app->ui, app->uifwk.glue.platform_block) == 0);

  void* buffer = glue_malloc(app->ui, kplix_pool_app_state, message_size);
  ZV_VERIFY(buffer != nullptr);
  // The key field holds the buffer's size here, not a client's key. Being part of the data array,
  // the buffer is freed by the same loop in Zv_Gui_App_Destroy as the client blocks.
  app->data[message_buffer_slot] = ZvGuiAppData{message_size, buffer, nullptr};
  // Must be set before the private data is cleared below, because Zv_Gui_App_GetPrivateData checks
  // the descriptor.
  app->desc = descriptor;
  if (descriptor->private_size != 0) {
    // The record's own address serves as the key. As the first client to be added, the private
    // data takes slot 0 and leaves three slots for others.
    ZV_VERIFY(Zv_Gui_App_AddClientData(app, reinterpret_cast<uintptr_t>(app),
                                       descriptor->private_size) == kzv_ok);
    std::memset(Zv_Gui_App_GetPrivateData(app), 0, descriptor->private_size);
  }
  app->settings_h = app_services().open_settings(app->queue);
  // Only logged: the app goes on without settings, and Zv_Gui_App_Destroy closes the handle only
  // if it is positive.
  if (app->settings_h <= 0) {
    ASSERT_Log(assert_module_settings, 0, __FILE__, __LINE__, __func__,
               "ZV_HANDLE_IS_VALID(priv->settings_h)");
  }
  (void)appCommon_InitLang(app, descriptor->translations, &app->uifwk.blob_size,
                           &app->uifwk.translation_blob);
  app->state = kzv_gui_app_state_new;
  return app;
}

// Returns null when the app was already torn down and released, so the caller must not touch it
// again. An app whose main view failed to load is still returned, with its state set to failed,
// and the caller still has to destroy and release it.
ZvGuiAppContext* OnCreate(const ZvGuiAppDescriptor* descriptor, uint8_t is_system) {
  ZvGuiAppContext* app = appCommon_InitContext(descriptor);
  app->is_system = is_system;
  (void)set_debug_flag(app->ui, text_placement_flag, 1);
  svgml* placeholder = nullptr;
  ZV_VERIFY(init_event_loop(app->ui, &placeholder) == 0 && placeholder != nullptr);

  // Keys and hover reach the app from here on; a system that has no room for it ends this
  // app, not the simulator.
  app->key_client = app_services().register_key_client(app->queue) == kzv_ok ? 1 : 0;
  if (app->key_client == 0) {
    // The system app may not go without the key service; only an ordinary app is given up here.
    ZV_VERIFY(is_system == 0);
    Zv_DebugLog_Print(kzv_log_error, "App %u: no room with the key service",
                      static_cast<unsigned>(app->uifwk.process_id));
    app->state = kzv_gui_app_state_failed;
    app->exiting = 1;
    abandon(app);
    return nullptr;
  }

  char window_name[7];
  name_of(window_name, "app", app->uifwk.process_id);
  const ZvWmRect screen{0, 0, kzv_wm_display_width, kzv_wm_display_height};
  const int32_t window =
      Zv_WM_CreateWindow(window_name, &screen, Zv_WM_GetDesktopWindow(), app->queue);
  if (window <= 0) {
    ZV_VERIFY(is_system == 0);
    Zv_DebugLog_Print(kzv_log_error, "App %u: no window (%d)",
                      static_cast<unsigned>(app->uifwk.process_id), static_cast<int>(window));
    app->state = kzv_gui_app_state_failed;
    app->exiting = 1;
    abandon(app);
    return nullptr;
  }
  app->uifwk.window = window;
  ZV_VERIFY(Zv_WM_SetVisible(window, true) == kzv_ok);
  ZV_VERIFY(Zv_WM_SetUserData(window, reinterpret_cast<uintptr_t>(app->ui)) == kzv_ok);
  // The app's context is not made the display's redraw context: a screenshot repaints the
  // whole display through the window manager instead, so no capture on another thread can
  // reach a context while its app frees it.
  ZV_VERIFY(Zv_WM_SetEnabled(window, false) == kzv_ok);

  if (descriptor->on_create != nullptr) descriptor->on_create(app);

  ZV_VERIFY(context_get_view_list(app->ui) != nullptr);
  const char* const views[] = {descriptor->main_gui};
  int status = 0;
  // The load runs with GL acquired. A return added before the release below would leave it held.
  app_services().gl_acquire();
  status = zv::plix::start_event_loop_with(
      placeholder, window_name, kzv_wm_display_width, kzv_wm_display_height, 0, 0, 0, app,
      descriptor->view_handler, descriptor->element_handler, nullptr, descriptor->widgets_gui,
      std::span<const char* const>(views, descriptor->main_gui != nullptr ? 1 : 0));
  app_services().gl_release();

  // The library keeps a view whose file could not be read on its stack and still answers 0:
  // an app's main view counts as loaded only when it has elements. The system app runs on
  // with a home view it could not read, so that a simulator started without its runtime tree
  // still serves its control server and front end.
  svgml* loaded = zv::plix::top_view(app->ui);
  // A top view that is also the bottom view means that nothing was put above the first one. A
  // descriptor without main_gui passes an empty list of views and always takes the failure branch.
  const bool on_stack = status == 0 && descriptor->main_gui != nullptr && loaded != nullptr &&
                        loaded != zv::plix::bottom_view(app->ui);
  const bool read = on_stack && loaded->first < loaded->end;
  if (read || (is_system != 0 && on_stack)) {
    if (!read) {
      Zv_DebugLog_Print(kzv_log_error, "System app: its home view %s could not be read",
                        descriptor->main_gui);
    }
    (void)Zv_WM_SetEnabled(window, true);
    app->state = kzv_gui_app_state_created;
  } else {
    log_false("OnCreate");
    if (is_system != 0) {
      // The system app is closed but still returned, so that run takes it through the ordinary
      // tear-down. It sends the launcher no creation notice.
      if (app->exiting == 0 && app->closing == 0) Zv_Gui_App_Close(app);
      return app;
    }
    app->state = kzv_gui_app_state_failed;
  }
  // Also reached after a failed load: the launcher gets the notice for an ordinary app in either
  // case.
  if (is_system == 0) report_created(*app);
  return app;
}

// Ends what the app uses but keeps the record, its heap and its block for Zv_Gui_App_Release.
// Handles and pointers are zeroed as they go. The library context goes last, because the blocks
// and the texts are freed through it.
void Zv_Gui_App_Destroy(ZvGuiAppContext* app) {
  ZV_VERIFY(app != nullptr);
  const ZvGuiAppDescriptor* desc = app->desc;
  // The key service knows the app by its queue, so this must happen before the queue is deleted. A
  // failure is tolerated for an ordinary app only.
  if (app->key_client != 0 && app_services().unregister_key_client(app->queue) != kzv_ok) {
    ZV_VERIFY(app->is_system == 0);
    ZV_ASSERT_LOG(assert_module, "Zv_ServiceKey_UnregisterClient(queue) == kzv_ok");
  }
  // Also runs for an app abandoned before on_create was called, so the hook cannot count on
  // on_create having run. The queue, the settings and the library context still exist at this
  // point.
  if (desc != nullptr && desc->on_destroy != nullptr) desc->on_destroy(app);
  PlixContext* ui = app->ui;
  if (ui != nullptr) {
    // The library frees its user data when its loop ends: the app record is not the library's.
    (void)context_set_user_data(ui, nullptr);
    // An app abandoned during creation may have only part of this state, so either one is reason
    // enough to clean up.
    if (context_get_view_list(ui) != nullptr || context_get_loop(ui) != nullptr) {
      app_services().gl_acquire();
      (void)glue_exit(ui, 0);
      // A loop that never started (the app ended during its creation) has no exit callback
      // with the glue: its state and placeholder view are freed here.
      if (context_get_loop(ui) != nullptr) (void)loop_on_exit(ui, 0);
      app_services().gl_release();
    }
  }
  if (app->settings_h > 0) app_services().close_settings(app->settings_h);
  app->settings_h = 0;
  app->key_client = 0;
  if (app->queue > 0) (void)Zv_Vos_MsgQueueDelete(app->queue);
  app->queue = 0;
  // The framework holds its own copy of the queue handle, which would otherwise name a deleted
  // queue.
  app->uifwk.murvik.queue = 0;
  if (ui != nullptr) {
    // Release hooks run with the queue and settings gone but the library context still alive.
    // Slots are emptied from the front, and lookups stop at the first empty slot, so once slot 0
    // is cleared Zv_Gui_App_GetClientData finds nothing. A hook must work with the block it is
    // passed.
    for (ZvGuiAppData& slot : app->data) {
      if (slot.block != nullptr && slot.release != nullptr) slot.release(app, slot.block);
      if (slot.block != nullptr) (void)glue_free(ui, slot.block);
      slot = ZvGuiAppData{};
    }
    if (app->uifwk.translation_blob != nullptr) (void)glue_free(ui, app->uifwk.translation_blob);
    app->uifwk.translation_blob = nullptr;
    app->uifwk.blob_size = 0;
    (void)glue_destroy_context(ui);
  }
  app->ui = nullptr;
}

void Zv_Gui_App_Release(ZvGuiAppContext* app) {
  if (app == nullptr) return;
  // Copied out first, because the record lies inside the block and cannot be read after its
  // destructor has run.
  void* heap = app->heap;
  void* block = app->block;
  const ZvGuiAppDescriptor* desc = app->desc;
  app->heap = nullptr;
  if (heap != nullptr) app_services().heap_free(heap);
  app->~ZvGuiAppContext();
  // Without a spare_fn the block is not given back here.
  if (desc != nullptr && desc->spare_fn != nullptr) desc->spare_fn(block);
}

namespace {

void run(const ZvGuiAppDescriptor* descriptor, uint8_t is_system) {
  ZvGuiAppContext* app = OnCreate(descriptor, is_system);
  // Creation has already destroyed and released the app, so there is nothing left to run or free.
  if (app == nullptr) return;
  Zv_Gui_App_Run(app);
  Zv_Gui_App_Destroy(app);
  Zv_Gui_App_Release(app);
}

}  // namespace

void Zv_Gui_App_RunApp(const ZvGuiAppDescriptor* descriptor) { run(descriptor, 0); }

// The system flag makes a missing key service or window a failed check, lets the app run on with
// an unreadable home view, and turns its exit requests into no-ops.
void Zv_Gui_App_RunSystemApp(const ZvGuiAppDescriptor* descriptor) { run(descriptor, 1); }

// ---- Accessors ---------------------------------------------------------------------------------

PlixContext* Zv_Gui_App_GetUiContext(ZvGuiAppContext* app) {
  ZV_VERIFY(app != nullptr);
  return app->ui;
}

int32_t Zv_Gui_App_GetQueue(ZvGuiAppContext* app) {
  ZV_VERIFY(app != nullptr);
  return app->queue;
}

int32_t Zv_Gui_App_GetSettingsHandle(ZvGuiAppContext* app) {
  ZV_VERIFY(app != nullptr);
  return app->settings_h;
}

int32_t Zv_Gui_App_GetWindow(ZvGuiAppContext* app) {
  ZV_VERIFY(app != nullptr);
  return app->uifwk.window;
}

const ZvGuiAppDescriptor* Zv_Gui_App_GetDescriptor(ZvGuiAppContext* app) {
  ZV_VERIFY(app != nullptr);
  return app->desc;
}

// Valid only for a descriptor with a nonzero private_size; an app without private data must not
// call it.
void* Zv_Gui_App_GetPrivateData(ZvGuiAppContext* app) {
  ZV_VERIFY(app != nullptr && app->desc != nullptr && app->desc->private_size != 0);
  return Zv_Gui_App_GetClientData(app, reinterpret_cast<uintptr_t>(app));
}

// Gives the caller a block of its own under a key, freed when the app is destroyed. The contents
// are not cleared here. A key already in use gives kzv_busy, and a new key with all four slots
// taken gives kzv_not_permitted.
ZvStatus Zv_Gui_App_AddClientData(ZvGuiAppContext* app, uintptr_t key, uint32_t size) {
  if (app == nullptr || key == 0 || size == 0) return kzv_invalid_param;
  for (uint32_t i = 0; i < client_slots; ++i) {
    // All slots are checked before one is taken, so a key never gets two blocks.
    if (app->data[i].key == key) return kzv_busy;
  }
  for (uint32_t i = 0; i < client_slots; ++i) {
    if (app->data[i].key != 0) continue;
    void* block = glue_malloc(app->ui, kplix_pool_app_library, size);
    if (block == nullptr) return kzv_no_mem;
    app->data[i] = ZvGuiAppData{key, block, nullptr};
    return kzv_ok;
  }
  return kzv_not_permitted;
}

ZvStatus Zv_Gui_App_SetClientDataRelease(ZvGuiAppContext* app, uintptr_t key,
                                         ZvGuiAppDataRelease release) {
  if (app == nullptr || key == 0) return kzv_invalid_param;
  // Stopping at the first empty slot is enough, since slots are filled from the front and emptied
  // only at tear-down. Freeing a single slot in between would hide the ones after it.
  for (uint32_t i = 0; i < client_slots && app->data[i].key != 0; ++i) {
    if (app->data[i].key != key) continue;
    // Replaces an earlier hook. The hook only has to let go of what the block refers to;
    // Zv_Gui_App_Destroy frees the block itself.
    app->data[i].release = release;
    return kzv_ok;
  }
  return kzv_index_out_of_range;
}

void* Zv_Gui_App_GetClientData(ZvGuiAppContext* app, uintptr_t key) {
  if (app == nullptr || key == 0) return nullptr;
  for (uint32_t i = 0; i < client_slots && app->data[i].key != 0; ++i) {
    if (app->data[i].key == key) return app->data[i].block;
  }
  return nullptr;
}

ZvStatus Zv_Gui_App_Exit(ZvGuiAppContext* app) { return Zv_Gui_App_ExitWithReason(app, 0); }

ZvStatus Zv_Gui_App_ExitWithReason(ZvGuiAppContext* app, uint32_t reason) {
  ZV_VERIFY(app != nullptr);
  // The system app does not exit on request, yet its caller still gets kzv_ok.
  if (app->is_system != 0) return kzv_ok;
  ZV_VERIFY(Zv_Gui_Launcher_NotifyExit(reason) == kzv_ok);
  return kzv_ok;
}

void Zv_Gui_App_SetInputEnabled(ZvGuiAppContext* app, bool enabled) {
  ZV_VERIFY(app != nullptr);
  // Stored inverted, so the zeroed record of a new app has its input enabled.
  app->input_disabled = enabled ? 0 : 1;
}

ZvStatus Zv_Gui_App_SlideWindow(ZvGuiAppContext* app, uint32_t duration_ms) {
  ZV_VERIFY(app != nullptr);
  return Zv_WM_SlideWindow(app->uifwk.window, duration_ms);
}

ZvStatus Zv_Gui_App_GetDisplaySize(uint32_t flag, uint32_t* out_width, uint32_t* out_height) {
  if (flag == 0 || out_width == nullptr || out_height == nullptr) return kzv_invalid_param;
  *out_width = kzv_wm_display_width;
  *out_height = kzv_wm_display_height;
  return kzv_ok;
}

// Gives null for no view, "NO SVGML" for a view whose context has no app, and "NO TRANS" when no
// table is loaded or the id is not in it. The last two are literals and must not be freed.
const char* Zv_Gui_App_GetText(svgml* view, uint32_t id) {
  if (view == nullptr) return nullptr;
  const auto* app = static_cast<const ZvGuiAppContext*>(context_get_platform(view->context));
  if (app == nullptr) return "NO SVGML";
  const auto* table = reinterpret_cast<const UifwkI18nTable*>(app->uifwk.translation_blob);
  const char* text = table != nullptr ? Uifwk_I18n_FindText(table, id) : nullptr;
  return text != nullptr ? text : "NO TRANS";
}

ZvStatus Zv_Gui_RegisterWidgetEventHandler(ZvGuiAppContext* app,
                                           int (*registration)(PlixContext* ui)) {
  ZV_VERIFY(registration != nullptr && app != nullptr);
  const int status = registration(app->ui);
  if (status != 0) {
    ASSERT_Log(assert_module, 0, __FILE__, __LINE__, "Zv_Gui_RegisterWidgetEventHandler", "!rc");
  }
  // The library's own code is passed on as it is, so a failure need not match a named ZvStatus
  // value.
  return static_cast<ZvStatus>(status);
}

// Answers kzv_ok on every path, because an app may run without texts. A caller that needs to know
// must look at *blob, which is null if no table was loaded. A buffer passed in through *blob is
// reused, so it must hold at least largest_size bytes.
ZvStatus appCommon_InitLang(ZvGuiAppContext* app, const ZvGuiAppTranslationTable* table,
                            uint32_t* blob_size, uint8_t** blob) {
  if (app == nullptr || table == nullptr || table->entries == nullptr || table->count == 0) {
    return kzv_ok;
  }
  LocaleCode locale = 0;
  const UifwkI18nFileEntry* entry = Uifwk_I18n_SelectTable(table->count, table->entries, &locale);
  app->uifwk.locale = locale;
  // With no table for the locale, the first entry serves as the default.
  if (entry == nullptr) entry = &table->entries[0];
  // Keeps the read below within the buffer, which is allocated at largest_size rather than at the
  // size of this entry.
  if (entry->size > table->largest_size || entry->path == nullptr) {
    log_false("appCommon_InitLang");
    return kzv_ok;
  }
  FILE* file = glue_fopen(app->ui, entry->path, "rb");
  if (file == nullptr) return kzv_ok;
  if (*blob == nullptr) {
    *blob = static_cast<uint8_t*>(glue_malloc(app->ui, kplix_pool_text_files, table->largest_size));
    if (*blob == nullptr) {
      *blob_size = 0;
      (void)glue_fclose(app->ui, file);
      log_false("appCommon_InitLang");
      return kzv_ok;
    }
    *blob_size = table->largest_size;
  }
  const size_t read = glue_fread(app->ui, *blob, 1, entry->size, file);
  (void)glue_fclose(app->ui, file);
  // A short read counts as a failure, just like a bad table: 899 of 900 bytes drops the buffer. A
  // reused buffer has been overwritten by then, so the earlier texts are lost as well.
  if (read != entry->size || Uifwk_I18n_ValidateTable(*blob, entry->size) != kzv_ok) {
    (void)glue_free(app->ui, *blob);
    *blob = nullptr;
    *blob_size = 0;
    log_false("appCommon_InitLang");
  }
  return kzv_ok;
}
