// The public app data calls: shells over the services context's store, for the calling
// process.
#include "base/vos/thread.h"
#include "services/appdata/app_data.h"

namespace {

// Offers the app data store as plain functions, each passing its arguments on to the installed
// store. Calls on an existing handle add the id of the calling process, which the store checks the
// handle against. The creating calls take the owner as an argument instead, so a service can make
// an object for another process to read.
zv::services::AppDataStore& app_data_store() { return zv::services::AppDataStore::the(); }

}  // namespace

// The store's constructor sets up the handle table, so start-up has only to reach the store.
void Zv_AppData_Init() { static_cast<void>(app_data_store()); }

ZvStatus Zv_AppData_New(const ZvAppDataOps* ops, const uintptr_t* kind_data, uint32_t owner,
                        ZvAppDataObject** out_object) {
  if (out_object == nullptr) return kzv_invalid_param;
  const zv::Result<ZvAppDataObject*> object = app_data_store().create(ops, kind_data, owner);
  // On failure the caller's output pointer is left as it was.
  if (!object) return object.status();
  *out_object = *object;
  return kzv_ok;
}

int32_t Zv_AppData_NewFromFile(const char* path, uint8_t owns_file, uint32_t owner,
                               ZvAppDataFileRelease release) {
  return app_data_store().new_from_file(path, owns_file != 0, owner, release);
}

int32_t Zv_AppData_NewFromMemory(void* data, uint32_t size, uint32_t owner,
                                 ZvAppDataMemoryRelease release) {
  return app_data_store().new_from_memory(data, size, owner, release);
}

ZvStatus Zv_AppData_GetSize(ZvAppDataHandle handle, ZvAppDataSize* out_size) {
  return app_data_store().size(handle, Zv_Vos_ProcessGetCurrentId(), out_size);
}

ZvStatus Zv_AppData_Read(ZvAppDataHandle handle, uint32_t offset, void* buffer, uint32_t length,
                         uint32_t* out_count) {
  return app_data_store().read(handle, Zv_Vos_ProcessGetCurrentId(), offset, buffer, length,
                               out_count);
}

ZvStatus Zv_AppData_SaveToFile(ZvAppDataHandle handle, const char* device_path) {
  return app_data_store().save(handle, Zv_Vos_ProcessGetCurrentId(), device_path);
}

ZvStatus Zv_AppData_Delete(ZvAppDataHandle handle) {
  // The process id comes from the running thread, so a handle owned by another process is refused
  // and its object survives.
  return app_data_store().remove(handle, Zv_Vos_ProcessGetCurrentId());
}
