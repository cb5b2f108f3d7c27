// The fs module: five descriptors for open, read, write and seek, whole-file reads and writes
// in the encodings "ascii", "utf-8", "json" and "cbor", stat, unlink, rename, directory
// listing and existence tests. Every path a script names goes through the port's confinement.

#include "js/modules/fs_module.h"

#include <ctime>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "js/api/api_args.h"
#include "js/api/api_slots.h"
#include "js/api/api_smo.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/jcontext/jcontext.h"
#include "js/jcontext/js_value.h"
#include "js/modules/module_entries.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_fs.h"

namespace zv::js {

namespace {

// The table length is also the exclusive upper bound for the indexes scripts pass back, so
// openSync returns 0 to 4.
constexpr int descriptor_count = 5;

// `used` decides whether a slot is taken. `fd` is the port's own number, and -1 marks a free slot.
struct Descriptor {
  uint8_t used;
  int32_t fd;
};

// Lives in one app slot from Zv_JsApi_Fs_Init to Zv_JsApi_Fs_Deinit. Whole-file reads and writes
// open their files outside this table, so they still work when all five descriptors are taken.
struct FsState {
  Descriptor descriptors[descriptor_count];
};

// ASCII and UTF-8 have separate values but take the same path in both reading and writing.
// `encoding_none` stands for a name that was not recognised, which callers turn into an error; an
// encoding left out is told apart before the lookup.
enum Encoding : int { encoding_none = 0, encoding_ascii = 1, encoding_utf8 = 2, encoding_json = 3,
                      encoding_cbor = 4 };

// Gives null when the slot holds no state, so each caller tests the result before using a
// descriptor.
FsState* fs_state() { return static_cast<FsState*>(Zv_JsAPI_Slot_Get(kzv_js_slot_fs)); }

// Closes what scripts left open and marks each slot free. It reads the old contents, so it may run
// only on a table that has been filled in before.
void reset_descriptors(FsState& fs) {
  for (Descriptor& slot : fs.descriptors) {
    if (slot.used != 0 && slot.fd > 0) Zv_Bramoport_Fs_Close(slot.fd);
    slot = Descriptor{0, -1};
  }
}

// The match is exact and case-sensitive: "utf-8" is found, while "UTF-8" gives encoding_none.
// `name` must not be null, because strcmp reads it.
int encoding_of(const char* name) {
  if (std::strcmp(name, "ascii") == 0) return encoding_ascii;
  if (std::strcmp(name, "utf-8") == 0) return encoding_utf8;
  if (std::strcmp(name, "json") == 0) return encoding_json;
  if (std::strcmp(name, "cbor") == 0) return encoding_cbor;
  return encoding_none;
}

// Port-allocated texts that the calls copy out of their arguments.
class Text {
 public:
  Text() = default;
  ~Text() { Zv_Bramoport_Free(m_text); }
  // Copying is barred because two copies would free the same block.
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  // Meant to be filled once, by the argument converter. A second fill would overwrite the pointer
  // and leak the first text.
  char** out() { return &m_text; }
  // Stays non-null even when the optional argument was absent, so the result can go straight to
  // strcmp. It therefore cannot tell whether an encoding was given; callers look at argc and argv
  // for that.
  const char* get() const { return m_text != nullptr ? m_text : ""; }

 private:
  char* m_text = nullptr;
};

using Path = FileNameArg;

// The arguments as `specs` describe them, path arguments given as kzv_js_arg_any into
// `values`, then each of those converted into its Path in order.
JSValue convert_with_paths(int argc, JSValueConst* argv, const ZvJsArgSpec* specs,
                           size_t count, std::initializer_list<std::pair<JSValue*, Path*>> paths) {
  // The specs run first because they fill the values that the paths are then converted from.
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, count, false);
      JS_IsException(error)) {
    return error;
  }
  // Stops at the first path that fails. Paths converted before it stay owned by the caller's
  // locals and are released with them.
  for (const auto& [value, path] : paths) {
    if (JSValue error = path->convert(*value); JS_IsException(error)) return error;
  }
  return JS_UNDEFINED;
}

