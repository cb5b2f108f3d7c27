/*
 * Keeps a fixed pool of data objects behind handles. Creating one fills a free slot with an
 * operations table and its kind words, then makes a handle that points at the slot. Size, read and
 * save find the slot by handle and caller and go through the operations table, so the store itself
 * does not know files from memory. Deletion runs the other way: the handle table calls release,
 * which empties the slot and then runs the kind's destroy.
 */
#include "services/appdata/app_data.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/fs/vfs.h"
#include "base/fs/vfs_tree.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/sync.h"

namespace zv::services {

namespace {

constexpr uint16_t app_quota = 10;
constexpr uint16_t system_quota = 20;

// File-backed kind data: the path (a private copy), the owns-file flag, the release callback.
enum FileWord { file_path = 0, file_owns = 1, file_release = 2 };
// Memory-backed kind data: the bytes, their size, the release callback.
enum MemoryWord { memory_data = 0, memory_size = 1, memory_release = 2 };

// The word holds the heap copy made by new_from_file, which stays valid until file_destroy frees
// it.
const char* path_of(const ZvAppDataObject* object) {
  return reinterpret_cast<const char*>(object->kind[file_path]);
}

// Asks the file system on each call, so the answer follows the file as it is now. Elements are one
// byte, which makes the count the length in bytes.
ZvStatus file_size(ZvAppDataObject* object, ZvAppDataSize* out) {
  struct stat status {};
  if (zv_vfs_stat(path_of(object), &status) != 0) return kzv_error;
  *out = {static_cast<uint32_t>(status.st_size), 1};
  return kzv_ok;
}

// Opens the file anew for each read, so no position is kept between calls. Reading past the end is
// not an error: for a 100-byte file, 20 bytes at offset 90 give a count of 10, and at offset 100 a
// count of 0.
ZvStatus file_read(ZvAppDataObject* object, uint32_t offset, void* buffer, uint32_t length,
                   uint32_t* out_count) {
  FILE* file = zv_vfs_fopen(path_of(object), "rb");
  if (file == nullptr) return kzv_error;
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
    std::fclose(file);
    return kzv_error;
  }
  *out_count = static_cast<uint32_t>(std::fread(buffer, 1, length, file));
  std::fclose(file);
  return kzv_ok;
}

void file_destroy(ZvAppDataObject* object) {
  // Takes the path copy back into a smart pointer, so it is freed on return, after the release
  // callback has seen it.
  const std::unique_ptr<char[]> path(reinterpret_cast<char*>(object->kind[file_path]));
  // A save that moved the file has cleared this flag, so nothing is removed at the old path then.
  if (object->kind[file_owns] != 0) static_cast<void>(zv_vfs_remove(path.get()));
  const auto release = reinterpret_cast<ZvAppDataFileRelease>(object->kind[file_release]);
  if (release != nullptr) release(path.get());
}

// The destination is the app's choice: nothing is deleted, moved or copied there unless the
// calling app may write it.
ZvStatus file_save(ZvAppDataObject* object, const char* device_path) {
  if (zv_vfs_write_checked(device_path) != 0) return kzv_error;
  static_cast<void>(zv_vfs_remove(device_path));
  // An owned file is moved to its destination; one the object does not own stays where it is and
  // is copied.
  if (object->kind[file_owns] != 0) {
    if (zv_vfs_rename(path_of(object), device_path) != 0) return kzv_error;
    // The object gives the file up here. With the flag still set, the deletion that follows a
    // successful save would try to remove the old path.
    object->kind[file_owns] = 0;
    return kzv_ok;
  }
  return static_cast<ZvStatus>(zv_vfs_copy_file(path_of(object), device_path));
}

constexpr ZvAppDataOps file_ops{file_size, file_read, file_destroy, file_save};

ZvStatus memory_size_of(ZvAppDataObject* object, ZvAppDataSize* out) {
  *out = {static_cast<uint32_t>(object->kind[memory_size]), 1};
  return kzv_ok;
}

ZvStatus memory_read(ZvAppDataObject* object, uint32_t offset, void* buffer, uint32_t length,
                     uint32_t* out_count) {
  const auto size = static_cast<uint32_t>(object->kind[memory_size]);
  uint32_t count = 0;
  // The subtraction below runs only when offset is under size, so it cannot wrap. With 16 bytes
  // stored, a read of 8 at offset 12 is cut to 4, and a read at offset 16 copies nothing and still
  // succeeds with a count of 0.
  if (offset < size) {
    count = length < size - offset ? length : size - offset;
    std::memcpy(buffer, reinterpret_cast<const uint8_t*>(object->kind[memory_data]) + offset,
                count);
  }
  *out_count = count;
  return kzv_ok;
}

void memory_destroy(ZvAppDataObject* object) {
  // The block is not freed here: without a callback the memory stays the business of whoever
  // supplied it.
  const auto release = reinterpret_cast<ZvAppDataMemoryRelease>(object->kind[memory_release]);
  if (release != nullptr) release(reinterpret_cast<void*>(object->kind[memory_data]));
}

ZvStatus memory_save(ZvAppDataObject* object, const char* device_path) {
  FILE* file = zv_vfs_fopen_checked(device_path, "wb");
  if (file == nullptr) return kzv_error;
  const auto size = static_cast<size_t>(object->kind[memory_size]);
  const bool written =
      std::fwrite(reinterpret_cast<const void*>(object->kind[memory_data]), 1, size, file) ==
      size;
  // Buffered bytes may reach the file only on closing, so a full fwrite count is not enough to
  // call the save good. The close also runs after a short write, so the file is not left open.
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return kzv_ok;
  // Removes the partial file, so that a failed save does not leave something that looks complete.
  static_cast<void>(zv_vfs_remove(device_path));
  return kzv_error;
}

constexpr ZvAppDataOps memory_ops{memory_size_of, memory_read, memory_destroy, memory_save};

}  // namespace

