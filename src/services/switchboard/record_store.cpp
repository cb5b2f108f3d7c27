/*
 * Keeps records as files named by their decimal id, next to a table of reference counts and a
 * folder of empty marker files for deletions that must wait. A record is created, appended to and
 * then saved; saving checks the file, gives it a slot in the table and tells data access, the
 * scheduler and the router. Deleting a record that is still referenced leaves a marker, and a
 * later cleanup finishes the job. After a start, the scan job rebuilds the table from the folder.
 * The data lock must let its holder take it again, since for_each_record and delete_records call
 * methods that lock it too.
 */
#include "services/switchboard/record_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fs/filesystem_util.h"
#include "base/fs/vfs.h"
#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "host/fs/filesystem_walk.h"
#include "host/stubs/sim_stubs.h"
#include "services/switchboard/switchboard.h"
#include "services/switchboard/switchboard_paths.h"

namespace zv::services {

namespace {

constexpr uint32_t fault_remove_file = 0x101;
constexpr uint32_t fault_remove_marker = 0x103;
constexpr uint32_t fault_open_for_validation = 0x104;

// Writes the id first and the code second. The log's own result is dropped, so a failed log write
// never changes what the caller returns.
void report_fault(uint32_t code, ZvSwbRecordId id) {
  const uint32_t block[2] = {id, code};
  static_cast<void>(Zv_ErrorLog_Write(block, sizeof block));
}

// Sizes outside 32 bits are refused rather than cut short, and `out` is written only on success.
bool file_length(FILE* file, uint32_t* out) {
  struct stat status {};
  if (fstat(fileno(file), &status) != 0 || status.st_size < 0 || status.st_size > UINT32_MAX) {
    return false;
  }
  *out = static_cast<uint32_t>(status.st_size);
  return true;
}

// Walks the regular files of a store folder whose names are record ids.
template <typename F>
int for_each_record_file(const char* directory, F&& visit) {
  // Carries the visitor through the walk's untyped pointer, which lets the lambda stay free of
  // captures and convert to a plain function pointer. It lives on this stack frame, so the walk
  // has to finish before the function returns.
  struct Walk {
    F* visit;
  } walk{&visit};
  return Zvutil_Filesystem_ForEachEntry(
      directory,
      [](const ZvFilesystemEntry* entry, void* user_data) {
        // Returning true moves on to the next entry, so folders and files with foreign names are
        // passed over without ending the walk.
        if (!S_ISREG(entry->status.st_mode)) return true;
        ZvSwbRecordId id = 0;
        if (!swb::record_id_from_name(entry->name, &id)) {
          Zv_DebugLog_Print(kzv_log_debug, "Skipping non-record file [%s]", entry->name);
          return true;
        }
        return (*static_cast<Walk*>(user_data)->visit)(id);
      },
      &walk);
}

}  // namespace

namespace swb {

// An empty name and "0" fail the first test too, which keeps 0 free to mean an empty slot in the
// table. For "42" the value goes 4, then 4 * 10 + 2 = 42.
bool record_id_from_name(const char* name, ZvSwbRecordId* out) {
  // Only the canonical decimal form names a record: "012" or "12x" would otherwise be read as
  // record 12 and validated (and removed) in its place.
  if (name[0] < '1' || name[0] > '9') return false;
  uint64_t value = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Tested after each digit, so the 64-bit value cannot wrap: it is at most 4294967295 before
    // the next multiplication. "4294967296" is refused at its last digit.
    if (value > UINT32_MAX) return false;
  }
  *out = static_cast<ZvSwbRecordId>(value);
  return true;
}

// Id 42 becomes "<directory>/42", the same spelling record_id_from_name accepts. A record and its
// marker share this name and differ only in the folder.
RecordPath::RecordPath(const char* directory, ZvSwbRecordId id) {
  std::snprintf(m_text, sizeof m_text, "%s/%u", directory, id);
}

}  // namespace swb

ZvStatus SwbRecordStore::store_init() {
  static_cast<void>(Zvutil_Filesystem_EnsureDir(swb::record_dir));
  static_cast<void>(Zvutil_Filesystem_EnsureDir(swb::marker_dir));
  {
    SwbGuard guard(m_data);
    // The scan job counts on an empty table: a record whose slot is already there gets kzv_busy
    // from refcount_create, and scan_store then removes it.
    m_slots = {};
  }
  // Only posted here, so the slots are still empty when this returns. Until the scan has run,
  // open_record answers kzv_index_out_of_range for records that are already on disk.
  ZvStatus status = m_host.post_store_job(kzv_swb_job_scan);
  if (status != kzv_ok) return status;
  status = m_host.store_timer_create();
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "RecordStore cannot create timer, status = %d", status);
    return status;
  }
  status = m_host.store_timer_start_daily();
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "RecordStore cannot start periodic timer, status = %d",
                      status);
  }
  return status;
}