// Closes a port file on every way out of a scope. It also accepts the result of a failed open:
// zero and negative numbers are not closed, and users check fd() before going on.
class OpenFile {
 public:
  explicit OpenFile(int fd) : m_fd(fd) {}
  ~OpenFile() {
    if (m_fd > 0) Zv_Bramoport_Fs_Close(m_fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

// Returns an index into the descriptor table, not the port's fd. With slots 0 and 1 taken, the new
// file goes into slot 2 and the script gets 2; after closeSync(0), the next open gets 0 again.
JSValue open_sync(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  JSValue path_value = JS_UNDEFINED;
  Path path;
  // One byte more than the limit of 10 in the spec below, leaving room for the terminator. The
  // zero fill keeps it a valid C string from the start.
  char mode[11] = {};
  const ZvJsArgSpec specs[] = {{&path_value, kzv_js_arg_any, 0, 0, nullptr},
                               {mode, kzv_js_arg_text_buffer, 0, 10, nullptr}};
  if (JSValue error = convert_with_paths(argc, argv, specs, 2, {{&path_value, &path}});
      JS_IsException(error)) {
    return error;
  }
  FsState* fs = fs_state();
  if (fs == nullptr) return Zv_JsAPI_Error(kzv_js_error, "No available fd slots");
  // The free slot is found before the file is opened, so a full table leaves no open file behind
  // that nothing would track.
  int index = 0;
  while (index < descriptor_count && fs->descriptors[index].used != 0) ++index;
  if (index == descriptor_count) return Zv_JsAPI_Error(kzv_js_error, "No available fd slots");
  const int fd = Zv_Bramoport_Fs_Open(path.port(), mode);
  // Zero counts as a failed open as well as negative numbers, which is why the closing code
  // elsewhere tests for fd > 0.
  if (fd <= 0) return Zv_JsAPI_Error(kzv_js_error, "Couldn't open file: %s", path.shown());
  // The slot is taken only after the open succeeded, so a failed open leaves it free for the next
  // call.
  fs->descriptors[index] = Descriptor{1, fd};
  return JS_NewInt32(api_context(), index);
}

// Closing is forgiving: an index outside the table, such as 7, or a slot that is already free
// gives undefined and no error.
JSValue close_sync(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  int32_t index = -1;
  const ZvJsArgSpec specs[] = {{&index, kzv_js_arg_int32, 0, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, false); JS_IsException(error)) {
    return error;
  }
  FsState* fs = fs_state();
  if (fs != nullptr && index >= 0 && index < descriptor_count) {
    Descriptor& slot = fs->descriptors[index];
    if (slot.used != 0 && slot.fd > 0) Zv_Bramoport_Fs_Close(slot.fd);
    // Clearing the slot makes a second close of the same index a no-op, and makes transfer answer
    // "Bad fd" until openSync fills it again.
    slot = Descriptor{0, -1};
  }
  return JS_UNDEFINED;
}

// readSync and writeSync (descriptor, buffer, offset, length, position).
JSValue transfer(int argc, JSValueConst* argv, bool writing) {
  int32_t index = -1;
  JSValue buffer = JS_UNDEFINED;
  int32_t offset = 0;
  int32_t length = 0;
  int32_t position = 0;
  // Offset, length and position are optional. Their defaults alone do not show whether they were
  // passed, so the code below looks at argc for length and position.
  const ZvJsArgSpec specs[] = {{&index, kzv_js_arg_int32, 0, 0, nullptr},
                               {&buffer, kzv_js_arg_any, 0, 0, nullptr},
                               {&offset, kzv_js_arg_int32, 1, 0, nullptr},
                               {&length, kzv_js_arg_int32, 1, 0, nullptr},
                               {&position, kzv_js_arg_int32, 1, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 5, false); JS_IsException(error)) {
    return error;
  }
  FsState* fs = fs_state();
  // The range is tested before the table is indexed, since the index comes straight from the
  // script.
  if (fs == nullptr || index < 0 || index >= descriptor_count ||
      fs->descriptors[index].used == 0) {
    return Zv_JsAPI_Error(kzv_js_error, "Bad fd");
  }
  if (!JS_IsObject(buffer)) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is not a %s", 1u,
                          "ArrayBuffer");
  }
  uint8_t* data = nullptr;
  size_t size = 0;
  JSValue error = JS_UNDEFINED;
  if (!Zv_JsAPI_GetBufferData(buffer, &data, &size, &error)) return error;
  // Without a length, the transfer runs to the end of the buffer: size 100 and offset 30 give 70.
  // The subtraction is done in signed 64-bit, so offset 120 gives -20, which the bounds test below
  // refuses.
  if (argc < 4) length = static_cast<int32_t>(static_cast<int64_t>(size) - offset);
  // An empty buffer needs its own rule, because the general one wants offset < size. So 0, 0
  // passes for size 0, while offset 8 in an 8-byte buffer is refused even with length 0. The order
  // matters too: offset is known to be below size before size - offset is computed, so that
  // unsigned subtraction cannot wrap.
  const bool fits = size == 0 ? offset == 0 && length == 0
                              : offset >= 0 && static_cast<size_t>(offset) < size && length >= 0 &&
                                    static_cast<size_t>(length) <= size - offset;
  if (!fits) return Zv_JsAPI_Error(kzv_js_error, "Length + Offset extends beyond bounds of buffer");
  const int fd = fs->descriptors[index].fd;
  // Without a fifth argument the file is not repositioned, so successive calls carry on from the
  // current position. With one, the seek happens even when length is 0.
  if (argc >= 5 && Zv_Bramoport_Fs_Seek(fd, position, SEEK_SET) != 0) {
    return Zv_JsAPI_Error(kzv_js_error, "Seek failed");
  }
  // A zero length makes no port call and reports 0. Otherwise the port's count goes back to the
  // script, so a short transfer shows up as a smaller number and not as an error.
  uint32_t count = 0;
  if (length > 0) {
    if (writing) {
      count = static_cast<uint32_t>(Zv_Bramoport_Fs_Write(data + offset, 1, length, fd));
    } else {
      count = static_cast<uint32_t>(Zv_Bramoport_Fs_Read(data + offset, 1, length, fd));
    }
  }
  return JS_NewUint32(api_context(), count);
}

JSValue read_sync(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  return transfer(argc, argv, false);
}

JSValue write_sync(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  return transfer(argc, argv, true);
}

// One path argument, or the converter's error.
JSValue one_path(int argc, JSValueConst* argv, Path& path) {
  JSValue value = JS_UNDEFINED;
  const ZvJsArgSpec specs[] = {{&value, kzv_js_arg_any, 0, 0, nullptr}};
  return convert_with_paths(argc, argv, specs, 1, {{&value, &path}});
}

// Returns a plain object with `size` in bytes and `mtime` as a Date.
JSValue stat_sync(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  Path path;
  if (JSValue error = one_path(argc, argv, path); JS_IsException(error)) return error;
  ZvBramoportStat status{};
  if (Zv_Bramoport_Fs_Stat(path.port(), &status) != 0) {
    return Zv_JsAPI_Error(kzv_js_error, "Couldn't stat file: %s", path.shown());
  }
  // The holder frees the object on an early return; release() hands ownership to the engine at the
  // end.
  JsValue result(context, JS_NewObject(context));
  if (result.is_exception()) return result.release();
  // localtime_r takes a pointer to time_t, so the time is first put into a variable of that type.
  // The Date is then built from the broken-down local time, not from the seconds.
  const time_t seconds = status.mtime;
  struct tm local {};
  (void)localtime_r(&seconds, &local);
  (void)JS_DefinePropertyValueStr(context, result.get(), "size",
                                  JS_NewUint32(context, status.size), JS_PROP_C_W_E);
  (void)JS_DefinePropertyValueStr(context, result.get(), "mtime", Zv_JsAPI_CreateDate(&local),
                                  JS_PROP_C_W_E);
  return result.release();
}

JSValue unlink_sync(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  Path path;
  if (JSValue error = one_path(argc, argv, path); JS_IsException(error)) return error;
  if (Zv_Bramoport_Fs_Unlink(path.port()) != 0) {
    return Zv_JsAPI_Error(kzv_js_error, "Couldn't open file: %s", path.shown());
  }
  return JS_UNDEFINED;
}

// Both paths are converted, the old one first, before the port is called, so a bad second path
// leaves the file where it was. A failed rename is reported under the old name.
JSValue rename_sync(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  JSValue old_value = JS_UNDEFINED;
  JSValue new_value = JS_UNDEFINED;
  Path old_path;
  Path new_path;
  const ZvJsArgSpec specs[] = {{&old_value, kzv_js_arg_any, 0, 0, nullptr},
                               {&new_value, kzv_js_arg_any, 0, 0, nullptr}};
  if (JSValue error = convert_with_paths(argc, argv, specs, 2,
                                         {{&old_value, &old_path}, {&new_value, &new_path}});
      JS_IsException(error)) {
    return error;
  }
  if (Zv_Bramoport_Fs_Rename(old_path.port(), new_path.port()) != 0) {
    return Zv_JsAPI_Error(kzv_js_error, "Couldn't rename file: %s", old_path.shown());
  }
  return JS_UNDEFINED;
}

// A file that is not there gives false, not an error; an exception comes only from converting the
// argument.
JSValue exists_sync(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  Path path;
  if (JSValue error = one_path(argc, argv, path); JS_IsException(error)) return error;
  return JS_NewBool(api_context(), Zv_Bramoport_Fs_Exists(path.port()));
}

// Without an encoding the result is an ArrayBuffer of the raw bytes; with one, it is a string, a
// parsed JSON value or a decoded CBOR value. The size from stat fixes how much is read, and
// reading fewer bytes than that is an error.
JSValue read_file_sync(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  JSValue path_value = JS_UNDEFINED;
  Path path;
  Text encoding_name;
  const ZvJsArgSpec specs[] = {{&path_value, kzv_js_arg_any, 0, 0, nullptr},
                               {encoding_name.out(), kzv_js_arg_text, 1, 0, nullptr}};
  if (JSValue error = convert_with_paths(argc, argv, specs, 2, {{&path_value, &path}});
      JS_IsException(error)) {
    return error;
  }
  // Taken from the arguments themselves, because encoding_name.get() yields a string either way.
  // An explicit undefined counts as no encoding.
  const bool with_encoding = argc >= 2 && !JS_IsUndefined(argv[1]);
  ZvBramoportStat status{};
  if (Zv_Bramoport_Fs_Stat(path.port(), &status) != 0) {
    return Zv_JsAPI_Error(kzv_js_error, "Couldn't find file: %s", path.shown());
  }
  OpenFile file(Zv_Bramoport_Fs_Open(path.port(), "r"));
  if (file.fd() <= 0) return Zv_JsAPI_Error(kzv_js_error, "Couldn't open file: %s", path.shown());
  const size_t size = status.size;
  // What could never fit the app's heap is refused before anything is allocated for it.
  if (size >= Engine::the().settings().heap_bytes) {
    return Zv_JsAPI_ErrorOutOfMemory("Couldn't create buffer");
  }
  if (!with_encoding) {
    JsValue buffer(context, JS_NewArrayBufferCopy(context, nullptr, size));
    if (buffer.is_exception()) return buffer.release();
    uint8_t* data = nullptr;
    size_t length = 0;
    (void)Zv_JsAPI_GetBufferData(buffer.get(), &data, &length, nullptr);
    // An empty file skips the read and gives an empty ArrayBuffer. On a short read the holder
    // frees the buffer and the script sees only the error.
    if (size > 0 && Zv_Bramoport_Fs_Read(data, 1, size, file.fd()) != static_cast<int64_t>(size)) {
      return Zv_JsAPI_Error(kzv_js_error, "Failed to read entire file: %s", path.shown());
    }
    return buffer.release();
  }
  // The name is looked up after the file has been found, opened and measured, so for a missing
  // file with a bad encoding the missing file is what gets reported.
  const int encoding = encoding_of(encoding_name.get());
  if (encoding == encoding_none) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s", 2u,
                          "Invalid encoding");
  }
  // The extra byte holds the terminator written below: a 5-byte file takes 6 bytes, with the NUL
  // at bytes[5].
  auto* bytes = static_cast<char*>(Zv_Bramoport_Malloc(size + 1));
  if (bytes == nullptr) return Zv_JsAPI_ErrorOutOfMemory("Couldn't create buffer");
  // Frees the block on each return that follows, whether the read fails, the decoding fails or a
  // value is returned.
  struct Freed {
    char* block;
    ~Freed() { Zv_Bramoport_Free(block); }
  } freed{bytes};
  if (size > 0 && Zv_Bramoport_Fs_Read(bytes, 1, size, file.fd()) != static_cast<int64_t>(size)) {
    return Zv_JsAPI_Error(kzv_js_error, "Failed to read entire file: %s", path.shown());
  }
  bytes[size] = '\0';
  // CBOR is binary and may contain zero bytes, so the decoder gets the file's size and does not
  // rely on the terminator.
  if (encoding == encoding_cbor) {
    JSValue decoded = JS_UNDEFINED;
    if (Zv_JsSmo_DecodeBuffer(Zv_JContext_GetSmoHooks(), reinterpret_cast<uint8_t*>(bytes),
                              static_cast<uint32_t>(size), &decoded) != 0) {
      return Zv_JsAPI_Error(kzv_js_error, "Failed to deserialize CBOR file: %s", path.shown());
    }
    return decoded;
  }
  // Text encodings end at the first NUL byte.
  JsValue text(context, JS_NewString(context, bytes));
  // A failed string creation must go out as the pending exception and not reach the JSON parser.
  // For JSON, the intermediate string is freed by its holder once parsing is done.
  if (encoding != encoding_json || text.is_exception()) return text.release();
  return Zv_JsAPI_JsonParse(text.get());
}

