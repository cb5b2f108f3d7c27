#pragma once
// App data objects: read-only blocks of data handed to an app by handle, either a file on the
// device file system (an inbound file) or a block of memory (a companion message). The app
// reads the size and the bytes, may save the object to a path of its own, and deletes the
// handle when done; deleting runs the kind's clean-up.
//
// Locking: m_lock ("AppData Mutex") guards the 20 slots and every kind operation, so reads of
// one object from two threads are serialised. A kind's destroy (and the release callback it
// calls) runs after the slot has been freed and the lock released, so a release callback may
// post messages or create new objects.

#include <array>
#include <cstdint>

#include "base/installable.h"
#include "base/result.h"
#include "base/status.h"
#include "base/vos/handle_table.h"
#include "base/vos/lock.h"

using ZvAppDataHandle = ZvHandle;

struct ZvAppDataObject;

// The object's size as a count of elements of a size; callers take their product.
struct ZvAppDataSize {
  uint32_t count;
  uint32_t element_size;
};

struct ZvAppDataOps {
  ZvStatus (*size)(ZvAppDataObject* object, ZvAppDataSize* out);
  ZvStatus (*read)(ZvAppDataObject* object, uint32_t offset, void* buffer, uint32_t length,
                   uint32_t* out_count);
  void (*destroy)(ZvAppDataObject* object);
  ZvStatus (*save)(ZvAppDataObject* object, const char* device_path);
};

// Eight words of kind data; a word holds a pointer on this platform.
inline constexpr int kzv_app_data_kind_words = 8;

struct ZvAppDataObject {
  const ZvAppDataOps* ops;
  uintptr_t kind[kzv_app_data_kind_words];
  ZvAppDataHandle handle;
  uint32_t owner;
  uint8_t in_use;
};

using ZvAppDataFileRelease = void (*)(const char* path);
using ZvAppDataMemoryRelease = void (*)(void* data);

inline constexpr int kzv_app_data_slots = 20;
inline constexpr uint8_t kzv_app_data_handle_type = 18;

// Start-up: the handle table of the process's store. Failures are fatal.
void Zv_AppData_Init();
// 0 and the slot; 1 for a null ops, kind data or output; 2 when all 20 slots are in use; the
// handle table's status otherwise.
ZvStatus Zv_AppData_New(const ZvAppDataOps* ops, const uintptr_t* kind_data, uint32_t owner,
                        ZvAppDataObject** out_object);
// The new handle, or the negated status (-2 when the path cannot be copied, -1 for a null
// path).
int32_t Zv_AppData_NewFromFile(const char* path, uint8_t owns_file, uint32_t owner,
                               ZvAppDataFileRelease release);
// The new handle, or the negated status. The release callback frees `data` when the handle
// is deleted.
int32_t Zv_AppData_NewFromMemory(void* data, uint32_t size, uint32_t owner,
                                 ZvAppDataMemoryRelease release);
// The kind's size; 7 for a handle that is not the caller's, 1 for a null output.
ZvStatus Zv_AppData_GetSize(ZvAppDataHandle handle, ZvAppDataSize* out_size);
// The kind's read; 7 as above, 1 for a null buffer or count.
ZvStatus Zv_AppData_Read(ZvAppDataHandle handle, uint32_t offset, void* buffer, uint32_t length,
                         uint32_t* out_count);
// The kind's save (3 when the caller may not write the path); on success the handle is
// deleted and that deletion's status is the result; 7 as above.
ZvStatus Zv_AppData_SaveToFile(ZvAppDataHandle handle, const char* device_path);
// 7 when the handle is not valid for the caller; otherwise deletes it, which destroys the
// object.
ZvStatus Zv_AppData_Delete(ZvAppDataHandle handle);

namespace zv::services {

// The installed one (the services context's while it lives, or a test's) serves the C entry
// points and the control server's hooks.
class AppDataStore : public Installable<AppDataStore> {
 public:
  AppDataStore();
  // Destroys the objects still alive (tests; the process's store lives for ever).
  ~AppDataStore();
  AppDataStore(const AppDataStore&) = delete;
  AppDataStore& operator=(const AppDataStore&) = delete;

  Result<ZvAppDataObject*> create(const ZvAppDataOps* ops, const uintptr_t* kind_data,
                                  uint32_t owner);
  int32_t new_from_file(const char* path, bool owns_file, uint32_t owner,
                        ZvAppDataFileRelease release);
  int32_t new_from_memory(void* data, uint32_t size, uint32_t owner,
                          ZvAppDataMemoryRelease release);

  // `caller` is the process the handle must belong to.
  ZvStatus size(ZvAppDataHandle handle, uint32_t caller, ZvAppDataSize* out);
  ZvStatus read(ZvAppDataHandle handle, uint32_t caller, uint32_t offset, void* buffer,
                uint32_t length, uint32_t* out_count);
  ZvStatus save(ZvAppDataHandle handle, uint32_t caller, const char* device_path);
  ZvStatus remove(ZvAppDataHandle handle, uint32_t caller);

  // Reads the whole object into `buffer` of `size` bytes (which must be its exact size) and
  // deletes the handle: how the receiver of a companion message takes it.
  ZvStatus take(ZvAppDataHandle handle, uint32_t caller, uint8_t* buffer, uint32_t size);

  uint32_t in_use();

 private:
  struct Slot {
    ZvAppDataObject object;
    AppDataStore* store;
  };

  static ZvStatus release(void* resource);
  Slot* find(ZvAppDataHandle handle, uint32_t caller) REQUIRES(m_lock);

  vos::Lock m_lock;  // "AppData Mutex"
  std::array<Slot, kzv_app_data_slots> m_slots GUARDED_BY(m_lock){};
  std::array<ZvHandleSlot, kzv_app_data_slots> m_handle_slots{};
  ZvHandleTable m_handles{};
};

}  // namespace zv::services
