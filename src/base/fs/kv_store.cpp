#include "base/fs/kv_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/fs/vfs.h"
#include "base/sys/assert.h"
#include "base/vos/sync.h"
#include "base/vos/thread.h"

namespace zv::fs {

// One open store: its own stream and mutex. Every operation goes to the file at its own offset
// and every write is flushed, so separate opens of the same store see each other's writes.
class KvStore {
 public:
  KvStore(FILE* file) : m_file(file) {
    // Unbuffered: a seek inside what a buffered stream last read does not read again, so it
    // would answer from memory and miss the other opens' writes.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    ZV_VERIFY(Zv_Vos_MutexCreate(&m_mutex, "KVMtx") == kzv_ok);
  }
  ~KvStore() {
    std::fclose(m_file);
    static_cast<void>(Zv_Vos_MutexDelete(&m_mutex));
  }
  KvStore(const KvStore&) = delete;
  KvStore& operator=(const KvStore&) = delete;

  ZvStatus read(uint16_t key, uint16_t offset, uint16_t size, uint16_t* out_length, void* buffer);
  ZvStatus write(uint16_t key, uint16_t length, const void* data);
  ZvStatus remove(uint16_t key);
  ZvStatus remove_range(uint16_t first, uint16_t count);

 private:
  // Reads up to `size` bytes at `position`; fewer only at the end of the file. -1 on failure.
  ssize_t read_at(uint64_t position, void* buffer, size_t size) REQUIRES(m_mutex) {
    const int fd = fileno(m_file);
    size_t done = 0;
    while (done < size) {
      const ssize_t got = pread(fd, static_cast<uint8_t*>(buffer) + done, size - done,
                                static_cast<off_t>(position + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
  }
  bool seek(uint16_t key, uint32_t within) REQUIRES(m_mutex) {
    const long position = static_cast<long>(uint32_t{key} * kzv_kv_slot_size + within);
    return std::fseek(m_file, position, SEEK_SET) == 0;
  }
  bool write_length_word(uint16_t key, uint16_t length) REQUIRES(m_mutex) {
    const uint8_t word[2] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    return seek(key, 0) && std::fwrite(word, 1, 2, m_file) == 2 && std::fflush(m_file) == 0;
  }

  ZvVosMutex m_mutex;
  FILE* m_file GUARDED_BY(m_mutex);
};

ZvStatus KvStore::read(uint16_t key, uint16_t offset, uint16_t size, uint16_t* out_length,
                       void* buffer) {
  vos::VosMutexGuard guard(m_mutex);
  // One read takes the length word and the asked-for part of the value together.
  constexpr size_t value_start = offsetof(ZvKvRecord, value);
  std::array<uint8_t, kzv_kv_slot_size> slot;
  const size_t wanted = std::min<size_t>(slot.size(), value_start + size_t{offset} + size);
  const ssize_t got = read_at(uint64_t{key} * kzv_kv_slot_size, slot.data(), wanted);
  if (got < 0) return kzv_error;
  if (got < 2) return kzv_kv_key_not_found;  // beyond the end
  const uint16_t length = static_cast<uint16_t>(slot[0] | (slot[1] << 8));
  if (length == 0 || length == 0xFFFF || length > kzv_kv_max_value_length) {
    return kzv_kv_key_not_found;
  }
  if (offset >= length) return kzv_error;
  const uint16_t remaining = static_cast<uint16_t>(length - offset);
  const uint16_t count = std::min(remaining, size);
  if (static_cast<size_t>(got) < value_start + offset + count) return kzv_error;
  if (count > 0) std::memcpy(buffer, slot.data() + value_start + offset, count);
  if (out_length != nullptr) *out_length = count;
  return remaining > size ? kzv_kv_more_data_than_allocated : kzv_ok;
}

ZvStatus KvStore::write(uint16_t key, uint16_t length, const void* data) {
  vos::VosMutexGuard guard(m_mutex);
  // The value goes down (and out of the stream's buffer) before the length word that makes
  // it visible.
  if (!seek(key, 4)) return kzv_error;
  if (std::fwrite(data, 1, length, m_file) != length || std::fflush(m_file) != 0) {
    // Part of the value may be down: an old length word would now describe torn bytes.
    std::clearerr(m_file);
    static_cast<void>(write_length_word(key, 0xFFFF));
    std::clearerr(m_file);
    return kzv_error;
  }
  if (!write_length_word(key, length)) {
    std::clearerr(m_file);
    return kzv_error;
  }
  return kzv_ok;
}

ZvStatus KvStore::remove(uint16_t key) {
  vos::VosMutexGuard guard(m_mutex);
  if (!write_length_word(key, 0xFFFF)) {
    std::clearerr(m_file);
    return kzv_error;
  }
  return kzv_ok;
}

ZvStatus KvStore::remove_range(uint16_t first, uint16_t count) {
  vos::VosMutexGuard guard(m_mutex);
  const int fd = fileno(m_file);
  const uint64_t begin = uint64_t{first} * kzv_kv_slot_size;
  const uint64_t span = uint64_t{count} * kzv_kv_slot_size;
  struct stat info {};
  if (fstat(fd, &info) != 0) return kzv_error;
  const auto size = static_cast<uint64_t>(info.st_size);
  if (begin >= size) return kzv_ok;  // beyond the end: no key there holds a value
  // A range that lies in a hole of the (sparse) file holds nothing either.
  const off_t data = lseek(fd, static_cast<off_t>(begin), SEEK_DATA);
  if ((data < 0 && errno == ENXIO) ||
      (data >= 0 && static_cast<uint64_t>(data) >= begin + span)) {
    return kzv_ok;
  }
  // One read of the range finds the keys that hold something; only those are written.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min(span, size - begin)));
  const ssize_t got = read_at(begin, bytes.data(), bytes.size());
  if (got < 0) return kzv_error;
  ZvStatus result = kzv_ok;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = size_t{i} * kzv_kv_slot_size;
    if (at + 2 > static_cast<size_t>(got)) break;
    const uint16_t length = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    if (length == 0 || length == 0xFFFF) continue;  // already absent
    if (!write_length_word(static_cast<uint16_t>(first + i), 0xFFFF)) {
      std::clearerr(m_file);
      result = kzv_error;
    }
  }
  return result;
}

}  // namespace zv::fs

namespace {

using zv::fs::KvStore;
using zv::fs::KvStores;

ZvStatus destroy_store(void* resource) {
  std::unique_ptr<KvStore> store(static_cast<KvStore*>(resource));
  return kzv_ok;
}

// The table of the installed stores (the base context's).
ZvHandleTable* kv_table() { return &KvStores::the().table(); }

KvStore* store_of(ZvHandle handle) {
  return static_cast<KvStore*>(
      Zv_Handle_Get(kv_table(), handle, Zv_Vos_ProcessGetCurrentId(), 0));
}

}  // namespace

namespace zv::fs {

KvStores::KvStores() {
  ZV_VERIFY(Zv_Handle_Init(&m_table, m_slots.data(), 128, 128, 128, false, "Kv") == kzv_ok);
}

KvStores::~KvStores() {
  for (ZvHandleSlot& slot : m_slots) {
    if ((slot.flags & kzv_handle_flag_in_use) != 0 && slot.destructor != nullptr) {
      static_cast<void>(slot.destructor(slot.resource));
    }
  }
  static_cast<void>(Zv_Vos_MutexDelete(&m_table.mutex));
}

}  // namespace zv::fs

// The stores come with the base context, which start-up builds first.
void Zv_Kv_Init() { static_cast<void>(KvStores::the()); }

ZvStatus Zv_Kv_Open(uint32_t store, ZvHandle* out_handle) {
  if (out_handle == nullptr) return kzv_invalid_param;
  *out_handle = 0;
  char path[64];
  std::snprintf(path, sizeof path, "/mnt/sysassets/murvik_em_kv_%d.bin", static_cast<int>(store));
  FILE* file = zv_vfs_fopen(path, "r+b");
  if (file == nullptr) {
    FILE* created = zv_vfs_fopen(path, "ab");
    if (created == nullptr) return kzv_error;
    std::fclose(created);
    file = zv_vfs_fopen(path, "r+b");
    if (file == nullptr) return kzv_error;
  }
  auto record = std::make_unique<KvStore>(file);
  const ZvHandle handle = Zv_Handle_Create(kv_table(), record.get(), Zv_Vos_ProcessGetCurrentId(),
                                           0, true, destroy_store);
  if (handle <= 0) return kzv_error;  // the record closes its stream
  static_cast<void>(record.release());
  *out_handle = handle;
  return kzv_ok;
}

ZvStatus Zv_Kv_Close(ZvHandle handle) {
  return Zv_Handle_Delete(kv_table(), handle, Zv_Vos_ProcessGetCurrentId());
}

ZvStatus Zv_Kv_Read(ZvHandle handle, uint16_t key, uint16_t size, uint16_t* out_length,
                    void* buffer) {
  return Zv_Kv_ReadOffset(handle, key, 0, size, out_length, buffer);
}

ZvStatus Zv_Kv_ReadOffset(ZvHandle handle, uint16_t key, uint16_t offset, uint16_t size,
                          uint16_t* out_length, void* buffer) {
  if (buffer == nullptr) return kzv_invalid_param;
  KvStore* store = store_of(handle);
  if (store == nullptr) return kzv_invalid_param;
  return store->read(key, offset, size, out_length, buffer);
}

ZvStatus Zv_Kv_Write(ZvHandle handle, uint16_t key, uint16_t length, const void* data) {
  if (length == 0 || length % 2 != 0 || length > kzv_kv_max_value_length) {
    return kzv_kv_invalid_length;
  }
  KvStore* store = store_of(handle);
  if (store == nullptr || data == nullptr) return kzv_invalid_param;
  return store->write(key, length, data);
}

ZvStatus Zv_Kv_Delete(ZvHandle handle, uint16_t key) {
  KvStore* store = store_of(handle);
  if (store == nullptr) return kzv_invalid_param;
  return store->remove(key);
}

ZvStatus Zv_Kv_DeleteRange(ZvHandle handle, uint16_t first_key, uint16_t count) {
  KvStore* store = store_of(handle);
  if (store == nullptr || uint32_t{first_key} + count > 0x10000u) return kzv_invalid_param;
  return store->remove_range(first_key, count);
}

ZvStatus Zv_Kv_Iterate(ZvHandle, ZvKvIterateFn, void*) { return kzv_ok; }

ZvStatus Zv_Kv_GetAppStorePath(uint32_t, char*, uint32_t) { return kzv_error; }