// Checks the arguments and leaves the encoding and the writing to write_file, by way of
// Zv_JsApi_Fs_WriteFile.
JSValue write_file_sync(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  JSValue path_value = JS_UNDEFINED;
  Path path;
  JSValue value = JS_UNDEFINED;
  Text encoding_name;
  const ZvJsArgSpec specs[] = {{&path_value, kzv_js_arg_any, 0, 0, nullptr},
                               {&value, kzv_js_arg_any, 0, 0, nullptr},
                               {encoding_name.out(), kzv_js_arg_text, 1, 0, nullptr}};
  if (JSValue error = convert_with_paths(argc, argv, specs, 3, {{&path_value, &path}});
      JS_IsException(error)) {
    return error;
  }
  // write_file searches the path with strrchr, which needs a real string, so a null port path has
  // to stop here.
  if (path.port() == nullptr) {
    return Zv_JsAPI_Error(kzv_js_error, "Couldn't open file: %s", path.shown());
  }
  const bool with_encoding = argc >= 3 && !JS_IsUndefined(argv[2]);
  // Null is how "no encoding" is passed on; it makes the writer expect an ArrayBuffer or a view
  // instead of text.
  return Zv_JsApi_Fs_WriteFile(path.port(), value, with_encoding ? encoding_name.get() : nullptr);
}

