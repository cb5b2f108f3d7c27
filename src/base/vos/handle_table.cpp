// Handle tables over the caller's slot array. The table's recursive "HdlMtx" guards every
// field; a deleted handle's destructor runs after the mutex is released, so it may use the
// same table. Free slots form a list through their resource field, reused oldest first.

#include "base/vos/handle_table.h"

#include <cstring>

#include "base/sys/assert.h"

namespace {

constexpr uint32_t module_handles = 50;
// Generations use 22 bits above the 9 number bits, 31 in all, so the sign bit stays clear and a
// handle cannot be mistaken for a negated status.
constexpr uint32_t generation_mask = (1u << 22) - 1;
constexpr uint32_t max_slots = 255;

void log_refusal(const char* func, int line, const char* expr) {
  ASSERT_Log(module_handles, 0, __FILE__, line, func, expr);
}

// The view of one table record that the public handle calls work through.
class HandleTable {
 public:
  explicit HandleTable(ZvHandleTable& table) : m_table(table) {}

  // Runs before the table is shared, and creates the mutex itself.
  void init(ZvHandleSlot* slots, uint32_t slot_count, uint16_t app_quota, uint16_t system_quota,
            const char* name) NO_THREAD_SAFETY_ANALYSIS {
    m_table.slots = slots;
    m_table.slot_count = slot_count;
    m_table.next_table = nullptr;
    static_cast<void>(Zv_Vos_MutexCreate(&m_table.mutex, "HdlMtx"));
    // Zeroing sets each generation to 0, so slot 0 first gives out handle 1 and, after a delete,
    // handle 513 (1 << 9 | 1).
    std::memset(slots, 0, sizeof(ZvHandleSlot) * slot_count);
    m_table.free_head = nullptr;
    m_table.free_tail = nullptr;
    for (uint32_t i = 0; i < slot_count; ++i) {
      slots[i].owner = kzv_app_id_none;
      slots[i].last_caller = kzv_app_id_none;
      push_free(slots[i]);
    }
    for (ZvHandleUsage& usage : m_table.usage) usage = ZvHandleUsage{kzv_app_id_none, 0};
    m_table.in_use = 0;
    m_table.most_in_use = 0;
    m_table.app_quota = app_quota;
    m_table.system_quota = system_quota;
    std::memset(m_table.name, 0, sizeof m_table.name);
    std::strncpy(m_table.name, name, sizeof m_table.name - 1);
    m_table.initialised = true;
  }

  ZvHandle create(void* resource, ZvProcessId app, uint8_t type, bool shared,
                  ZvHandleDestructor destructor) {
    zv::vos::VosMutexGuard guard(m_table.mutex);
    // A null resource is refused because get() reports failure as null.
    if (resource == nullptr || !zv_is_known_process(app)) return zv_negated(kzv_invalid_handle);
    if (shared && !zv_is_system_process(app)) return zv_negated(kzv_access_denied);
    const uint16_t quota = zv_is_system_process(app) ? m_table.system_quota : m_table.app_quota;
    ZvHandleUsage* usage = usage_of(app);
    // The entry found here is only claimed further down, once no refusal can follow, so a failed
    // create changes nothing.
    if (usage == nullptr) usage = usage_of(kzv_app_id_none);  // a free entry
    if (usage == nullptr) return zv_negated(kzv_no_mem);      // ten other apps hold handles
    // A free entry counts as 0 held. With a quota of 20, an app holding 19 gets one more and is
    // then refused.
    const uint16_t held = usage->app == app ? usage->count : 0;
    if (held >= quota || m_table.free_head == nullptr) return zv_negated(kzv_no_mem);

    ZvHandleSlot& slot = pop_free();
    slot.resource = resource;
    slot.destructor = destructor;
    slot.owner = app;
    slot.type = type;
    slot.flags = static_cast<uint8_t>(kzv_handle_flag_in_use | (shared ? kzv_handle_flag_shared : 0));
    slot.last_caller = kzv_app_id_none;
    usage->app = app;
    usage->count = static_cast<uint16_t>(held + 1);
    ++m_table.in_use;
    if (m_table.in_use > m_table.most_in_use) m_table.most_in_use = m_table.in_use;
    return handle_of(slot);
  }

