// The file-transfer module: the inbox hands the app files its companion sent; the outbox
// stages files for sending and follows each transfer's progress. Progress and new-file
// notices arrive as message 43 (and the port's re-posted 86/1) through the runner.

#include <cstdio>
#include <cstring>
#include <string>

#include "base/sys/debug_log.h"
#include "js/api/api_args.h"
#include "js/api/api_console.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/globals/events.h"
#include "js/jcontext/js_value.h"
#include "js/modules/fs_module.h"
#include "js/modules/module_entries.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_filetransfer.h"
#include "js/port/bramoport_fs.h"

namespace zv::js {

namespace {

// Indexed by Transfer::state, so the order must match the state constants below: state_transferred
// is 2 and reads as "transferred". The array's size is also the range check in
// transfer_ready_state.
constexpr const char* file_transfer_state_names[] = {"pending", "transferring", "transferred",
                                                     "canceled", "error"};
constexpr uint32_t state_pending = 0;
constexpr uint32_t state_transferring = 1;
constexpr uint32_t state_transferred = 2;
constexpr uint32_t state_canceled = 3;

// The native half of a script-visible transfer object. The object owns this record and frees it
// through release_transfer, while the list in turn holds a reference to the object, so a listed
// transfer stays alive even when no script keeps it.
struct Transfer {
  Transfer* next;
  char* name;  // port-allocated, owned
  JSValue object;  // one reference while listed
  uint32_t state;
  // Wider than the port's ids, which are 16 bits throughout this module; hence the narrowing cast
  // in transfer_cancel.
  uint64_t file_id;
  // True while the record is reachable from TransferState::head. Whoever takes a record off the
  // list must clear this before dropping the list's reference, because the finalizer reads it to
  // decide whether to unlink.
  bool listed;
};

// Per-app state kept in the module's API slot from Init to Deinit. The module value stays
// undefined until the first Get builds it, and several functions use that as the test for whether
// the script has loaded the module.
struct TransferState {
  Transfer* head;
  JSValue module;
  JSValue transfer_prototype;
};

// Returns null when the slot holds no state, so callers test the result. Finalizers can run after
// Deinit has freed the slot and depend on that test.
TransferState* file_transfer_state() {
  return static_cast<TransferState*>(Zv_JsAPI_Slot_Get(kzv_js_slot_file_transfer));
}

JSContext* file_transfer_ctx() { return api_context(); }

// Builds major.0.0 and asks whether the running app supports it. This gates the "default" alias at
// 2 and the whole outbox at 4.
bool file_transfer_at_least(uint16_t major) {
  const ZvJsApiVersion version{major, 0, 0, {}};
  return Zv_JsAPI_Version_IsSupportedByApp(&version);
}

// Walks the links rather than the records, so removing the head needs no special case. A record
// that isn't in the list is left untouched.
void unlink_record(TransferState& transfers, Transfer* record) {
  for (Transfer** link = &transfers.head; *link != nullptr; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      record->next = nullptr;
      record->listed = false;
      return;
    }
  }
}

// The object's finalizer: the record leaves the list (while the module lives) and is freed.
void release_transfer(void* native) {
  auto* record = static_cast<Transfer*>(native);
  // Both conditions matter: the state may already be gone when a script-held object dies late, and
  // a record that was unlisted earlier must not be searched for again.
  if (TransferState* transfers = file_transfer_state(); transfers != nullptr && record->listed) {
    unlink_record(*transfers, record);
  }
  Zv_Bramoport_Free(record->name);
  Zv_Bramoport_Free(record);
}
constexpr ZvJsNativeInfo transfer_info{"FileTransfer", &release_transfer};

// Returns the record only when the object carries this module's transfer_info, so an accessor
// called on some other object gets null and can throw instead of reading foreign memory.
Transfer* record_of(JSValueConst object) {
  void* native = nullptr;
  return Zv_JsAPI_HasNativeInfo(object, &native, &transfer_info) ? static_cast<Transfer*>(native)
                                                                  : nullptr;
}

// A warning at the script's position when the name breaks the outbox rule.
bool check_filename(const char* name) {
  // Filled in by the port's check and used only in the invalid-character message, which prints it
  // as a number.
  uint8_t byte = 0;
  char text[64];
  switch (Zv_Bramoport_FileTransfer_CheckName(name, &byte)) {
    case kzv_name_ok:
      return true;
    case kzv_name_length:
      std::snprintf(text, sizeof text, "Filename length must be between 1 and %d",
                    static_cast<int>(kzv_filetransfer_max_name));
      break;
    case kzv_name_dot:
      std::snprintf(text, sizeof text, "Filename cannot be '.'");
      break;
    case kzv_name_dot_dot:
      std::snprintf(text, sizeof text, "Filename cannot start with '..'");
      break;
    case kzv_name_character:
      std::snprintf(text, sizeof text, "Invalid character in filename:[%d]", byte);
      break;
  }
  Zv_JsAPI_ConsoleLine(kzv_js_console_warn, text);
  return false;
}

// Takes ownership of value: the wrapper frees it on every path, so callers must not use or free it
// afterwards. If the promise can't be made or settled, the script gets a thrown error instead of a
// promise.
JSValue file_transfer_settled(JSValue value, bool resolve) {
  JsValue held(file_transfer_ctx(), value);
  JsValue promise(file_transfer_ctx(), Zv_JsAPI_CreatePromise());
  if (promise.is_exception() || !Zv_JsAPI_SettlePromise(promise.get(), held.get(), resolve)) {
    return Zv_JsAPI_Error(kzv_js_error, "Failed to resolve/reject promise");
  }
  return promise.release();
}

// The text becomes the rejection reason. The outbox functions use this for failures in the file
// work itself, while badly typed arguments throw synchronously.
JSValue rejected(const char* text) {
  return file_transfer_settled(JS_NewString(file_transfer_ctx(), text), false);
}

// A listed transfer's object (a new reference), or the String of the failure.
JSValue create_transfer(const char* name, uint16_t file_id) {
  // There are three outcomes that callers must tell apart: an object on success, a String when
  // memory or module state is missing, and an exception when the object can't be created.
  TransferState* transfers = file_transfer_state();
  auto* record = static_cast<Transfer*>(Zv_Bramoport_Malloc(sizeof(Transfer)));
  const size_t length = std::strlen(name);
  char* copy = static_cast<char*>(Zv_Bramoport_Malloc(length + 1));
  if (transfers == nullptr || record == nullptr || copy == nullptr) {
    Zv_Bramoport_Free(record);
    Zv_Bramoport_Free(copy);
    return JS_NewString(file_transfer_ctx(), "Not enough memory to create file transfer object");
  }
  // The extra byte copies the terminator too: "a.txt" has length 5 and takes 6 bytes. The record
  // needs its own copy because callers free or lose their name buffer soon after.
  std::memcpy(copy, name, length + 1);
  *record = Transfer{nullptr, copy, JS_UNDEFINED, state_pending, file_id, true};
  // From success onward the object owns the record and its name, so neither may be freed by hand
  // after this point.
  JSValue object =
      Zv_JsAPI_CreateNativeObject(&transfer_info, transfers->transfer_prototype, record);
  // No object exists to finalize the record, so it is released directly. Clearing listed first
  // keeps release_transfer from searching the list, which the record hasn't joined yet.
  if (JS_IsException(object)) {
    record->listed = false;
    release_transfer(record);
    return object;
  }
  // This second reference belongs to the list; the one in object goes to the caller.
  record->object = JS_DupValue(file_transfer_ctx(), object);
  // Appending at the tail keeps creation order, which is the order enumerate reports.
  Transfer** tail = &transfers->head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = record;
  return object;
}

JSValue transfer_name(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  Transfer* record = record_of(this_value);
  if (record == nullptr) return Zv_JsAPI_Error(kzv_js_error, "Invalid FileTransfer object");
  return JS_NewString(context, record->name);
}

JSValue transfer_ready_state(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  Transfer* record = record_of(this_value);
  // The state is stored as given by Zv_JsApi_FileTransfer_OnOutboundState, which doesn't check its
  // range, so the index is checked here before the table is read.
  if (record == nullptr || record->state >= std::size(file_transfer_state_names)) {
    return Zv_JsAPI_Error(kzv_js_error, "Invalid FileTransfer object");
  }
  return JS_NewString(context, file_transfer_state_names[record->state]);
}

// Installed as a getter, so merely reading the property throws.
JSValue transfer_options(JSContext*, JSValueConst, int, JSValueConst*) {
  return Zv_JsAPI_Error(kzv_js_error, "no options available");
}

JSValue transfer_cancel(JSContext*, JSValueConst this_value, int, JSValueConst*) {
  Transfer* record = record_of(this_value);
  if (record == nullptr) return Zv_JsAPI_Error(kzv_js_error, "Invalid FileTransfer object");
  // A transfer in any other state is left alone and the call returns quietly. The record's state
  // isn't written here; it changes through Zv_JsApi_FileTransfer_OnOutboundState.
  if (record->state == state_pending || record->state == state_transferring) {
    Zv_Bramoport_FileTransfer_UnstageOutbound(static_cast<uint16_t>(record->file_id));
  }
  return JS_UNDEFINED;
}

JSValue next_file(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  // An explicit undefined counts as no name, which passes null to the port and asks for whichever
  // file is next.
  const bool named = argc > 0 && !JS_IsUndefined(argv[0]);
  FileNameArg name;
  if (named) {
    // Conversion comes before the port call, so a bad argument throws without touching the inbox.
    if (JSValue error = name.convert(argv[0]); JS_IsException(error)) return error;
  }
  char* received = nullptr;
  // A name that cannot name a file is refused as any name outside the rule is (the empty one).
  const int32_t result = Zv_Bramoport_FileTransfer_TakeNextInbound(
      named ? (name.plain() ? name.shown() : "") : nullptr, &received);
  JSValue out = JS_UNDEFINED;
  // Result 1 throws, 2 returns the received name, and anything else returns undefined. The error
  // names the requested file if there was one, otherwise the name the port reported.
  if (result == 1) {
    out = Zv_JsAPI_Error(kzv_js_error, "Couldn't write file: %s",
                         named ? name.shown() : (received != nullptr ? received : ""));
  } else if (result == 2) {
    out = JS_NewString(context, received != nullptr ? received : "");
  }
  // Freed only now because both the error text and the returned string are built from it; each has
  // its own copy by this point.
  Zv_Bramoport_Free(received);
  return out;
}

JSValue enqueue(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  JSValue name_value = JS_UNDEFINED;
  JSValue data = JS_UNDEFINED;
  JSValue options = JS_UNDEFINED;
  const ZvJsArgSpec specs[] = {{&name_value, kzv_js_arg_any, 0, 0, nullptr},
                               {&data, kzv_js_arg_any, 0, 0, nullptr},
                               {&options, kzv_js_arg_any, 1, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 3, false); JS_IsException(error)) {
    return error;
  }
  FileNameArg name;
  if (JSValue error = name.convert(name_value); JS_IsException(error)) return error;
  // The pointer belongs to name, which therefore has to stay in scope until the transfer has been
  // created.
  const char* filename = name.shown();
  std::string encoding;
  bool with_encoding = false;
  // Options may be left out or undefined, but any other non-object throws. An object without an
  // encoding member is treated like no options.
  if (!JS_IsUndefined(options)) {
    if (!JS_IsObject(options)) {
      return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s", 3u,
                            "Expected options object");
    }
    JsValue member(file_transfer_ctx(),
                   JS_GetPropertyStr(file_transfer_ctx(), options, "encoding"));
    if (member.is_exception()) return member.release();
    if (!JS_IsUndefined(member.get())) {
      if (!JS_IsString(member.get())) {
        return Zv_JsAPI_Error(kzv_js_error, "'encoding' is not a string");
      }
      const char* text = JS_ToCString(file_transfer_ctx(), member.get());
      if (text == nullptr) return JS_EXCEPTION;
      // Copied into the std::string so that the engine's C string can be freed at once, while the
      // text is still needed for write_file further down.
      encoding = text;
      JS_FreeCString(file_transfer_ctx(), text);
      with_encoding = true;
    }
  }
  // This must come before the path is built, since the name is appended directly to the pending
  // directory. The plain test goes first, so a name that fails it is rejected without a console
  // warning.
  if (!name.plain() || !check_filename(filename)) return rejected("Invalid filename");
  const std::string path = std::string(Zv_Bramoport_FileTransfer_GetPendingDir()) + filename;
  JsValue written(
      file_transfer_ctx(),
      write_file(path.c_str(), data, with_encoding ? encoding.c_str() : nullptr, false));
  if (written.is_exception()) {
    // Taking the exception clears it from the context. It is reported to the console side as
    // uncaught, the partly written file is removed, and the script sees only a rejected promise.
    JsValue error(file_transfer_ctx(), JS_GetException(file_transfer_ctx()));
    Zv_JsAPI_ReportUncaught(error.get());
    (void)Zv_Bramoport_Fs_UnlinkInternal(path.c_str());
    return rejected("Failed to write data to file for transfer");
  }
  uint16_t id = 0;
  // The result is kept before the pending file is unlinked, because that file is removed whether
  // or not staging worked.
  const int32_t staged = Zv_Bramoport_FileTransfer_StageOutbound(path.c_str(), filename, &id);
  (void)Zv_Bramoport_Fs_UnlinkInternal(path.c_str());
  if (staged != 0) return rejected("Failed to stage file for transfer");
  JSValue transfer = create_transfer(filename, id);
  if (JS_IsException(transfer)) return transfer;
  // A String from create_transfer is a failure reason and rejects the promise; a transfer object
  // resolves it. Either way the reference is handed over.
  return file_transfer_settled(transfer, !JS_IsString(transfer));
}