// Directory iterators carry the directory id (plus one, so that id 0 is no null pointer).
void close_directory(void* native) {
  Zv_Bramoport_Fs_CloseDir(static_cast<int>(reinterpret_cast<intptr_t>(native)) - 1);
}
// Used both to create the iterator and to recognise it in directory_next, so the two must refer to
// this same object.
constexpr ZvJsNativeInfo directory_info{"DirectoryIterator", &close_directory};

// Each call reads one entry and returns it in the shape of the iterator protocol. At the end
// `done` is true and `value` is undefined; the directory itself stays open until the iterator's
// native part is closed.
JSValue directory_next(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  void* native = nullptr;
  // A script can call `next` on any object, so the directory id is taken only from one that
  // carries directory_info.
  if (!Zv_JsAPI_HasNativeInfo(this_value, &native, &directory_info)) {
    return Zv_JsAPI_Error(kzv_js_error, "failed to get dir_iter_obj");
  }
  // Takes off the one that list_dir_sync added. The returned name belongs to this function and has
  // to be freed on both ways out.
  char* name = Zv_Bramoport_Fs_ReadDir(static_cast<int>(reinterpret_cast<intptr_t>(native)) - 1);
  JsValue result(context, JS_NewObject(context));
  if (result.is_exception()) {
    Zv_Bramoport_Free(name);
    return result.release();
  }
  (void)JS_DefinePropertyValue(context, result.get(), magic_atom(magic("done")),
                               JS_NewBool(context, name == nullptr), JS_PROP_C_W_E);
  (void)JS_DefinePropertyValue(context, result.get(), magic_atom(magic("value")),
                               name != nullptr ? JS_NewString(context, name) : JS_UNDEFINED,
                               JS_PROP_C_W_E);
  Zv_Bramoport_Free(name);
  return result.release();
}