  // The pointer is returned after the guard lets go, so another thread's delete may end the
  // resource at once. A caller that reads through it holds the table's recursive mutex around the
  // call, as ChannelTable::copy_record does: a delete must take that mutex before it can reach the
  // destructor.
  void* get(ZvHandle handle, ZvProcessId app, uint8_t type) {
    zv::vos::VosMutexGuard guard(m_table.mutex);
    ZvHandleSlot* slot = usable_slot(handle, app);
    if (slot == nullptr) return nullptr;
    // Type 0 is a wildcard in the slot only; a request for type 0 does not match a typed slot.
    if (slot->type != 0 && slot->type != type) return nullptr;
    return slot->resource;
  }

  // Of two threads deleting the same handle, the first to detach it runs the destructor and the
  // other gets kzv_invalid_handle. The mutex is recursive, so a caller that already holds it keeps
  // it held while the destructor runs.
  ZvStatus remove(ZvHandle handle, ZvProcessId app) {
    Detached detached{};
    const ZvStatus status = detach(handle, app, detached);
    // Reports and the destructor run outside the table's mutex.
    if (status == kzv_invalid_handle) log_refusal("Zv_Handle_Delete", __LINE__, "false");
    if (status != kzv_ok) return status;
    // Logged only: after 4,194,304 deletes the slot's generation is 0 again and its old handle
    // values start to repeat.
    if (detached.generation_wrapped) log_refusal("Zv_Handle_Delete", __LINE__, "(gen > 0)");
    if (detached.destructor != nullptr) {
      // The slot is already free by now, so a failing destructor is logged and the delete still
      // returns kzv_ok.
      const ZvStatus del_notif_status = detached.destructor(detached.resource);
      if (del_notif_status != kzv_ok) {
        log_refusal("Zv_Handle_Delete", __LINE__, "del_notif_status == kzv_ok");
      }
    }
    return kzv_ok;
  }

  // Goes over the slots once, dropping the mutex before each remove() so that destructors run
  // outside it. If another thread deletes the handle in between, remove() gives
  // kzv_invalid_handle, and the generation keeps a new handle in that slot from being deleted in
  // its place. A handle the app gets in a slot already passed stays open.
  ZvStatus cleanup_for(ZvProcessId app) {
    ZvStatus last = kzv_ok;
    for (uint32_t i = 0; i < m_table.slot_count; ++i) {
      ZvHandle handle = 0;
      {
        zv::vos::VosMutexGuard guard(m_table.mutex);
        const ZvHandleSlot& slot = m_table.slots[i];
        if ((slot.flags & kzv_handle_flag_in_use) == 0 || slot.owner != app) continue;
        handle = handle_of(slot);
      }
      const ZvStatus status = remove(handle, app);
      if (status != kzv_ok) last = status;
    }
    return last;
  }

  struct Detached {
    ZvHandleDestructor destructor;
    void* resource;
    bool generation_wrapped;
  };