AppDataStore::AppDataStore() {
  ZV_VERIFY(Zv_Handle_Init(&m_handles, m_handle_slots.data(), kzv_app_data_slots, app_quota,
                           system_quota, false, "AppDta") == kzv_ok);
  vos::LockGuard guard(m_lock);
  // The handle table passes release nothing but the slot, so each slot carries the way back to its
  // store and lock.
  for (Slot& slot : m_slots) slot.store = this;
}

AppDataStore::~AppDataStore() {
  for (size_t i = 0; i < m_slots.size(); ++i) {
    // Same pattern as release: copy the object out and free the slot under the lock, then destroy
    // the copy without it, because a release callback may come back into the store.
    ZvAppDataObject object{};
    {
      vos::LockGuard guard(m_lock);
      object = m_slots[i].object;
      m_slots[i].object.in_use = 0;
    }
    if (object.in_use != 0) object.ops->destroy(&object);
  }
  // Deleted last, since a destroy in the loop above may still reach the handle table.
  static_cast<void>(Zv_Vos_MutexDelete(&m_handles.mutex));
}

Result<ZvAppDataObject*> AppDataStore::create(const ZvAppDataOps* ops, const uintptr_t* kind_data,
                                              uint32_t owner) {
  if (ops == nullptr || kind_data == nullptr) return kzv_invalid_param;
  // This status stands when the loop finds no free slot.
  ZvStatus status = kzv_no_mem;
  {
    vos::LockGuard guard(m_lock);
    for (Slot& slot : m_slots) {
      if (slot.object.in_use != 0) continue;
      slot.object.ops = ops;
      std::memcpy(slot.object.kind, kind_data, sizeof slot.object.kind);
      slot.object.owner = owner;
      const ZvHandle handle = Zv_Handle_Create(&m_handles, &slot, owner,
                                               kzv_app_data_handle_type, false, &release);
      // in_use is set only once the handle exists, so a refused handle leaves the slot free and
      // its half-filled fields are overwritten by the next create.
      if (handle > 0) {
        slot.object.in_use = 1;
        slot.object.handle = handle;
        return &slot.object;
      }
      // The handle table returns a failure as a negated status, so -2 becomes 2 here. Its refusal
      // does not depend on which slot was picked, so the others are not tried.
      status = static_cast<ZvStatus>(-handle);
      break;
    }
  }
  Zv_DebugLog_Print(kzv_log_error, "%s bad status: %u", "Zv_AppData_New",
                    static_cast<unsigned>(status));
  return status;
}

int32_t AppDataStore::new_from_file(const char* path, bool owns_file, uint32_t owner,
                                    ZvAppDataFileRelease release) {
  // One signed result carries both outcomes: a positive value is the handle, a negative one the
  // negated status.
  if (path == nullptr) return -kzv_invalid_param;
  const size_t length = std::strlen(path);
  auto copy = std::make_unique<char[]>(length + 1);
  std::memcpy(copy.get(), path, length + 1);
  uintptr_t kind[kzv_app_data_kind_words] = {};
  kind[file_path] = reinterpret_cast<uintptr_t>(copy.get());
  kind[file_owns] = owns_file ? 1 : 0;
  kind[file_release] = reinterpret_cast<uintptr_t>(release);
  const Result<ZvAppDataObject*> object = create(&file_ops, kind, owner);
  // The smart pointer still owns the copy on this path and frees it. No object exists, so the file
  // is not removed and the release callback does not run.
  if (!object) return -object.status();
  static_cast<void>(copy.release());  // the object owns it now; its destroy frees it
  return (*object)->handle;
}

