// Event-flag groups: a 32-bit word and a list of waiters. A waiter lives on its thread's stack
// with its own condition; a set tests every waiting waiter against the word as the set left
// it, so one set can satisfy several waiters even when an earlier one clears its bits.

#include <cstddef>
#include <type_traits>

#include "base/sys/assert.h"
#include "base/vos/host_lock.h"
#include "base/vos/sync.h"

namespace {

using zv::vos::HostLock;

struct Waiter {
  ZvListNode link;  // first, so a list node is the waiter
  bool all;
  bool clear;
  uint32_t mask;
  pthread_cond_t cond;
  uint32_t satisfied_with;
  bool waiting;
};
static_assert(std::is_standard_layout_v<Waiter> && offsetof(Waiter, link) == 0);

Waiter& waiter_of(ZvListNode* node) { return *reinterpret_cast<Waiter*>(node); }

bool satisfies(uint32_t flags, uint32_t mask, bool all) {
  return all ? (flags & mask) == mask : (flags & mask) != 0;
}

}  // namespace

ZvStatus Zv_Vos_EventFlagsCreate(ZvVosEventFlags* group, const char* /*name*/) {
  ZV_VERIFY(group != nullptr);
  group->flags = 0;
  ZV_VERIFY(pthread_mutex_init(&group->host_mutex, nullptr) == 0);
  static_cast<void>(Zvutil_List_Init(&group->waiters, nullptr));
  return kzv_ok;
}

// Returns kzv_ok; deleting a group that still has waiters is fatal.
ZvStatus Zv_Vos_EventFlagsDelete(ZvVosEventFlags* group) {
  ZV_VERIFY(group != nullptr);
  {
    HostLock lock(group->host_mutex);
    ZvListNode* first = nullptr;
    ZV_VERIFY(Zvutil_List_GetFirst(&group->waiters, &first) == kzv_end_of_list);
    group->flags = 0;
  }
  pthread_mutex_destroy(&group->host_mutex);
  return kzv_ok;
}

ZvStatus Zv_Vos_EventFlagsSet(ZvVosEventFlags* group, uint32_t mask, bool set) {
  ZV_VERIFY(group != nullptr);
  HostLock lock(group->host_mutex);
  group->flags = set ? (group->flags | mask) : (group->flags & mask);
  const uint32_t word = group->flags;
  ZvListNode* node = nullptr;
  for (ZvStatus step = Zvutil_List_GetFirst(&group->waiters, &node); step == kzv_ok;
       step = Zvutil_List_GetNext(&group->waiters, &node)) {
    Waiter& waiter = waiter_of(node);
    if (!waiter.waiting || !satisfies(word, waiter.mask, waiter.all)) continue;
    waiter.satisfied_with = word;
    if (waiter.clear) group->flags &= ~waiter.mask;
    waiter.waiting = false;
    ZV_VERIFY(pthread_cond_signal(&waiter.cond) == 0);
  }
  return kzv_ok;
}

// Returns kzv_ok with the flag word that satisfied the request, or kzv_timeout (at once for a
// time-out of 0).
ZvStatus Zv_Vos_EventFlagsGet(ZvVosEventFlags* group, uint32_t mask, uint32_t* out_flags,
                              bool all, bool clear, uint32_t timeout_ms) {
  ZV_VERIFY(group != nullptr);
  HostLock lock(group->host_mutex);
  if (satisfies(group->flags, mask, all)) {
    if (out_flags != nullptr) *out_flags = group->flags;
    if (clear) group->flags &= ~mask;
    return kzv_ok;
  }
  if (timeout_ms == 0) return kzv_timeout;

  const zv::vos::Deadline deadline = zv::vos::Deadline::after(timeout_ms);
  Waiter waiter{};
  waiter.all = all;
  waiter.clear = clear;
  waiter.mask = mask;
  waiter.waiting = true;
  ZV_VERIFY(zv::vos::init_monotonic_condition(waiter.cond) == 0);
  static_cast<void>(Zvutil_List_InitNode(&waiter.link));
  ZV_VERIFY(Zvutil_List_Append(&group->waiters, &waiter.link) == kzv_ok);

  while (waiter.waiting) {
    lock.wait(waiter.cond, deadline);
    if (waiter.waiting && deadline.reached()) break;
  }
  static_cast<void>(Zvutil_List_Remove(&waiter.link));
  pthread_cond_destroy(&waiter.cond);
  if (waiter.waiting) return kzv_timeout;
  if (out_flags != nullptr) *out_flags = waiter.satisfied_with;
  return kzv_ok;
}

namespace zv::vos {

ZvVosEventFlags& StaticEventFlags::get() {
  std::call_once(m_created, [this] {
    ZV_VERIFY(Zv_Vos_EventFlagsCreate(&m_group, m_name) == kzv_ok);
  });
  return m_group;
}

}  // namespace zv::vos