SwbRecordStore::RefSlot* SwbRecordStore::find_slot(ZvSwbRecordId id) {
  // Free slots hold id 0, so without this test a lookup of 0 would return the first free slot as
  // if it were a record.
  if (id == 0) return nullptr;
  for (RefSlot& slot : m_slots) {
    if (slot.record_id == id) return &slot;
  }
  return nullptr;
}

// Gives the record a slot with a count of zero. The callers hold the data lock, and they tell a
// duplicate (kzv_busy) from a full table (kzv_no_mem), because save_record retries only the
// latter.
ZvStatus SwbRecordStore::refcount_create(ZvSwbRecordId id) {
  if (find_slot(id) != nullptr) return kzv_busy;
  for (RefSlot& slot : m_slots) {
    if (slot.record_id == 0) {
      slot = RefSlot{id, 0};
      return kzv_ok;
    }
  }
  return kzv_no_mem;
}

// Leaves an empty file and no slot, so open_record and for_each_record do not see the record until
// save_record has accepted it.
ZvStatus SwbRecordStore::create_record(ZvSwbRecordId id) {
  SwbGuard guard(m_data);
  const swb::RecordPath path(swb::record_dir, id);
  if (Zvutil_Filesystem_Exists(path.c_str())) return kzv_busy;
  FILE* file = zv_vfs_fopen(path.c_str(), "w");
  if (file == nullptr) return kzv_error;
  std::fclose(file);
  return kzv_ok;
}

ZvStatus SwbRecordStore::append_record(ZvSwbRecordId id, const void* bytes, uint32_t length) {
  if (bytes == nullptr && length > 0) return kzv_invalid_param;
  SwbGuard guard(m_data);
  const swb::RecordPath path(swb::record_dir, id);
  // Mode "r+" does not create a file, so appending to a record that was never created fails here.
  FILE* file = zv_vfs_fopen(path.c_str(), "r+");
  if (file == nullptr) return kzv_index_out_of_range;
  ZvStatus status = kzv_ok;
  if (std::fseek(file, 0, SEEK_END) != 0 ||
      (length > 0 && std::fwrite(bytes, 1, length, file) != length)) {
    status = kzv_error;
  }
  // Buffered bytes may reach the file only at close, so a failure here means the append is
  // incomplete even though fwrite succeeded.
  if (std::fclose(file) != 0) status = kzv_error;
  return status;
}

// Checks in turn that the content is well formed, that the id inside it matches the file name, and
// that it has not expired. Expiry is reported as kzv_invalid_handle, the same as a wrong id, so
// save_record and scan_store remove an expired record just as they do a malformed one.
ZvStatus SwbRecordStore::validate_record_file(ZvSwbRecordId id) {
  const swb::RecordPath path(swb::record_dir, id);
  FILE* file = zv_vfs_fopen(path.c_str(), "rb");
  if (file == nullptr) {
    report_fault(fault_open_for_validation, id);
    Zv_DebugLog_Print(kzv_log_error, "Failed to open record [%s]", path.c_str());
    return kzv_index_out_of_range;
  }
  uint32_t size = 0;
  ZvStatus status = kzv_ok;
  ZvSwbRecordId parsed = 0;
  if (!file_length(file, &size)) {
    status = kzv_error;
    Zv_DebugLog_Print(kzv_log_error, "get record size failed with %u", status);
  } else {
    pb_istream_t stream = swb::stream_from_file(file, size);
    // Passes the top two bits of the id: 0x40000005 gives 1, and 5 gives 0.
    status = swb::validate_record(id >> 30, &stream, &parsed);
    if (status != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "validation failed with %u", status);
    } else if (parsed != id) {
      Zv_DebugLog_Print(kzv_log_error, "Parsed record ID [%u] != record ID [%u]", parsed, id);
      status = kzv_invalid_handle;
    } else {
      // Validation has read through the file, so the expiry check needs it back at the start and a
      // fresh stream with the full size. The clock is in milliseconds and is divided down to
      // seconds.
      std::rewind(file);
      pb_istream_t again = swb::stream_from_file(file, size);
      bool expired = false;
      status = swb::ttl_check_record(&again, m_host.now_ms() / 1000, &expired);
      if (status != kzv_ok) {
        Zv_DebugLog_Print(kzv_log_error, "TTL check failed");
      } else if (expired) {
        Zv_DebugLog_Print(kzv_log_info, "Record %u is expired", id);
        status = kzv_invalid_handle;
      }
    }
  }
  std::fclose(file);
  return status;
}