JSValue enqueue_file(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  JSValue source_value = JS_UNDEFINED;
  JSValue destination_value = JS_UNDEFINED;
  const ZvJsArgSpec specs[] = {{&source_value, kzv_js_arg_any, 0, 0, nullptr},
                               {&destination_value, kzv_js_arg_any, 1, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 2, false); JS_IsException(error)) {
    return error;
  }
  FileNameArg source_name;
  FileNameArg destination;
  if (JSValue error = source_name.convert(source_value); JS_IsException(error)) return error;
  // Decides whether the destination or the source's own last component names the file. An explicit
  // undefined again counts as absent.
  const bool named = argc > 1 && !JS_IsUndefined(argv[1]);
  if (named) {
    if (JSValue error = destination.convert(destination_value); JS_IsException(error)) {
      return error;
    }
  }
  const char* source = source_name.shown();
  if (!source_name.plain() || !Zv_Bramoport_Fs_IsAllowedPath(source)) {
    return rejected("Invalid source file path");
  }
  const char* slash = std::strrchr(source, '/');
  // Without a destination, "docs/a.txt" gives "a.txt" and "a.txt" gives itself. A source ending in
  // a slash gives an empty name, which goes through check_filename like any other.
  const char* name = named ? destination.shown() : (slash != nullptr ? slash + 1 : source);
  if ((named && !destination.plain()) || !check_filename(name)) {
    return rejected("Invalid destination filename");
  }
  uint16_t id = 0;
  // Stages straight from the source path, so unlike enqueue there is no temporary file to write or
  // remove.
  if (Zv_Bramoport_FileTransfer_StageOutbound(source, name, &id) != 0) {
    return rejected("Failed to stage file for transfer");
  }
  JSValue transfer = create_transfer(name, id);
  if (JS_IsException(transfer)) return transfer;
  return file_transfer_settled(transfer, !JS_IsString(transfer));
}