  // Frees the slot of a handle the app may delete and hands back what must run after.
  ZvStatus detach(ZvHandle handle, ZvProcessId app, Detached& out) {
    zv::vos::VosMutexGuard guard(m_table.mutex);
    ZvHandleSlot* slot = usable_slot(handle, app);
    if (slot == nullptr) return kzv_invalid_handle;
    if ((slot->flags & kzv_handle_flag_shared) != 0 && !zv_is_system_process(app)) {
      return kzv_access_denied;
    }
    // The count is the owner's, not the caller's, since a system process may delete an app's
    // handle. An entry whose count falls to 0 becomes free for another process.
    ZvHandleUsage* usage = usage_of(slot->owner);
    ZV_VERIFY(usage != nullptr && usage->count > 0);
    if (--usage->count == 0) usage->app = kzv_app_id_none;
    --m_table.in_use;

    // Must come before push_free(), which overwrites the resource field of the slot.
    out = Detached{slot->destructor, slot->resource, false};
    slot->destructor = nullptr;
    slot->owner = kzv_app_id_none;
    slot->last_caller = kzv_app_id_none;
    slot->type = 0;
    slot->flags = 0;
    slot->generation = (slot->generation + 1) & generation_mask;
    out.generation_wrapped = slot->generation == 0;
    push_free(*slot);
    return kzv_ok;
  }

  ZvProcessId owner(ZvHandle handle) {
    zv::vos::VosMutexGuard guard(m_table.mutex);
    const ZvHandleSlot* slot = live_slot(handle);
    return slot != nullptr ? slot->owner : kzv_app_id_none;
  }

 private:
  // Slot index 2 at generation 3 gives 3 << 9 | 3 = 1539. Adding 1 to the index keeps the first
  // handle of slot 0 from being 0, which live_slot() refuses.
  ZvHandle handle_of(const ZvHandleSlot& slot) const REQUIRES(m_table.mutex) {
    const auto index = static_cast<uint32_t>(&slot - m_table.slots);
    return static_cast<ZvHandle>((slot.generation << zv_handle_number_bits) | (index + 1));
  }

  // The in-use slot of a current handle, or null.
  ZvHandleSlot* live_slot(ZvHandle handle) const REQUIRES(m_table.mutex) {
    if (handle <= 0) return nullptr;
    const uint32_t number = zv_handle_slot_number(handle);
    if (number == 0 || number > m_table.slot_count) return nullptr;
    ZvHandleSlot& slot = m_table.slots[number - 1];
    if ((slot.flags & kzv_handle_flag_in_use) == 0) return nullptr;
    // 1539 >> 9 is 3, so that handle is live only while slot index 2 is still at generation 3.
    if (slot.generation != (static_cast<uint32_t>(handle) >> zv_handle_number_bits)) return nullptr;
    return &slot;
  }

  // The live slot when `app` may use it: system processes all, the owner its own, others
  // only shared ones.
  ZvHandleSlot* usable_slot(ZvHandle handle, ZvProcessId app) const REQUIRES(m_table.mutex) {
    if (!zv_is_known_process(app)) return nullptr;
    ZvHandleSlot* slot = live_slot(handle);
    if (slot == nullptr) return nullptr;
    if (zv_is_system_process(app) || (slot->flags & kzv_handle_flag_shared) != 0) return slot;
    if (slot->owner != app) return nullptr;
    // Reached only by an app using its own unshared handle; the uses accepted above leave
    // last_caller as it was.
    slot->last_caller = static_cast<uint8_t>(app);
    return slot;
  }

  ZvHandleUsage* usage_of(ZvProcessId app) REQUIRES(m_table.mutex) {
    for (ZvHandleUsage& usage : m_table.usage) {
      if (usage.app == app) return &usage;
    }
    return nullptr;
  }

  void push_free(ZvHandleSlot& slot) REQUIRES(m_table.mutex) {
    slot.resource = nullptr;
    if (m_table.free_tail != nullptr) {
      m_table.free_tail->resource = &slot;
    } else {
      m_table.free_head = &slot;
    }
    m_table.free_tail = &slot;
  }

  // Needs a non-empty list, which create() checks first. Taking the last slot must clear the tail
  // too, or the next push_free() would write its link over the resource of a slot in use.
  ZvHandleSlot& pop_free() REQUIRES(m_table.mutex) {
    ZvHandleSlot& slot = *m_table.free_head;
    m_table.free_head = static_cast<ZvHandleSlot*>(slot.resource);
    if (m_table.free_head == nullptr) m_table.free_tail = nullptr;
    slot.resource = nullptr;
    return slot;
  }

