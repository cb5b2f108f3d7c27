#pragma once
// The GUI app framework: every GUI app (the system GUI app, every JavaScript app, the native
// stand-ins) is built from one static descriptor and lives in one record, the app context, at
// the start of a block its descriptor's allocator gives. Creation turns the descriptor into a
// running app on the calling thread: the queue "appq%x", the widget-library context, the
// settings session and texts, the window "app%x", the views, and the report to the launcher.
// The loop then hands every queue message to one dispatcher, inside the library's loop, which
// answers the window manager (drawing, input, pause and resume, close), the launcher's
// lifecycle messages, the language notice and the framework's debug commands, and passes the
// rest to the app's hooks. Ending an app always goes through its window: its removal brings
// the close message, which ends the loop; the thread's owner then tears the app down.
//
// Threads: an app runs wholly on its own thread; other threads reach it only through its
// queue. The framework keeps no state of its own besides the app record.

#include <cstddef>
#include <cstdint>

#include "base/i18n/string_table.h"
#include "base/installable.h"
#include "base/status.h"
#include "plix/font/ui_framework.h"
#include "plix/glue/glue_loop.h"
#include "plix/model/view.h"

struct ZvGuiAppContext;
struct PlixContext;
struct svgml;

using ZvGuiAppCallback = void (*)(ZvGuiAppContext* app);
// A hook's result: 8 when it consumed the message, 12 when it did not.
using ZvGuiAppHook = uint32_t (*)(ZvGuiAppContext* app, uint16_t type, uint16_t subtype,
                                  const void* payload);

inline constexpr uint32_t kzv_gui_handled = 8;
// The debug commands of the test console and the developer tools (the command is the subtype).
inline constexpr uint16_t kzv_msg_debug_command = 59;
inline constexpr uint32_t kzv_gui_not_handled = 12;

// An app's text blobs, one per locale (a UifwkI18nTable each).
struct ZvGuiAppTranslationTable {
  uint32_t largest_size;
  uint32_t second_count;  // not read
  uint32_t count;
  const UifwkI18nFileEntry* entries;
};

struct ZvGuiAppDescriptor {
  const char* main_gui;     // the main view, loaded at creation
  const char* widgets_gui;  // its definitions; null: none
  PlixViewFunction view_handler;
  PlixViewFunction element_handler;
  ZvGuiAppCallback on_create;  // after the window exists, before the views load
  ZvGuiAppCallback on_foreground;
  ZvGuiAppCallback on_background;
  ZvGuiAppCallback on_pause;
  ZvGuiAppCallback on_resume;
  ZvGuiAppCallback on_pre_paint;
  ZvGuiAppCallback on_destroy;
  ZvGuiAppHook on_message;      // the app's own handler
  ZvGuiAppHook on_pre_message;  // sees every message but debug commands first
  ZvGuiAppCallback on_language_changed;
  const ZvGuiAppTranslationTable* translations;
  uint32_t private_size;  // 0: no private block
  uint32_t msg_size;      // largest payload; smaller than a window-manager message counts as one
  uint32_t ctx_size;      // 0: 120,832
  void* (*ctx_alloc)(uint32_t size);
  // The allocator's counterpart: the context block goes back through it when the app's
  // thread ends (null: the block is the allocator's to keep).
  void (*spare_fn)(void* memory);
  uint32_t glyph_cache_entries;  // 0: 100
  uint32_t kern_cache_entries;   // 0: 200
  int16_t queue_depth;           // below 15: 15
};

enum ZvGuiAppState : uint32_t {
  kzv_gui_app_state_new = 0,
  kzv_gui_app_state_created = 1,
  kzv_gui_app_state_foreground = 2,
  kzv_gui_app_state_background = 3,
  kzv_gui_app_state_failed = 4,
};

// The part of the record that the UI framework and the widget library's glue read: the UI
// framework's pools and cache sizes, then the locale, the texts, the window and the glue's
// per-app state.
struct ZvGuiUiFramework {
  ZvGuiMurvikCtx murvik;
  uint32_t locale;  // four letters, packed big-endian
  uint8_t* translation_blob;
  uint32_t blob_size;  // the blob buffer's size, 0 when none
  int32_t window;
  uint32_t process_id;
  PlixGlueState glue;
};

// What a client block's owner frees with it when the app is torn down (the allocations the
// block links to); called before the block itself is freed.
using ZvGuiAppDataRelease = void (*)(ZvGuiAppContext* app, void* block);

struct ZvGuiAppData {
  uintptr_t key;  // slot 4: the message buffer's size
  void* block;
  ZvGuiAppDataRelease release;  // null: nothing beyond the block
};

struct ZvGuiAppContext {
  ZvGuiUiFramework uifwk;
  PlixContext* ui;
  int32_t queue;
  uint8_t is_system;
  uint8_t paused;
  uint8_t exiting;
  uint8_t closing;
  uint8_t input_disabled;
  uint8_t first_frame_sent;
  const ZvGuiAppDescriptor* desc;
  ZvGuiAppData data[5];
  uint32_t state;  // ZvGuiAppState
  int32_t settings_h;
  // Whether the queue joined the key service.
  uint8_t key_client;
  // What the thread's end gives back: the context block (through spare_fn) and the app heap.
  void* block;
  void* heap;
  uint32_t heap_size;
};