// Turns a written file into a live record, or removes it when validation or the slot fails. The
// data lock is held throughout, including while the other parts are told of the change.
ZvStatus SwbRecordStore::save_record(ZvSwbRecordId id, uint32_t client) {
  SwbGuard guard(m_data);
  ZvStatus status = validate_record_file(id);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Record validation failed");
  } else {
    // Makes at most three tries for a slot. A full table first triggers a cleanup, then the
    // eviction of the oldest record followed by another cleanup, and a third kzv_no_mem gives up.
    // Any other result leaves the loop at once.
    for (int attempt = 0;; ++attempt) {
      status = refcount_create(id);
      if (status != kzv_no_mem) break;
      if (attempt == 0) {
        Zv_DebugLog_Print(kzv_log_warning,
                          "Unable to RefCount_Create(%u, %s), cleaning the record store and "
                          "retrying...",
                          id, swb::client_name(client));
        static_cast<void>(cleanup_recordstore());
      } else if (attempt == 1) {
        Zv_DebugLog_Print(kzv_log_warning,
                          "Unable to RefCount_Create(%u, %s), evicting the oldest record and "
                          "retrying...",
                          id, swb::client_name(client));
        static_cast<void>(m_board.ttl().ttl_evict_oldest());
        static_cast<void>(cleanup_recordstore());
      } else {
        Zv_DebugLog_Print(kzv_log_error,
                          "Cannot RefCount_Create(%u, %s) due to kzv_no_mem (this shouldn't "
                          "happen!!)",
                          id, swb::client_name(client));
        break;
      }
    }
    if (status != kzv_ok && status != kzv_no_mem) {
      Zv_DebugLog_Print(kzv_log_error, "Ref count creation failed: status: %d", status);
    }
  }
  // Sent only once the slot exists, because open_record and take_reference refuse a record without
  // one. It also has to come before count_sections below, which reads the section cache that this
  // event brings up to date.
  if (status == kzv_ok) handle_recordstore_change(kzv_swb_change_created, id);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failure during save, err=%d, removing record %u", status, id);
    remove_record(id, kzv_swb_client_recordstore);
    return status;
  }
  uint32_t sections = 0;
  status = m_board.data_access().count_sections(id, &sections);
  if (status != kzv_ok) return status;
  uint32_t size = 0;
  if (Zvutil_Filesystem_GetFileSize(swb::RecordPath(swb::record_dir, id).c_str(), &size) != 0) {
    return kzv_error;
  }
  static_cast<void>(Zv_Switchboard_SaveHook());
  return kzv_ok;
}

// Each step runs only if the one before it succeeded. An id that is already stored stops at
// create_record with kzv_busy, so the existing file is neither appended to nor validated again.
ZvStatus SwbRecordStore::write_record(ZvSwbRecordId id, const void* bytes, uint32_t length,
                                   uint32_t client) {
  ZvStatus status = create_record(id);
  if (status == kzv_ok) status = append_record(id, bytes, length);
  if (status == kzv_ok) status = save_record(id, client);
  return status;
}

// The marker is an empty file whose existence is the whole message. Being on disk, it outlasts a
// restart, and scan_store then completes the deletion.
ZvStatus SwbRecordStore::mark_delete_pending(ZvSwbRecordId id) {
  FILE* file = zv_vfs_fopen(swb::RecordPath(swb::marker_dir, id).c_str(), "w");
  if (file == nullptr) return kzv_error;
  std::fclose(file);
  return kzv_ok;
}

bool SwbRecordStore::is_delete_pending(ZvSwbRecordId id) {
  return Zvutil_Filesystem_Exists(swb::RecordPath(swb::marker_dir, id).c_str());
}