JSValue enumerate(JSContext* context, JSValueConst, int, JSValueConst*) {
  TransferState* transfers = file_transfer_state();
  if (transfers == nullptr) return file_transfer_settled(JS_UNDEFINED, false);
  JsValue array(context, JS_NewArray(context));
  if (array.is_exception()) return array.release();
  uint32_t index = 0;
  for (Transfer* record = transfers->head; record != nullptr; record = record->next) {
    // Skipped records don't advance index, so the array has no holes: pending, transferred,
    // transferring yields entries 0 and 1.
    if (record->state != state_pending && record->state != state_transferring) continue;
    // The engine consumes the value it is given even when the call fails, so the list's own
    // reference is duplicated for it.
    if (JS_SetPropertyUint32(context, array.get(), index++, JS_DupValue(context, record->object)) <
        0) {
      // Clears the pending exception so that it can't surface in a later call. The promise still
      // resolves, with the entries added so far.
      JS_FreeValue(context, JS_GetException(context));
      Zv_DebugLog_Print(kzv_log_error, "Failed to add FileTransfer object to list");
      break;
    }
  }
  return file_transfer_settled(array.release(), true);
}

JSValue file_transfer_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

JSValue module_constructor(JSContext*, JSValueConst this_value, int, JSValueConst*) {
  TransferState* transfers = file_transfer_state();
  // The module value is still undefined here because Zv_JsApi_FileTransfer_Get stores it only
  // after construction returns. A second construction once it is stored stops at this check.
  if (!ZV_PORT_ASSERT(transfers != nullptr && JS_IsUndefined(transfers->module))) {
    return JS_UNDEFINED;
  }
  JsValue inbox(file_transfer_ctx(), Zv_JsAPI_ConstructHidden(magic("Inbox"), nullptr, 0));
  if (inbox.is_exception()) return inbox.release();
  Zv_JsAPI_DefineValue(this_value, magic("inbox"), inbox.get(), false);
  if (file_transfer_at_least(2))
    Zv_JsAPI_DefineValue(this_value, magic("default"), inbox.get(), false);
  // Must use the same version as the gate in Init, which defines the Outbox class constructed
  // here.
  if (file_transfer_at_least(4)) {
    JsValue outbox(file_transfer_ctx(), Zv_JsAPI_ConstructHidden(magic("Outbox"), nullptr, 0));
    if (outbox.is_exception()) return outbox.release();
    Zv_JsAPI_DefineValue(this_value, magic("outbox"), outbox.get(), false);
    // Files staged by an earlier run come back as pending transfers.
    ZvBramoportOutboundFile* files = nullptr;
    const uint32_t count = Zv_Bramoport_FileTransfer_EnumerateOutbound(&files);
    for (uint32_t i = 0; i < count; ++i) {
      // The wrapper drops the caller's reference at the end of each pass, leaving the list's
      // reference to keep the restored transfer alive.
      JsValue transfer(file_transfer_ctx(), create_transfer(files[i].name, files[i].file_id));
      (void)ZV_PORT_ASSERT(!transfer.is_exception() && !JS_IsString(transfer.get()));
      // create_transfer made its own copy, so each name is freed here and the array itself after
      // the loop.
      Zv_Bramoport_Free(files[i].name);
    }
    Zv_Bramoport_Free(files);
  }
  return JS_UNDEFINED;
}

