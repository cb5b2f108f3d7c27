#pragma once
// Numbered key/value stores: store N is the device file "/mnt/sysassets/murvik_em_kv_%d.bin"
// of fixed 2,930-byte slots, key k at k * 2,930: a little-endian 16-bit length (0 and 0xFFFF
// mean absent), two reserved bytes, then the value. Open stores are shared handles of the
// table "Kv"; each open has its own stream and its own mutex "KVMtx".
//
// A write puts the value down first and the length word last, each flushed, so a failed
// write never leaves a length over stale bytes (a value cut short marks the key absent); a
// length above the slot's capacity reads as absent.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/installable.h"
#include "base/status.h"
#include "base/vos/handle_table.h"

enum ZvKvStoreId : uint32_t {
  kzv_kv_store_system = 112,
  kzv_kv_store_app_registry = 114,
  kzv_kv_store_notifications = 120,
};

// One slot on disk.
struct ZvKvRecord {
  uint16_t length;
  uint8_t reserved[2];
  uint8_t value[2926];
};
static_assert(sizeof(ZvKvRecord) == 2930);

inline constexpr uint32_t kzv_kv_slot_size = sizeof(ZvKvRecord);
inline constexpr uint16_t kzv_kv_max_value_length = sizeof(ZvKvRecord::value);

using ZvKvIterateFn = bool (*)(uint16_t key, const void* value, uint16_t length, void* context);

// Makes sure the stores' handle table "Kv" exists (the base context builds it); a failure is
// fatal.
void Zv_Kv_Init();
// Creates the store file when missing and opens it for reading and writing. 0 with the
// handle; kzv_invalid_param for a null out; kzv_error (handle 0) when the file cannot be
// created or opened or the table refuses the handle.
ZvStatus Zv_Kv_Open(uint32_t store, ZvHandle* out_handle);
// The handle table's status of deleting the handle.
ZvStatus Zv_Kv_Close(ZvHandle handle);
ZvStatus Zv_Kv_Read(ZvHandle handle, uint16_t key, uint16_t size, uint16_t* out_length,
                    void* buffer);
// kzv_invalid_param (null buffer or unknown handle), kzv_kv_key_not_found,
// kzv_kv_more_data_than_allocated (the first `size` bytes copied), kzv_error (offset at or
// beyond the stored length, or an I/O failure), else kzv_ok.
ZvStatus Zv_Kv_ReadOffset(ZvHandle handle, uint16_t key, uint16_t offset, uint16_t size,
                          uint16_t* out_length, void* buffer);
// kzv_kv_invalid_length for a length that is 0, odd or above 2,926 (the file is not
// touched); kzv_invalid_param for an unknown handle or null data; kzv_error on an I/O
// failure.
ZvStatus Zv_Kv_Write(ZvHandle handle, uint16_t key, uint16_t length, const void* data);
// Marks the key absent (length word 0xFFFF).
ZvStatus Zv_Kv_Delete(ZvHandle handle, uint16_t key);
// Marks every key of first_key .. first_key + count - 1 absent, as Zv_Kv_Delete would, in one
// read of the range: keys that already hold nothing are not written. kzv_invalid_param for an
// unknown handle or a range past key 0xFFFF; kzv_error on an I/O failure (the other keys are
// still marked).
ZvStatus Zv_Kv_DeleteRange(ZvHandle handle, uint16_t first_key, uint16_t count);
// Start-up reads: between these two calls, the first read of a store loads the whole file in
// one pass (one read of each stretch that holds data), and every later read of that store,
// through any open, is answered from memory. Writes and deletes still go to the file at once
// and update the loaded copy; a write that fails drops the copy, so the reads after it go to
// the file. The answers are those of reads from the file. The end drops every loaded copy.
void Zv_Kv_BeginStartupReads();
void Zv_Kv_EndStartupReads();
// Does nothing in the simulator; kzv_ok.
ZvStatus Zv_Kv_Iterate(ZvHandle handle, ZvKvIterateFn function, void* context);
// Not available in the simulator; kzv_error.
ZvStatus Zv_Kv_GetAppStorePath(uint32_t store, char* buffer, uint32_t size);

namespace zv::fs {

// The table of open stores behind the Zv_Kv calls: the base context's, or a test's own while
// it is installed.
class KvStores : public Installable<KvStores> {
 public:
  KvStores();
  ~KvStores();  // closes the stores still open
  KvStores(const KvStores&) = delete;
  KvStores& operator=(const KvStores&) = delete;

  ZvHandleTable& table() { return m_table; }

  // The start-up reads (Zv_Kv_BeginStartupReads). While they are on, read_image answers a
  // read of `size` bytes at `position` of `store` as a read of the file would (true, with the
  // count in *got), loading the store through `fd` at its first read; false when the reads
  // are off or the store could not be loaded. note_write puts bytes written to the file into
  // the loaded copy; drop forgets it (after a failed write).
  void begin_startup_reads();
  void end_startup_reads();
  bool read_image(uint32_t store, int fd, uint64_t position, uint8_t* buffer, size_t size,
                  size_t* got);
  // Adds to `keys` those from `first` on, `count` of them, whose length word in the loaded
  // copy marks a value (loading it as read_image does); false when the reads are off or the
  // store could not be loaded.
  bool keys_with_values(uint32_t store, int fd, uint16_t first, uint16_t count,
                        std::vector<uint16_t>* keys);
  void note_write(uint32_t store, uint64_t position, const void* data, size_t size);
  void drop(uint32_t store);

 private:
  // A store file's bytes loaded once: the slots that hold any data and the file's size (the
  // slots not held read as zeros up to the size).
  struct Image {
    uint64_t size = 0;
    std::map<uint16_t, std::array<uint8_t, kzv_kv_slot_size>> slots;
  };

  // The store's copy, loaded at the first call during the start-up reads; null when the reads
  // are off or it could not be loaded.
  const Image* loaded_image(uint32_t store, int fd) REQUIRES(m_images_mutex);

  std::array<ZvHandleSlot, 128> m_slots{};
  ZvHandleTable m_table{};
  ZvVosMutex m_images_mutex;
  bool m_startup_reads GUARDED_BY(m_images_mutex) = false;
  // Per store, once tried: null when the load failed or was too large, or a write failed.
  std::map<uint32_t, std::unique_ptr<Image>> m_images GUARDED_BY(m_images_mutex);
};

}  // namespace zv::fs