// Removes the file, then the slot, then the marker. A file that is already gone is no error: the
// slot and marker are still cleared. The marker goes last so that an interrupted removal is picked
// up again by the next scan.
void SwbRecordStore::remove_record(ZvSwbRecordId id, uint32_t) {
  const swb::RecordPath path(swb::record_dir, id);
  if (Zvutil_Filesystem_Exists(path.c_str())) {
    const int result = zv_vfs_remove(path.c_str());
    if (result != 0) {
      report_fault(fault_remove_file, id);
      Zv_DebugLog_Print(kzv_log_error, "Unable to remove file: %s, result: %d", path.c_str(),
                        result);
      // The slot is kept on this path, because cleanup_recordstore skips a marker whose record has
      // no slot and could not try the removal again.
      static_cast<void>(mark_delete_pending(id));
      return;
    }
  }
  if (RefSlot* slot = find_slot(id); slot != nullptr) *slot = RefSlot{};
  const swb::RecordPath marker(swb::marker_dir, id);
  if (Zvutil_Filesystem_Exists(marker.c_str()) && zv_vfs_remove(marker.c_str()) != 0) {
    report_fault(fault_remove_marker, id);
    Zv_DebugLog_Print(kzv_log_error, "Unable to clear deletepending flag: %u, status: %d", id,
                      kzv_error);
  }
}

ZvStatus SwbRecordStore::delete_record(ZvSwbRecordId id, uint32_t client) {
  return delete_records(&id, 1, client);
}

ZvStatus SwbRecordStore::delete_records(const ZvSwbRecordId* ids, uint32_t count, uint32_t client) {
  // A null list is accepted only with a count of zero, which then does nothing and returns kzv_ok.
  if (count > kzv_swb_max_records || (ids == nullptr && count > 0)) return kzv_invalid_param;
  SwbGuard guard(m_data);
  return delete_records_locked(ids, count, client);
}

// Unreferenced records go at once, while referenced ones are only marked and keep their slot until
// a cleanup. The whole batch sends one change event, carrying the id if a single record went and 0
// if several did. For 5, 7 and 9 with 7 in use, 5 and 9 go, 7 is marked, and the event carries 0.
ZvStatus SwbRecordStore::delete_records_locked(const ZvSwbRecordId* ids, uint32_t count,
                                            uint32_t client) {
  uint32_t removed = 0;
  ZvSwbRecordId last_removed = 0;
  ZvStatus status = kzv_ok;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t references = 0;
    // An id without a slot ends the batch here, and the ids after it are left untouched.
    status = get_ref_count(ids[i], &references);
    if (status != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Unable to Query Refcount %u, status: %d", ids[i], status);
      // The records removed before this one are gone: the cache must still hear of them.
      if (removed > 0) {
        handle_recordstore_change(kzv_swb_change_deleted, removed == 1 ? last_removed : 0);
      }
      return status;
    }
    if (references > 0) {
      status = mark_delete_pending(ids[i]);
    } else {
      remove_record(ids[i], client);
      ++removed;
      last_removed = ids[i];
    }
  }
  if (removed > 0) {
    handle_recordstore_change(kzv_swb_change_deleted, removed == 1 ? last_removed : 0);
    return kzv_ok;
  }
  return status;
}

// Visits records under the data lock, skipping files that have no slot. A visitor stops the walk
// by returning something other than kzv_ok; kzv_swb_end is the way to stop early and still have
// the call succeed.
ZvStatus SwbRecordStore::for_each_record(RecordFn function, void* user_data, uint32_t client) {
  if (function == nullptr) return kzv_invalid_param;
  SwbGuard guard(m_data);
  ZvStatus result = kzv_ok;
  const int walked = for_each_record_file(swb::record_dir, [&](ZvSwbRecordId id) {
    // The reference protects the record during its visit. If the visitor deletes it,
    // delete_records sees a count of 1 and only writes a marker, and the release below then asks
    // for the cleanup.
    if (take_reference(id, client) != kzv_ok) return true;
    result = function(id, user_data, client);
    static_cast<void>(release_reference(id, client));
    return result == kzv_ok;
  });
  if (walked != 0) return kzv_error;
  return result == kzv_swb_end ? kzv_ok : result;
}

// On success the file is handed over open and the count is one higher, to be given back with
// release_reference. The failing paths return before the reference is taken, so they leave nothing
// to undo.
ZvStatus SwbRecordStore::open_record(ZvSwbRecordId id, FILE** out_file, uint32_t* out_size,
                                  uint32_t client) {
  if (out_file == nullptr || out_size == nullptr) return kzv_invalid_param;
  SwbGuard guard(m_data);
  if (find_slot(id) == nullptr) return kzv_index_out_of_range;
  FILE* file = zv_vfs_fopen(swb::RecordPath(swb::record_dir, id).c_str(), "r");
  if (file == nullptr) return kzv_error;
  if (!file_length(file, out_size)) {
    std::fclose(file);
    return kzv_error;
  }
  // Cannot miss the slot, since it was found above under the same hold of the lock.
  static_cast<void>(take_reference(id, client));
  *out_file = file;
  return kzv_ok;
}