// Returns a value the caller must release, or undefined while the module hasn't been built.
JSValue inbox_of_module() {
  TransferState* transfers = file_transfer_state();
  if (transfers == nullptr || JS_IsUndefined(transfers->module)) return JS_UNDEFINED;
  return Zv_JsAPI_GetProp(transfers->module, magic("inbox"));
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_FileTransfer_Init(uint32_t) {
  auto* transfers = static_cast<TransferState*>(
      Zv_JsAPI_Slot_Alloc(kzv_js_slot_file_transfer, sizeof(TransferState)));
  if (transfers == nullptr) return;
  *transfers = TransferState{nullptr, JS_UNDEFINED, JS_UNDEFINED};
  JSContext* context = file_transfer_ctx();
  // Shared as the parent of the Inbox and transfer prototypes, which is how both kinds of object
  // get the event methods. The Outbox prototype isn't linked to it.
  JsValue event_target(context, Zv_JsAPI_Events_GetPrototype());
  JsValue module_prototype(
      context, Zv_JsAPI_DefineHiddenClass(magic("FileTransferModule"), &module_constructor));
  JsValue inbox_prototype(context,
                          Zv_JsAPI_DefineHiddenClass(magic("Inbox"), &file_transfer_nothing));
  if (JS_IsObject(inbox_prototype.get())) {
    Zv_JsAPI_SetPrototype(inbox_prototype.get(), event_target.get());
    (void)Zv_JsAPI_DefineFunction(inbox_prototype.get(), magic("nextFile"), &next_file);
  }
  if (file_transfer_at_least(4)) {
    JsValue outbox_prototype(context,
                             Zv_JsAPI_DefineHiddenClass(magic("Outbox"), &file_transfer_nothing));
    if (JS_IsObject(outbox_prototype.get())) {
      (void)Zv_JsAPI_DefineFunction(outbox_prototype.get(), magic("enqueue"), &enqueue);
      (void)Zv_JsAPI_DefineFunction(outbox_prototype.get(), magic("enqueueFile"), &enqueue_file);
      (void)Zv_JsAPI_DefineFunction(outbox_prototype.get(), magic("enumerate"), &enumerate);
    }
  }
  JSValue prototype = JS_NewObject(context);
  // Leaves transfer_prototype undefined; the classes defined above stay in place.
  if (JS_IsException(prototype)) return;
  Zv_JsAPI_SetPrototype(prototype, event_target.get());
  Zv_JsAPI_DefineAccessor(prototype, magic("name"), &transfer_name, nullptr);
  Zv_JsAPI_DefineAccessor(prototype, magic("readyState"), &transfer_ready_state, nullptr);
  Zv_JsAPI_DefineAccessor(prototype, magic("options"), &transfer_options, nullptr);
  (void)Zv_JsAPI_DefineFunction(prototype, magic("cancel"), &transfer_cancel);
  // The state takes over the only local reference, which Deinit releases.
  transfers->transfer_prototype = prototype;
}

JSValue Zv_JsApi_FileTransfer_Get(uint32_t) {
  TransferState* transfers = file_transfer_state();
  if (!ZV_PORT_ASSERT(transfers != nullptr)) return JS_UNDEFINED;
  // Built on the first request and reused afterwards, so repeated requests return the same object.
  if (JS_IsUndefined(transfers->module)) {
    // The port is opened before construction because the module constructor already asks it for
    // the staged outbound files.
    Zv_Bramoport_FileTransfer_Open();
    JSValue made = Zv_JsAPI_ConstructHidden(magic("FileTransferModule"), nullptr, 0);
    if (JS_IsException(made)) return made;
    transfers->module = made;
  }
  // The state keeps its own reference until Deinit; the caller gets a separate one to release.
  return JS_DupValue(file_transfer_ctx(), transfers->module);
}

void Zv_JsApi_FileTransfer_Deinit(uint32_t) {
  TransferState* transfers = file_transfer_state();
  if (transfers != nullptr) {
    if (!JS_IsUndefined(transfers->module)) {
      // Runs only if the module was built, matching the open in Zv_JsApi_FileTransfer_Get.
      Zv_Bramoport_FileTransfer_Close();
      JS_FreeValue(file_transfer_ctx(), transfers->module);
      transfers->module = JS_UNDEFINED;
    }
    // Records whose objects live on are unlisted first: their finalizers run later.
    while (transfers->head != nullptr) {
      Transfer* record = transfers->head;
      // The head moves on before the reference is dropped, since freeing the object may run its
      // finalizer and free the record with it.
      transfers->head = record->next;
      record->listed = false;
      JS_FreeValue(file_transfer_ctx(), record->object);
    }
    JS_FreeValue(file_transfer_ctx(), transfers->transfer_prototype);
  }
  // Comes last because finalizers triggered by the loop above still look up this state.
  Zv_JsAPI_Slot_Free(kzv_js_slot_file_transfer);
}

void Zv_JsApi_FileTransfer_OnNewFile() {
  TransferState* transfers = file_transfer_state();
  // No inbox exists to notify yet, so the notice is parked in the port as a pending flag.
  if (transfers == nullptr || JS_IsUndefined(transfers->module)) {
    Zv_Bramoport_FileTransfer_SetNewFilePending(true);
    return;
  }
  JsValue inbox(file_transfer_ctx(), inbox_of_module());
  if (!JS_IsObject(inbox.get())) return;
  JsValue handler(file_transfer_ctx(), Zv_JsAPI_GetProp(inbox.get(), magic("onnewfile")));
  // The onnewfile property, if it is a function, runs before the listeners of the "newfile" event.
  if (JS_IsFunction(file_transfer_ctx(), handler.get())) {
    Zv_JsAPI_CallAndRelease(handler.get(), inbox.get(), nullptr, 0);
  }
  Zv_JsAPI_Events_Fire(inbox.get(), magic("newfile"), JS_UNDEFINED);
}

void Zv_JsApi_FileTransfer_OnOutboundState(uint16_t file_id, uint32_t new_state) {
  TransferState* transfers = file_transfer_state();
  if (transfers == nullptr) return;
  for (Transfer* record = transfers->head; record != nullptr; record = record->next) {
    if (record->file_id != file_id) continue;
    // A repeated report of the same state produces no second notification, and a canceled transfer
    // keeps that state whatever is reported later.
    if (record->state != new_state && record->state != state_canceled) {
      record->state = new_state;
      // An extra reference held across the script calls, so the object and its record survive even
      // if a handler causes the list to let go of them.
      JsValue object(file_transfer_ctx(), JS_DupValue(file_transfer_ctx(), record->object));
      JsValue handler(file_transfer_ctx(), Zv_JsAPI_GetProp(object.get(), magic("onchange")));
      if (JS_IsFunction(file_transfer_ctx(), handler.get())) {
        Zv_JsAPI_CallAndRelease(handler.get(), object.get(), nullptr, 0);
      }
      Zv_JsAPI_Events_Fire(object.get(), magic("change"), JS_UNDEFINED);
    }
    // Stops at the matching record without following its next pointer, as the handlers may have
    // changed the list in the meantime.
    break;
  }
  // Finished transfers leave the list; scripts that hold them still read their last state.
  TransferState* after = file_transfer_state();
  // Looked up afresh because script code has just run, and the earlier pointer may no longer be
  // valid.
  if (after == nullptr) return;
  for (Transfer** link = &after->head; *link != nullptr;) {
    Transfer* record = *link;
    if (record->state == state_transferred || record->state == state_canceled) {
      *link = record->next;
      record->next = nullptr;
      record->listed = false;
      // May free the record at once, so it is unlinked and marked unlisted beforehand. The link
      // pointer stays put, as it already refers to the following record.
      JS_FreeValue(file_transfer_ctx(), record->object);
    } else {
      link = &record->next;
    }
  }
}

// Reads a 32-bit state at offset 0 and a 16-bit file id at offset 4, copied out bytewise so the
// payload needs no alignment. A null payload reads as all zeros, and state 0 ends in the default
// branch. A non-null payload must hold at least 8 bytes.
void Zv_JsApi_FileTransfer_HandleProgress(const void* payload) {
  uint8_t bytes[8] = {};
  if (payload != nullptr) std::memcpy(bytes, payload, sizeof bytes);
  uint32_t service_state = 0;
  uint16_t file_id = 0;
  std::memcpy(&service_state, bytes, sizeof service_state);
  std::memcpy(&file_id, bytes + 4, sizeof file_id);
  uint32_t mapped = 0;
  // Service numbers differ in meaning from the constants above and must be mapped: service state 3
  // becomes state_canceled, as does 4. For example, state 2 for file 5 marks record 5 transferred,
  // fires its change event and then drops it from the list.
  switch (service_state) {
    case 1:
      mapped = state_transferring;
      break;
    case 2:
      mapped = state_transferred;
      break;
    case 3:
    case 4:
      mapped = state_canceled;
      break;
    default:
      // A state the service should never report: noted, and the transfer left as it is.
      Zv_DebugLog_Print(kzv_log_error, "File transfer %u: unknown state %u",
                        static_cast<unsigned>(file_id), static_cast<unsigned>(service_state));
      return;
  }
  Zv_JsApi_FileTransfer_OnOutboundState(file_id, mapped);
}