JSValue list_dir_sync(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  Path path;
  if (JSValue error = one_path(argc, argv, path); JS_IsException(error)) return error;
  const int id = Zv_Bramoport_Fs_OpenDir(path.port());
  // Directory ids start at 0, unlike file descriptors, where 0 means failure.
  if (id < 0) return Zv_JsAPI_Error(kzv_js_error, "opendir failed for: \"%s\"", path.shown());
  // Id 0 is stored as 1 and id 4 as 5. Once the object exists it owns the directory, and
  // close_directory releases it.
  JsValue iterator(context, Zv_JsAPI_CreateNativeObject(
                                &directory_info, JS_UNDEFINED,
                                reinterpret_cast<void*>(static_cast<intptr_t>(id) + 1)));
  if (iterator.is_exception()) {
    // No iterator was made to own the directory, so it is closed by hand.
    Zv_Bramoport_Fs_CloseDir(id);
    return iterator.release();
  }
  (void)Zv_JsAPI_DefineFunction(iterator.get(), magic("next"), &directory_next);
  return iterator.release();
}

// The constructor of the hidden class. It sets nothing up, because the state lives in the app slot
// and not in the objects.
JSValue fs_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

// The first release of a major version, used as the threshold for methods that depend on the app's
// version.
constexpr ZvJsApiVersion version(uint16_t major) { return ZvJsApiVersion{major, 0, 0, {}}; }

}  // namespace

}  // namespace zv::js