// Uses the file's modification time and needs no slot, so it also answers for a record that has
// not been saved yet.
ZvStatus SwbRecordStore::get_record_time(ZvSwbRecordId id, uint32_t* out_seconds) {
  if (id == 0 || out_seconds == nullptr) return kzv_invalid_param;
  SwbGuard guard(m_data);
  struct stat status {};
  if (zv_vfs_stat(swb::RecordPath(swb::record_dir, id).c_str(), &status) != 0) {
    return errno == ENOENT ? kzv_index_out_of_range : kzv_error;
  }
  *out_seconds = static_cast<uint32_t>(status.st_mtime);
  return kzv_ok;
}

// Moves the modification time forward without changing the content. A 120-byte file gets a space
// at offset 120 and is cut back to 120 bytes, so the original size must be read before the write.
ZvStatus SwbRecordStore::touch_record(ZvSwbRecordId id) {
  if (id == 0) return kzv_invalid_param;
  SwbGuard guard(m_data);
  const swb::RecordPath path(swb::record_dir, id);
  if (!Zvutil_Filesystem_Exists(path.c_str())) return kzv_index_out_of_range;
  const int fd = zv_vfs_open(path.c_str(), O_RDWR);
  if (fd < 0) return kzv_error;
  struct stat status {};
  ZvStatus result = kzv_ok;
  if (fstat(fd, &status) != 0 || lseek(fd, 0, SEEK_END) < 0 || write(fd, " ", 1) != 1 ||
      ftruncate(fd, status.st_size) != 0) {
    result = kzv_error;
  }
  close(fd);
  return result;
}

ZvStatus SwbRecordStore::take_reference(ZvSwbRecordId id, uint32_t) {
  SwbGuard guard(m_data);
  RefSlot* slot = find_slot(id);
  if (slot == nullptr) return kzv_index_out_of_range;
  ++slot->count;
  return kzv_ok;
}

// Dropping the last reference to a marked record only posts a job. The file is not removed here,
// so a release made inside for_each_record does not delete entries under the running walk.
ZvStatus SwbRecordStore::release_reference(ZvSwbRecordId id, uint32_t) {
  SwbGuard guard(m_data);
  RefSlot* slot = find_slot(id);
  if (slot == nullptr) return kzv_index_out_of_range;
  --slot->count;
  if (slot->count <= 0 && is_delete_pending(id)) {
    const ZvStatus status = request_cleanup();
    if (status != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Unable to post cleanup message: status: %d", status);
    }
  }
  return kzv_ok;
}

// Fails for a record without a slot instead of reporting zero, and the deletion paths rely on that
// difference.
ZvStatus SwbRecordStore::get_ref_count(ZvSwbRecordId id, int32_t* out_count) {
  if (out_count == nullptr) return kzv_invalid_param;
  SwbGuard guard(m_data);
  const RefSlot* slot = find_slot(id);
  if (slot == nullptr) return kzv_index_out_of_range;
  *out_count = slot->count;
  return kzv_ok;
}

ZvStatus SwbRecordStore::request_cleanup() { return m_host.post_store_job(kzv_swb_job_cleanup); }

// Runs with the data lock held. Expired records are dealt with first, and a failure there skips
// the marker walk. Each marked record is then removed once its count is down to zero, with a
// change event of its own.
ZvStatus SwbRecordStore::cleanup_recordstore() {
  ZvStatus status = m_board.ttl().ttl_remove_expired(nullptr);
  if (status != kzv_ok) return status;
  // The walk's callbacks run inside this function's hold of the data lock.
  const int walked = for_each_record_file(swb::marker_dir, [this](ZvSwbRecordId id)
                                                               NO_THREAD_SAFETY_ANALYSIS {
    int32_t references = 0;
    const ZvStatus query = get_ref_count(id, &references);
    if (query != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_debug, "Unable to query refcount: record_id: %u, status: %d", id,
                        query);
      // A marker without a slot stays on disk and does not stop the walk; scan_store clears it
      // after the next start.
      return true;
    }
    if (references <= 0) {
      remove_record(id, kzv_swb_client_recordstore);
      handle_recordstore_change(kzv_swb_change_deleted, id);
    }
    return true;
  });
  return walked == 0 ? kzv_ok : kzv_error;
}