int32_t AppDataStore::new_from_memory(void* data, uint32_t size, uint32_t owner,
                                      ZvAppDataMemoryRelease release) {
  uintptr_t kind[kzv_app_data_kind_words] = {};
  kind[memory_data] = reinterpret_cast<uintptr_t>(data);
  kind[memory_size] = size;
  kind[memory_release] = reinterpret_cast<uintptr_t>(release);
  const Result<ZvAppDataObject*> object = create(&memory_ops, kind, owner);
  // No object was made, so the release callback does not run and the caller still has to dispose
  // of the data.
  if (!object) return -object.status();
  return (*object)->handle;
}

AppDataStore::Slot* AppDataStore::find(ZvAppDataHandle handle, uint32_t caller) {
  auto* slot = static_cast<Slot*>(
      Zv_Handle_Get(&m_handles, handle, caller, kzv_app_data_handle_type));
  // The slot must agree with the handle table: one that has been freed, or reused under a new
  // handle, is not returned for the old handle.
  if (slot == nullptr || slot->object.in_use == 0 || slot->object.handle != handle) {
    return nullptr;
  }
  return slot;
}

ZvStatus AppDataStore::size(ZvAppDataHandle handle, uint32_t caller, ZvAppDataSize* out) {
  if (out == nullptr) return kzv_invalid_param;
  vos::LockGuard guard(m_lock);
  Slot* slot = find(handle, caller);
  if (slot == nullptr) return kzv_invalid_handle;
  return slot->object.ops->size(&slot->object, out);
}

ZvStatus AppDataStore::read(ZvAppDataHandle handle, uint32_t caller, uint32_t offset,
                            void* buffer, uint32_t length, uint32_t* out_count) {
  if (buffer == nullptr || out_count == nullptr) return kzv_invalid_param;
  vos::LockGuard guard(m_lock);
  Slot* slot = find(handle, caller);
  if (slot == nullptr) return kzv_invalid_handle;
  return slot->object.ops->read(&slot->object, offset, buffer, length, out_count);
}

ZvStatus AppDataStore::save(ZvAppDataHandle handle, uint32_t caller, const char* device_path) {
  if (device_path == nullptr) return kzv_invalid_param;
  {
    vos::LockGuard guard(m_lock);
    Slot* slot = find(handle, caller);
    if (slot == nullptr) return kzv_invalid_handle;
    const ZvStatus saved = slot->object.ops->save(&slot->object, device_path);
    // A failed save keeps the handle, so the caller can try again or delete it.
    if (saved != kzv_ok) return saved;
  }
  // Called with the lock released, because remove takes it itself and the destroy it leads to must
  // run without it.
  return remove(handle, caller);
}

ZvStatus AppDataStore::remove(ZvAppDataHandle handle, uint32_t caller) {
  {
    // The lock covers only the check. Deleting the handle runs release, which takes this same
    // lock, so holding it across the deletion would make the thread wait for itself.
    vos::LockGuard guard(m_lock);
    if (find(handle, caller) == nullptr) return kzv_invalid_handle;
  }
  // The table runs the release function once the handle is gone.
  return Zv_Handle_Delete(&m_handles, handle, caller);
}

ZvStatus AppDataStore::take(ZvAppDataHandle handle, uint32_t caller, uint8_t* buffer,
                            uint32_t size) {
  ZvAppDataSize object_size{};
  ZvStatus status = this->size(handle, caller, &object_size);
  if (status != kzv_ok) return status;
  // Multiplies in 64 bits, since 65536 elements of 65536 bytes would wrap to 0 in 32 bits and
  // match an empty buffer.
  if (uint64_t{object_size.count} * object_size.element_size != size) return kzv_error;
  uint32_t count = 0;
  // An empty object skips the read, which refuses a null buffer, so taking it with size 0 and no
  // buffer still succeeds and deletes the handle.
  status = size == 0 ? kzv_ok : read(handle, caller, 0, buffer, size, &count);
  if (status != kzv_ok) return status;
  // A short read, such as from a file that shrank after its size was taken, returns before remove,
  // so the object is still there.
  if (count != size) return kzv_error;
  return remove(handle, caller);
}

uint32_t AppDataStore::in_use() {
  vos::LockGuard guard(m_lock);
  uint32_t count = 0;
  // in_use is 0 or 1, so the sum is the number of live objects.
  for (const Slot& slot : m_slots) count += slot.object.in_use;
  return count;
}

ZvStatus AppDataStore::release(void* resource) {
  auto* slot = static_cast<Slot*>(resource);
  ZvAppDataObject object{};
  {
    vos::LockGuard guard(slot->store->m_lock);
    // destroy works on this copy, because another create may refill the slot as soon as the lock
    // is dropped.
    object = slot->object;
    slot->object.in_use = 0;
    slot->object.handle = 0;
  }
  // Outside the lock: the kind's clean-up may call back into this store or post messages.
  object.ops->destroy(&object);
  return kzv_ok;
}

}  // namespace zv::services