using namespace zv::js;

// Always takes the confined route: a temporary name first, then a rename.
JSValue Zv_JsApi_Fs_WriteFile(const char* path, JSValueConst value, const char* encoding) {
  return write_file(path, value, encoding, true);
}

namespace zv::js {

namespace {

// The bytes a value is written as, made before any file is touched.
class Encoded {
 public:
  Encoded() = default;
  // The two blocks come from different allocators: the C string goes back to QuickJS and the CBOR
  // block to the port.
  ~Encoded() {
    if (m_text != nullptr) JS_FreeCString(api_context(), m_text);
    Zv_Bramoport_Free(m_encoded);
  }
  Encoded(const Encoded&) = delete;
  Encoded& operator=(const Encoded&) = delete;

  // Undefined, or the error the value or the encoding gives.
  JSValue encode(JSValueConst value, const char* encoding) {
    JSContext* context = api_context();
    // A buffer's bytes are borrowed, not copied, so the value must stay alive and unchanged until
    // they are written.
    if (encoding == nullptr) {
      uint8_t* data = nullptr;
      JSValue error = JS_UNDEFINED;
      if (!Zv_JsAPI_GetBufferData(value, &data, &m_length, &error)) return error;
      m_bytes = data;
      return JS_UNDEFINED;
    }
    const int kind = encoding_of(encoding);
    if (kind == encoding_cbor) {
      uint32_t length = 0;
      JSValue error = JS_UNDEFINED;
      if (!Zv_JsSmo_EncodeValue(value, &m_encoded, &length, &error, nullptr, nullptr)) {
        return error;
      }
      m_bytes = m_encoded;
      m_length = length;
      return JS_UNDEFINED;
    }
    if (kind == encoding_none) return Zv_JsAPI_Error(kzv_js_error, "Invalid encoding");
    JSValueConst source = value;
    if (kind == encoding_json) {
      // The JSON string is kept in a member, so it lives as long as this object, and `source` only
      // borrows it.
      m_json = JsValue(context, Zv_JsAPI_JsonStringify(value));
      if (m_json.is_exception()) return m_json.release();
      source = m_json.get();
    } else if (!JS_IsString(value)) {
      return Zv_JsAPI_Error(kzv_js_error, "Argument not a string");
    }
    // JSON.stringify of undefined or a function gives no text: an empty file.
    if (!JS_IsString(source)) return JS_UNDEFINED;
    // Taking the length explicitly keeps embedded NULs: a string of "a", NUL and "b" is written as
    // three bytes. readFileSync with a text encoding would return just "a" from that file.
    m_text = JS_ToCStringLen(context, &m_length, source);
    if (m_text == nullptr) return JS_EXCEPTION;
    m_bytes = reinterpret_cast<const uint8_t*>(m_text);
    return JS_UNDEFINED;
  }
  const uint8_t* bytes() const { return m_bytes; }
  size_t length() const { return m_length; }