// Data access comes first, so the section cache is current before the scheduler and the router
// react. An error from one of them is logged and the others are still told.
void SwbRecordStore::handle_recordstore_change(uint32_t type, ZvSwbRecordId id) {
  ZvStatus status = m_board.data_access().data_access_handle_change(type, id);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_warning,
                      "DataAccess reported error while handling change event, err=%d", status);
  }
  // Cleanup after a scan sends its own deleted events through this same function, so the scheduler
  // and router may hear of those before the scan itself. The nesting ends there, because a deleted
  // event does not start another cleanup.
  if (type == kzv_swb_change_scanned) {
    SwbGuard guard(m_data);
    status = cleanup_recordstore();
    if (status != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_warning,
                        "Unable to prv_cleanup_recordstore(), change_type: %d, status: %d",
                        static_cast<int>(type), status);
    }
  }
  status = m_board.scheduler().scheduler_handle_change(type, id);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_warning,
                      "Scheduler reported error while handling change event, err=%d", status);
  }
  status = m_board.router().router_handle_change(type, id);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_warning, "Router reported error while handling change event, err=%d",
                      status);
  }
}

// Rebuilds the reference table from disk. Bad records are removed and the walk goes on, and a
// record that finds no free slot is removed as well. Single removals send no event, since the
// scanned event at the end, with id 0, stands for the whole store. If either walk fails, no event
// is sent.
void SwbRecordStore::scan_store() {
  int walked = 0;
  {
    SwbGuard guard(m_data);
    // Markers left from before the restart: nobody holds a reference any more.
    // The walks' callbacks run inside this hold of the data lock.
    walked = for_each_record_file(swb::marker_dir, [this](ZvSwbRecordId id)
                                                       NO_THREAD_SAFETY_ANALYSIS {
      remove_record(id, kzv_swb_client_recordstore);
      return true;
    });
    if (walked == 0) {
      walked = for_each_record_file(swb::record_dir, [this](ZvSwbRecordId id)
                                                         NO_THREAD_SAFETY_ANALYSIS {
        ZvStatus status = validate_record_file(id);
        if (status != kzv_ok) {
          Zv_DebugLog_Print(kzv_log_error, "Record validation failed");
        } else {
          status = refcount_create(id);
          if (status != kzv_ok) Zv_DebugLog_Print(kzv_log_error, "Ref count creation failed");
        }
        if (status != kzv_ok) {
          Zv_DebugLog_Print(kzv_log_error, "Failure during scan, err=%d, removing record %u",
                            status, id);
          remove_record(id, kzv_swb_client_recordstore);
        }
        return true;
      });
    }
  }
  if (walked != 0) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to scan switchboard record store, err=%d", kzv_error);
    return;
  }
  handle_recordstore_change(kzv_swb_change_scanned, 0);
}

// The daily timer and a posted cleanup job take the same path. A message must be one of those two
// or the scan job; anything else fails the check.
void SwbRecordStore::handle_store_message(uint16_t type, uint16_t subtype) {
  const bool cleanup = (type == kzv_msg_timer && subtype == kzv_swb_store_timer_subtype) ||
                       (type == kzv_msg_switchboard_recordstore && subtype == kzv_swb_job_cleanup);
  const bool scan = type == kzv_msg_switchboard_recordstore && subtype == kzv_swb_job_scan;
  ZV_VERIFY(cleanup || scan);
  if (scan) {
    scan_store();
    return;
  }
  ZvStatus status = kzv_ok;
  {
    SwbGuard guard(m_data);
    status = cleanup_recordstore();
  }
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error,
                      "prv_cleanup_recordstore reported error while cleaning, err=%d", status);
  }
}

// Copies the slots and looks up the markers under one hold of the lock, so each count matches its
// pending flag, then prints from the copy with the lock released.
void SwbRecordStore::dump_ref_counts() {
  std::array<RefSlot, kzv_swb_max_records> slots;
  std::array<bool, kzv_swb_max_records> pending{};
  {
    SwbGuard guard(m_data);
    slots = m_slots;
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].record_id != 0) pending[i] = is_delete_pending(slots[i].record_id);
    }
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].record_id == 0) continue;
    Zv_DebugLog_Print(kzv_log_always, "Record_id: %u, refcount: %d %s", slots[i].record_id,
                      slots[i].count, pending[i] ? "(deletepending)" : "");
  }
}

}  // namespace zv::services
