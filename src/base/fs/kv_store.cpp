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

namespace {

// Reads up to `size` bytes of `fd` at `position`; fewer only at the end of the file. -1 on
// failure.
ssize_t read_file_at(int fd, uint64_t position, void* buffer, size_t size) {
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

// Writes all `size` bytes at `position` in one call where the system allows it; false when
// they could not all be written.
bool write_file_at(int fd, uint64_t position, const void* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = pwrite(fd, static_cast<const uint8_t*>(data) + done, size - done,
                               static_cast<off_t>(position + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

// One open store: its own stream and mutex. Every operation goes to the file at its own offset
// and every write is flushed, so separate opens of the same store see each other's writes.
class KvStore {
 public:
  KvStore(uint32_t store, FILE* file) : m_store(store), m_file(file) {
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
  // During the start-up reads the store's loaded copy answers.
  ssize_t read_at(uint64_t position, void* buffer, size_t size) REQUIRES(m_mutex) {
    const int fd = fileno(m_file);
    size_t from_image = 0;
    if (KvStores::the().read_image(m_store, fd, position, static_cast<uint8_t*>(buffer), size,
                                   &from_image)) {
      return static_cast<ssize_t>(from_image);
    }
    return read_file_at(fd, position, buffer, size);
  }
  // Writes go to the file at their own offset, one call each (the stream is unbuffered, so
  // nothing of it is left behind in memory).
  bool write_at(uint64_t position, const void* data, size_t size) REQUIRES(m_mutex) {
    return write_file_at(fileno(m_file), position, data, size);
  }
  // Adds to `keys` those from `first` on, `count` of them, whose length word in the file marks
  // a value.
  ZvStatus keys_with_values_in_file(uint16_t first, uint16_t count, std::vector<uint16_t>* keys)
      REQUIRES(m_mutex);
  // True when the store's loaded copy (only during the start-up reads) holds the delete mark
  // as the key's length word.
  bool marked_deleted(uint16_t key) REQUIRES(m_mutex) {
    uint8_t word[2] = {};
    size_t got = 0;
    return KvStores::the().read_image(m_store, fileno(m_file), uint64_t{key} * kzv_kv_slot_size,
                                      word, sizeof word, &got) &&
           got == sizeof word && word[0] == 0xFF && word[1] == 0xFF;
  }
  // The loaded copy (if any) follows every write that reached the file; after a failed one
  // the file's bytes are not known, so the copy is dropped.
  bool write_length_word(uint16_t key, uint16_t length) REQUIRES(m_mutex) {
    const uint8_t word[2] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    if (write_at(uint64_t{key} * kzv_kv_slot_size, word, 2)) {
      KvStores::the().note_write(m_store, uint64_t{key} * kzv_kv_slot_size, word, 2);
      return true;
    }
    KvStores::the().drop(m_store);
    return false;
  }

  ZvVosMutex m_mutex;
  const uint32_t m_store;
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
  // The value goes down before the length word that makes it visible.
  const uint64_t value_at = uint64_t{key} * kzv_kv_slot_size + offsetof(ZvKvRecord, value);
  if (!write_at(value_at, data, length)) {
    // Part of the value may be down: an old length word would now describe torn bytes.
    KvStores::the().drop(m_store);
    static_cast<void>(write_length_word(key, 0xFFFF));
    return kzv_error;
  }
  KvStores::the().note_write(m_store, value_at, data, length);
  if (!write_length_word(key, length)) return kzv_error;
  return kzv_ok;
}

ZvStatus KvStore::remove(uint16_t key) {
  vos::VosMutexGuard guard(m_mutex);
  // A key the loaded copy shows deleted already is left alone: the write would put back the
  // same two bytes (the services delete many such keys at every start).
  if (marked_deleted(key)) return kzv_ok;
  if (!write_length_word(key, 0xFFFF)) return kzv_error;
  return kzv_ok;
}

ZvStatus KvStore::remove_range(uint16_t first, uint16_t count) {
  vos::VosMutexGuard guard(m_mutex);
  std::vector<uint16_t> keys;
  // The loaded copy (during the start-up reads) names the keys holding a value at once; the
  // file is then neither asked its size nor where its data lies.
  if (!KvStores::the().keys_with_values(m_store, fileno(m_file), first, count, &keys)) {
    const ZvStatus found = keys_with_values_in_file(first, count, &keys);
    if (found != kzv_ok) return found;
  }
  // Only the keys that hold something are written.
  ZvStatus result = kzv_ok;
  for (uint16_t key : keys) {
    if (!write_length_word(key, 0xFFFF)) result = kzv_error;
  }
  return result;
}

ZvStatus KvStore::keys_with_values_in_file(uint16_t first, uint16_t count,
                                           std::vector<uint16_t>* keys) {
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
  // One read of the range finds the keys that hold something.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min(span, size - begin)));
  const ssize_t got = read_file_at(fd, begin, bytes.data(), bytes.size());
  if (got < 0) return kzv_error;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = size_t{i} * kzv_kv_slot_size;
    if (at + 2 > static_cast<size_t>(got)) break;
    const uint16_t length = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    if (length == 0 || length == 0xFFFF) continue;  // already absent
    keys->push_back(static_cast<uint16_t>(first + i));
  }
  return kzv_ok;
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
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_images_mutex, "KVImg") == kzv_ok);
}

namespace {

// A store holding more data than this is not loaded (its reads go to the file): the stores
// hold tens of kilobytes, and a file system that cannot tell holes from data would otherwise
// have the registry's sparse 24 MB file read whole.
constexpr uint64_t max_image_bytes = uint64_t{4} << 20;

}  // namespace

void KvStores::begin_startup_reads() {
  vos::VosMutexGuard guard(m_images_mutex);
  m_startup_reads = true;
}

void KvStores::end_startup_reads() {
  vos::VosMutexGuard guard(m_images_mutex);
  m_startup_reads = false;
  m_images.clear();
}

const KvStores::Image* KvStores::loaded_image(uint32_t store, int fd) {
  if (!m_startup_reads) return nullptr;
  auto [entry, first] = m_images.try_emplace(store);
  if (first) {
    // One pass over the file: each stretch that holds data is read once.
    struct stat info {};
    if (fstat(fd, &info) != 0) return nullptr;
    auto image = std::make_unique<Image>();
    image->size = static_cast<uint64_t>(info.st_size);
    // Bytes past the last key's slot are never read.
    const uint64_t last = std::min<uint64_t>(image->size, uint64_t{0x10000} * kzv_kv_slot_size);
    uint64_t total = 0;
    std::vector<uint8_t> bytes;
    for (uint64_t at = 0; at < last;) {
      off_t data = lseek(fd, static_cast<off_t>(at), SEEK_DATA);
      if (data < 0 && errno == ENXIO) break;  // only a hole is left
      if (data < 0) data = static_cast<off_t>(at);  // no hole finding: all of it is data
      off_t hole = lseek(fd, data, SEEK_HOLE);
      if (hole < 0) hole = static_cast<off_t>(last);
      const uint64_t begin = static_cast<uint64_t>(data);
      const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(hole), last);
      if (end <= begin) break;
      total += end - begin;
      if (total > max_image_bytes) return nullptr;
      bytes.resize(static_cast<size_t>(end - begin));
      if (read_file_at(fd, begin, bytes.data(), bytes.size()) !=
          static_cast<ssize_t>(bytes.size())) {
        return nullptr;  // the next read tries the file itself
      }
      for (uint64_t p = begin; p < end;) {
        const auto key = static_cast<uint16_t>(p / kzv_kv_slot_size);
        const uint64_t within = p % kzv_kv_slot_size;
        const uint64_t n = std::min<uint64_t>(kzv_kv_slot_size - within, end - p);
        auto [slot, added] = image->slots.try_emplace(key);
        if (added) slot->second.fill(0);
        std::memcpy(slot->second.data() + within, bytes.data() + (p - begin), n);
        p += n;
      }
      at = end;
    }
    entry->second = std::move(image);
  }
  return entry->second.get();
}

bool KvStores::keys_with_values(uint32_t store, int fd, uint16_t first, uint16_t count,
                                std::vector<uint16_t>* keys) {
  vos::VosMutexGuard guard(m_images_mutex);
  const Image* image = loaded_image(store, fd);
  if (image == nullptr) return false;
  const uint32_t end = uint32_t{first} + count;
  for (auto slot = image->slots.lower_bound(first); slot != image->slots.end() && slot->first < end;
       ++slot) {
    // A length word cut by the end of the file is no value, as a read of the file finds.
    if (uint64_t{slot->first} * kzv_kv_slot_size + 2 > image->size) break;
    const uint16_t length = static_cast<uint16_t>(slot->second[0] | (slot->second[1] << 8));
    if (length != 0 && length != 0xFFFF) keys->push_back(slot->first);
  }
  return true;
}

bool KvStores::read_image(uint32_t store, int fd, uint64_t position, uint8_t* buffer, size_t size,
                          size_t* got) {
  vos::VosMutexGuard guard(m_images_mutex);
  const Image* image = loaded_image(store, fd);
  if (image == nullptr) return false;
  const uint64_t available = position >= image->size ? 0 : image->size - position;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(size, available));
  for (size_t done = 0; done < count;) {
    const uint64_t p = position + done;
    const auto key = static_cast<uint16_t>(p / kzv_kv_slot_size);
    const size_t within = static_cast<size_t>(p % kzv_kv_slot_size);
    const size_t n = std::min<size_t>(kzv_kv_slot_size - within, count - done);
    const auto slot = image->slots.find(key);
    if (slot == image->slots.end()) {
      std::memset(buffer + done, 0, n);
    } else {
      std::memcpy(buffer + done, slot->second.data() + within, n);
    }
    done += n;
  }
  *got = count;
  return true;
}

void KvStores::note_write(uint32_t store, uint64_t position, const void* data, size_t size) {
  vos::VosMutexGuard guard(m_images_mutex);
  const auto entry = m_images.find(store);
  if (entry == m_images.end() || entry->second == nullptr) return;
  Image& image = *entry->second;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t done = 0; done < size;) {
    const uint64_t p = position + done;
    const auto key = static_cast<uint16_t>(p / kzv_kv_slot_size);
    const size_t within = static_cast<size_t>(p % kzv_kv_slot_size);
    const size_t n = std::min<size_t>(kzv_kv_slot_size - within, size - done);
    auto [slot, added] = image.slots.try_emplace(key);
    if (added) slot->second.fill(0);
    std::memcpy(slot->second.data() + within, bytes + done, n);
    done += n;
  }
  image.size = std::max(image.size, position + size);
}

void KvStores::drop(uint32_t store) {
  vos::VosMutexGuard guard(m_images_mutex);
  const auto entry = m_images.find(store);
  if (entry != m_images.end()) entry->second.reset();
}

KvStores::~KvStores() {
  for (ZvHandleSlot& slot : m_slots) {
    if ((slot.flags & kzv_handle_flag_in_use) != 0 && slot.destructor != nullptr) {
      static_cast<void>(slot.destructor(slot.resource));
    }
  }
  static_cast<void>(Zv_Vos_MutexDelete(&m_table.mutex));
  static_cast<void>(Zv_Vos_MutexDelete(&m_images_mutex));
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
  auto record = std::make_unique<KvStore>(store, file);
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

void Zv_Kv_BeginStartupReads() { KvStores::the().begin_startup_reads(); }

void Zv_Kv_EndStartupReads() { KvStores::the().end_startup_reads(); }

ZvStatus Zv_Kv_Iterate(ZvHandle, ZvKvIterateFn, void*) { return kzv_ok; }

ZvStatus Zv_Kv_GetAppStorePath(uint32_t, char*, uint32_t) { return kzv_error; }