 private:
  // Points into the caller's buffer, m_text or m_encoded, depending on the encoding, and owns
  // nothing itself. Null with length 0 stands for an empty file. Since the owners are set without
  // freeing earlier contents, encode is meant to run once per object.
  const uint8_t* m_bytes = nullptr;
  size_t m_length = 0;
  JsValue m_json;
  const char* m_text = nullptr;
  uint8_t* m_encoded = nullptr;
};

// Nothing to write counts as success, which still leaves the empty file that the open created.
// Anything less than the full length counts as failure.
bool write_all(int fd, const Encoded& encoded) {
  return encoded.length() == 0 ||
         Zv_Bramoport_Fs_Write(encoded.bytes(), 1, encoded.length(), fd) == encoded.length();
}

// The name a file is written under before it takes its own: ".<name>.part" beside it. False
// for a path that names no file.
bool partial_name(const char* path, std::string& out) {
  // For "a/b.txt" the name is "b.txt" and the result is "a/.b.txt.part"; a plain "b.txt" gives
  // ".b.txt.part". A path ending in a slash leaves an empty name and is refused. Staying in the
  // same folder lets the final step be a plain rename.
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
    return false;
  }
  out.assign(path, static_cast<size_t>(name - path));
  out.append(".").append(name).append(".part");
  return true;
}

}  // namespace

}  // namespace zv::js

// `encoded` borrows or owns the bytes for the whole call. Errors on the confined route name the
// path the caller gave, not the temporary one.
JSValue zv::js::write_file(const char* path, JSValueConst value, const char* encoding,
                           bool confined) {
  // The value first: one the encoding cannot take leaves the file as it was.
  Encoded encoded;
  if (JSValue error = encoded.encode(value, encoding); JS_IsException(error)) return error;
  if (!confined) {
    // The framework's own outbox file, in a folder emptied at every start of the app.
    OpenFile file(Zv_Bramoport_Fs_OpenInternal(path, "w"));
    // This route opens the target directly, so a failed write can leave it incomplete.
    if (file.fd() <= 0) return Zv_JsAPI_Error(kzv_js_error, "Couldn't open file: %s", path);
    if (!write_all(file.fd(), encoded)) {
      return Zv_JsAPI_Error(kzv_js_error, "Failed to write entire file: %s", path);
    }
    return JS_UNDEFINED;
  }
  // Written whole under another name, then renamed over the file: a kill part-way leaves the
  // file as it was, never cut.
  std::string partial;
  if (!partial_name(path, partial)) {
    return Zv_JsAPI_Error(kzv_js_error, "Couldn't open file: %s", path);
  }
  // Declared outside the block so that the result outlives the file handle. The block closes the
  // file before it is unlinked or renamed.
  bool written = false;
  {
    OpenFile file(Zv_Bramoport_Fs_Open(partial.c_str(), "w"));
    if (file.fd() <= 0) return Zv_JsAPI_Error(kzv_js_error, "Couldn't open file: %s", path);
    written = write_all(file.fd(), encoded);
  }
  if (!written) {
    (void)Zv_Bramoport_Fs_Unlink(partial.c_str());
    return Zv_JsAPI_Error(kzv_js_error, "Failed to write entire file: %s", path);
  }
  // If the rename fails, the temporary file is removed so that no stray ".part" stays beside the
  // target.
  if (Zv_Bramoport_Fs_Rename(partial.c_str(), path) != 0) {
    (void)Zv_Bramoport_Fs_Unlink(partial.c_str());
    return Zv_JsAPI_Error(kzv_js_error, "Couldn't open file: %s", path);
  }
  return JS_UNDEFINED;
}