// Creation and tear-down, on the app's own thread.
ZvGuiAppContext* appCommon_InitContext(const ZvGuiAppDescriptor* descriptor);
// The app, or null when an app (not the system app) could not get a window or join the key
// service: what it had is given back and the thread should end.
ZvGuiAppContext* OnCreate(const ZvGuiAppDescriptor* descriptor, uint8_t is_system);
void Zv_Gui_App_Destroy(ZvGuiAppContext* app);
// OnCreate, the loop and the tear-down in one call; the block and the heap are given back
// before it returns.
void Zv_Gui_App_RunApp(const ZvGuiAppDescriptor* descriptor);
void Zv_Gui_App_RunSystemApp(const ZvGuiAppDescriptor* descriptor);
// The context block and the app heap, after the tear-down.
void Zv_Gui_App_Release(ZvGuiAppContext* app);

// The loop and the dispatcher.
void Zv_Gui_App_Run(ZvGuiAppContext* app);
// 8 consumed, 12 not (a hook may give another value, which the loop ignores).
uint32_t Zv_Gui_App_HandleMessage(ZvGuiAppContext* app, uint16_t type, uint16_t subtype,
                                  const void* payload);
// Asks the window manager to delete the app's window; the close message ends the loop.
void Zv_Gui_App_Close(ZvGuiAppContext* app);
// What the loop does after each message: closing views are finished and freed.
void Zv_Gui_App_AfterMessage(ZvGuiAppContext* app);

// Accessors (fatal for a null context).
PlixContext* Zv_Gui_App_GetUiContext(ZvGuiAppContext* app);
int32_t Zv_Gui_App_GetQueue(ZvGuiAppContext* app);
int32_t Zv_Gui_App_GetSettingsHandle(ZvGuiAppContext* app);
int32_t Zv_Gui_App_GetWindow(ZvGuiAppContext* app);
const ZvGuiAppDescriptor* Zv_Gui_App_GetDescriptor(ZvGuiAppContext* app);
void* Zv_Gui_App_GetPrivateData(ZvGuiAppContext* app);
// 0; 1 null context, key or size 0; 17 the key has a block; 2 no memory; 18 all four slots used.
ZvStatus Zv_Gui_App_AddClientData(ZvGuiAppContext* app, uintptr_t key, uint32_t size);
void* Zv_Gui_App_GetClientData(ZvGuiAppContext* app, uintptr_t key);
// 0; 1 null context or key; 14 the key has no block.
ZvStatus Zv_Gui_App_SetClientDataRelease(ZvGuiAppContext* app, uintptr_t key,
                                         ZvGuiAppDataRelease release);
ZvStatus Zv_Gui_App_Exit(ZvGuiAppContext* app);
ZvStatus Zv_Gui_App_ExitWithReason(ZvGuiAppContext* app, uint32_t reason);
void Zv_Gui_App_SetInputEnabled(ZvGuiAppContext* app, bool enabled);
ZvStatus Zv_Gui_App_SlideWindow(ZvGuiAppContext* app, uint32_t duration_ms);
// 0 with 348 × 250; 1 when an output is missing or the flag is 0.
ZvStatus Zv_Gui_App_GetDisplaySize(uint32_t flag, uint32_t* out_width, uint32_t* out_height);
// "NO SVGML" for a view without an app, "NO TRANS" for an id missing from the app's texts.
const char* Zv_Gui_App_GetText(svgml* view, uint32_t id);
ZvStatus Zv_Gui_RegisterWidgetEventHandler(ZvGuiAppContext* app,
                                           int (*registration)(PlixContext* ui));
// Loads the blob of the current locale into *blob (a buffer of the table's largest size): 0.
ZvStatus appCommon_InitLang(ZvGuiAppContext* app, const ZvGuiAppTranslationTable* table,
                            uint32_t* blob_size, uint8_t** blob);

namespace zv::gui {

// The app's neighbours that tests put their own in place of: the key service, the settings
// sessions, the shared GL context, the app heaps and the test console's debug arguments.
class AppServices : public Installable<AppServices> {
 public:
  virtual ~AppServices() = default;
  virtual ZvStatus register_key_client(int32_t queue) = 0;
  virtual ZvStatus unregister_key_client(int32_t queue) = 0;
  virtual int32_t open_settings(int32_t queue) = 0;
  virtual void close_settings(int32_t handle) = 0;
  virtual void gl_acquire() = 0;
  virtual void gl_release() = 0;
  // The 1 MiB app heap: the block (null when none) and its size.
  virtual void* heap_alloc(uint32_t* out_size) = 0;
  virtual void heap_free(void* heap) = 0;
  // The test console's stored argument for a debug command: 0; 14 absent; 2 too long.
  virtual ZvStatus debug_element_arg(const void* payload, uint32_t which, char* out,
                                     uint32_t size) = 0;
  // A debug command's answer, to whoever sent the command: its delivery status.
  virtual ZvStatus debug_result(const void* result, size_t size) = 0;
};

// The simulator's: the host's key service, the settings manager, "zv_service_sdl_gl", the host
// heap; no test console yet, so no debug argument is ever stored.
class SystemAppServices final : public AppServices {
 public:
  ZvStatus register_key_client(int32_t queue) override;
  ZvStatus unregister_key_client(int32_t queue) override;
  int32_t open_settings(int32_t queue) override;
  void close_settings(int32_t handle) override;
  void gl_acquire() override;
  void gl_release() override;
  void* heap_alloc(uint32_t* out_size) override;
  void heap_free(void* heap) override;
  ZvStatus debug_element_arg(const void* payload, uint32_t which, char* out,
                             uint32_t size) override;
  ZvStatus debug_result(const void* result, size_t size) override;
};

// The installed services; fatal when none is.
AppServices& app_services();

}  // namespace zv::gui