  ZvHandleTable& m_table;
};

}  // namespace

// Returns kzv_ok. Bad arguments are fatal; a second initialisation is logged and ignored.
ZvStatus Zv_Handle_Init(ZvHandleTable* table, ZvHandleSlot* slots, uint32_t slot_count,
                        uint16_t app_quota, uint16_t system_quota, bool /*init_unlocked*/,
                        const char* name) {
  ZV_VERIFY(table != nullptr && slots != nullptr && name != nullptr);
  ZV_VERIFY(std::strlen(name) <= 7);
  ZV_VERIFY(slot_count >= 1 && slot_count <= max_slots);
  ZV_VERIFY(app_quota <= slot_count && system_quota <= slot_count);
  // Read before anything here sets it, so the record must start out zeroed. The arguments of a
  // second call, quotas included, are dropped.
  if (table->initialised) {
    log_refusal("Zv_Handle_Init", __LINE__, "false");
    return kzv_ok;
  }
  HandleTable(*table).init(slots, slot_count, app_quota, system_quota, name);
  if (Zvsys_ResourceMgr_Register_Global(Zv_Handle_CleanupHandlesForApp, table) != kzv_ok) {
    log_refusal("Zv_Handle_Init", __LINE__,
                "kzv_ok == Zvsys_ResourceMgr_Register_Global(Zv_Handle_CleanupHandlesForApp, ctx)");
  }
  return kzv_ok;
}

ZvHandle Zv_Handle_Create(ZvHandleTable* table, void* resource, ZvProcessId app, uint8_t type,
                          bool shared, ZvHandleDestructor destructor) {
  if (table == nullptr || !table->initialised) return zv_negated(kzv_error);
  return HandleTable(*table).create(resource, app, type, shared, destructor);
}

void* Zv_Handle_Get(ZvHandleTable* table, ZvHandle handle, ZvProcessId app, uint8_t type) {
  if (table == nullptr || !table->initialised) return nullptr;
  return HandleTable(*table).get(handle, app, type);
}

// Returns kzv_ok when Zv_Handle_Get would give the resource, else kzv_invalid_handle.
ZvStatus Zv_Handle_Check(ZvHandleTable* table, ZvHandle handle, ZvProcessId app, uint8_t type) {
  return Zv_Handle_Get(table, handle, app, type) != nullptr ? kzv_ok : kzv_invalid_handle;
}

// Returns kzv_ok, kzv_error (table not initialised), kzv_invalid_handle (logged) or
// kzv_access_denied (an app deleting a shared handle).
ZvStatus Zv_Handle_Delete(ZvHandleTable* table, ZvHandle handle, ZvProcessId app) {
  if (table == nullptr || !table->initialised) return kzv_error;
  return HandleTable(*table).remove(handle, app);
}

// Returns the last failing status of the deletes, or kzv_ok.
ZvStatus Zv_Handle_CleanupHandlesForApp(ZvProcessId app, ZvHandleTable* table) {
  // No handle can be open in such a table, so this counts as done, whereas Zv_Handle_Delete
  // returns kzv_error for it.
  if (table == nullptr || !table->initialised) {
    log_refusal("Zv_Handle_CleanupHandlesForApp", __LINE__, "false");
    return kzv_ok;
  }
  return HandleTable(*table).cleanup_for(app);
}

ZvProcessId Zv_Handle_GetOwner(ZvHandleTable* table, ZvHandle handle) {
  if (table == nullptr || !table->initialised) return kzv_app_id_none;
  return HandleTable(*table).owner(handle);
}

// Both arguments are unused, so registering leads to no cleanup call;
// Zv_Handle_CleanupHandlesForApp runs only where it is called directly.
ZvStatus Zvsys_ResourceMgr_Register_Global(ZvResourceMgrCleanup, ZvHandleTable*) { return kzv_ok; }