// Allocates the shared table, then defines the hidden class whose prototype carries the methods.
// It must run before Zv_JsApi_Fs_Get, which relies on both.
void Zv_JsApi_Fs_Init(uint32_t) {
  auto* fs = static_cast<FsState*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_fs, sizeof(FsState)));
  if (fs == nullptr) return;
  // Filled in directly and not through reset_descriptors, which would read the new memory and
  // might take its contents for open files.
  for (Descriptor& slot : fs->descriptors) slot = Descriptor{0, -1};
  JSContext* context = api_context();
  JsValue prototype(context, Zv_JsAPI_DefineHiddenClass(magic("FileSystemModule"), &fs_nothing));
  // Without a prototype there is nothing to attach methods to; the descriptor table stays
  // allocated until Zv_JsApi_Fs_Deinit frees it.
  if (!JS_IsObject(prototype.get())) return;
  // Pairs each script-visible name with its function. A method for every app goes here; one that
  // depends on the app's version goes in the checks below.
  const struct {
    uint16_t id;
    JSCFunction* function;
  } methods[] = {
      {magic("openSync"), &open_sync},         {magic("closeSync"), &close_sync},
      {magic("readSync"), &read_sync},         {magic("writeSync"), &write_sync},
      {magic("statSync"), &stat_sync},         {magic("unlinkSync"), &unlink_sync},
      {magic("renameSync"), &rename_sync},     {magic("readFileSync"), &read_file_sync},
      {magic("writeFileSync"), &write_file_sync},
  };
  for (const auto& method : methods) {
    (void)Zv_JsAPI_DefineFunction(prototype.get(), method.id, method.function);
  }
  const ZvJsApiVersion two = version(2);
  const ZvJsApiVersion five = version(5);
  // Apps that do not support version 2 have no listDirSync on the prototype at all, so a script
  // can test for its presence. existsSync is gated the same way on version 5.
  if (Zv_JsAPI_Version_IsSupportedByApp(&two)) {
    (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("listDirSync"), &list_dir_sync);
  }
  if (Zv_JsAPI_Version_IsSupportedByApp(&five)) {
    (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("existsSync"), &exists_sync);
  }
}

JSValue Zv_JsApi_Fs_Get(uint32_t) {
  // Gives undefined instead of a module object when Init has not set up the state.
  if (!ZV_PORT_ASSERT(fs_state() != nullptr)) return JS_UNDEFINED;
  // Every require makes a new object; all share the descriptors.
  return Zv_JsAPI_ConstructHidden(magic("FileSystemModule"), nullptr, 0);
}

void Zv_JsApi_Fs_Deinit(uint32_t) {
  // The files are closed first, because their numbers are stored in the slot that is freed next. A
  // null state means Init got no memory or did not run, so there is nothing to close.
  if (FsState* fs = fs_state(); fs != nullptr) reset_descriptors(*fs);
  Zv_JsAPI_Slot_Free(kzv_js_slot_fs);
}
