/*
 * Measures activity counters against daily targets and tells registered clients once when a goal
 * is reached. A counter change or a refresh runs update_goal under m_lock; a goal that has just
 * been met is marked as reported and the interested channels are copied out, then send_met posts
 * to them after the lock is released. The state kzv_goal_just_met therefore exists only while the
 * lock is held. init must run before clients can register, since it builds the handle table and
 * the release tags their channels point to.
 */
#include "services/goals/goals.h"

#include <cstring>

#include "base/fs/kv_store.h"
#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/vos/msg_queue.h"
#include "base/vos/time.h"
#include "host/activity/activity_counters.h"
#include "host/stubs/sim_stubs.h"
#include "services/settings/system_settings.h"

namespace zv::services {

namespace {

// Given both when a handle is created and when it is checked, so the two uses must agree.
constexpr uint8_t goals_handle_type = 21;
constexpr uint32_t goals_module = 34;
// Recomputing all goals visits them in this order.
constexpr uint32_t recompute_order[kzv_goal_count] = {0, 2, 3, 1, 4};

// The handles point at entries of m_clients, which belong to the Goals object, so there is nothing
// to free.
ZvStatus no_destructor(void*) { return kzv_ok; }

}  // namespace

bool HostActivity::available() {
  return Zvsys_Goals_CanRefreshA() != 0 && Zvsys_Goals_CanRefreshB() != 0;
}

uint32_t HostActivity::value(uint32_t goal_index) {
  switch (goal_index) {
    case kzv_goal_steps:
      return Zv_ActivityCounters_GetSteps(1);
    case kzv_goal_calories:
      return Zv_ActivityCounters_GetGoalCalories(1);
    case kzv_goal_distance:
      return Zv_ActivityCounters_GetDistance(1);
    case kzv_goal_elevation_gain:
      return Zv_ActivityCounters_GetElevationGain(1);
    case kzv_goal_active_minutes:
      return Zv_ActivityCounters_GetActiveMinutes(1);
    default:
      return 0;
  }
}

// The table is built on the first call only, so init can follow close and just reopen the store.
// It must be called without m_lock, because set_goals and save_to_flash take it.
void Goals::init() {
  if (!m_table_ready) {
    ZV_VERIFY(Zv_Handle_Init(&m_table, m_slots.data(), client_count, 1, client_count, false,
                             "Goals") == kzv_ok);
    m_table_ready = true;
  }
  // Channels keep the address of their tag as user data, so the tags live in the object and not on
  // the stack.
  for (uint32_t slot = 0; slot < client_count; ++slot) m_release_tags[slot] = {this, slot};
  ZV_VERIFY(Zv_Kv_Open(kzv_kv_store_system, &m_store) == kzv_ok);
  ZvGoalItem items[kzv_goal_count] = {};
  uint16_t length = 0;
  const ZvStatus read = Zv_Kv_Read(m_store, stored_key, sizeof items, &length, items);
  if (read == kzv_ok && length == sizeof items) {
    // 31 is binary 11111, one bit for each of the five goals.
    set_goals(items, 31);
    return;
  }
  ZV_VERIFY(length != sizeof items || read == kzv_kv_key_not_found ||
            read == kzv_kv_more_data_than_allocated);
  uint32_t units = 0;
  static_cast<void>(m_settings.get(2, &units, sizeof units));
  // Distances are in millimetres: 5,000,000 is 5 km. Any other unit value gives a target of 0. The
  // defaults below all carry state 0, so no goal is active until one is set.
  const uint32_t distance = units == 0 ? 8'045'000u : units == 1 ? 5'000'000u : 0u;
  const ZvGoalItem defaults[kzv_goal_count] = {
      {10'000, 0}, {20'000, 0}, {distance, 0}, {100, 0}, {60, 0}};
  set_goals(defaults, 31);
  static_cast<void>(save_to_flash());
}

// Zeroing the handle makes a second close do nothing.
void Goals::close() {
  if (m_store != 0) static_cast<void>(Zv_Kv_Close(m_store));
  m_store = 0;
}

// Off goals still get a percentage but are never reported as met. A goal already met is left
// alone, with its percentage, until set_goals or set_primary_goal gives it a new state.
bool Goals::update_goal(uint32_t index) {
  ZvGoal& goal = m_goals[index];
  if (goal.state != kzv_goal_off && goal.state != kzv_goal_active) return false;
  // 64 bits: distances above about 43 km times 100 overflow 32.
  const uint64_t value = m_activity.value(index);
  // Rounds down, so 9,999 of 10,000 steps gives 99, and 100 appears only once the target is
  // reached. A target of 0 never gets here, which also rules out a division by zero.
  if (value < goal.target) {
    goal.percent = static_cast<uint8_t>(value * 100u / goal.target);
    return false;
  }
  goal.percent = 100;
  if (goal.state != kzv_goal_active) return false;
  goal.state = kzv_goal_just_met;
  return true;
}

void Goals::recompute_all() {
  // Without readable counters the goals keep their last percentage and state.
  if (!m_activity.available()) return;
  for (uint32_t index : recompute_order) static_cast<void>(update_goal(index));
}

// Each client gets only the met goals it asked for: a mask of 5 (steps and distance) with met
// goals 4 and 8 yields 4. Slots without a match stay zero, which send_met skips.
Goals::Channels Goals::recipients(uint32_t met) {
  Channels out{};
  for (uint32_t slot = 0; slot < client_count; ++slot) {
    const ZvGoalClient& client = m_clients[slot];
    if (client.channel > 0 && client.handle > 0 && (client.mask & met) != 0) {
      out[slot] = {client.channel, client.mask & met};
    }
  }
  return out;
}

void Goals::send_met(const Channels& recipients) {
  for (const auto& [channel, mask] : recipients) {
    if (channel <= 0) continue;
    static_cast<void>(Zv_Vos_MsgChannelSend(channel, kzv_msg_goals, 0, Zv_Vos_TimeGetMs(), &mask,
                                            sizeof mask));
  }
}

// Entries of items are picked by goal index, not packed: mask 4 reads items[2].
void Goals::set_goals(const ZvGoalItem* items, uint32_t mask) {
  zv::vos::LockGuard guard(m_lock);
  for (uint32_t index = 0; index < kzv_goal_count; ++index) {
    if ((mask & (1u << index)) == 0) continue;
    m_goals[index].target = items[index].target;
    m_goals[index].state = items[index].enabled;
  }
  recompute_all();
  // Goals already past their new target become reported without a message. With 12,000 steps and a
  // target of 10,000 the state goes 1, 2, 3 and clients hear nothing.
  for (ZvGoal& goal : m_goals) {
    if (goal.state == kzv_goal_just_met) goal.state = kzv_goal_met_reported;
  }
}

// Copies the goals under the lock and does the store access after releasing it. Met states are
// saved as 1, so a goal loads as active again and is judged afresh against the counters.
ZvStatus Goals::save_to_flash() {
  ZvGoalItem items[kzv_goal_count] = {};
  {
    zv::vos::LockGuard guard(m_lock);
    for (uint32_t index = 0; index < kzv_goal_count; ++index) {
      const uint32_t state = m_goals[index].state;
      items[index] = {m_goals[index].target,
                      state == kzv_goal_just_met || state == kzv_goal_met_reported ? 1u : state};
    }
  }
  ZvGoalItem stored[kzv_goal_count] = {};
  uint16_t length = 0;
  const ZvStatus read = Zv_Kv_Read(m_store, stored_key, sizeof stored, &length, stored);
  // An identical stored copy saves a write. The byte comparison is valid because ZvGoalItem is two
  // 32-bit words with no padding.
  if (read == kzv_ok && length == sizeof stored && std::memcmp(stored, items, sizeof items) == 0) {
    return kzv_ok;
  }
  const ZvStatus written = Zv_Kv_Write(m_store, stored_key, sizeof items, items);
  if (written != kzv_ok) {
    ASSERT_Log(goals_module, 0, "zvsys_goals", __LINE__, "Zvsys_Goals_SaveToFlash",
               "res == kzv_ok");
  }
  return written;
}

uint32_t Goals::state(uint32_t index) {
  if (index >= kzv_goal_count) return 0;
  zv::vos::LockGuard guard(m_lock);
  return m_goals[index].state;
}

uint32_t Goals::target(uint32_t index) {
  if (index >= kzv_goal_count) return 0;
  zv::vos::LockGuard guard(m_lock);
  return m_goals[index].target;
}

uint8_t Goals::percent(uint32_t index) {
  if (index >= kzv_goal_count) return 0;
  zv::vos::LockGuard guard(m_lock);
  return m_goals[index].percent;
}

// The lowest index that is not off wins, met goals included. With all goals off the answer is 0,
// the same as for steps.
uint32_t Goals::primary_goal() {
  zv::vos::LockGuard guard(m_lock);
  for (uint32_t index = 0; index < kzv_goal_count; ++index) {
    if (m_goals[index].state != kzv_goal_off) return index;
  }
  return 0;
}

// Leaves targets and percentages as they are. Choosing a goal that was already met makes it active
// again, so the next update can report it once more.
ZvStatus Goals::set_primary_goal(uint32_t index) {
  if (index >= kzv_goal_count) return kzv_invalid_param;
  zv::vos::LockGuard guard(m_lock);
  for (ZvGoal& goal : m_goals) goal.state = kzv_goal_off;
  m_goals[index].state = kzv_goal_active;
  return kzv_ok;
}

// The lock is held from the search for a slot until it is filled, so two callers cannot take the
// same one.
int32_t Goals::register_client(int32_t queue, uint32_t mask) {
  if (mask == 0 || mask >= 32 || !Zv_Vos_MsgQueueIsValid(queue)) return -1;
  // Before init there is no handle table and no release tag for a channel to report to.
  if (!m_table_ready) return 0;
  const ZvProcessId caller = Zv_Vos_ProcessGetCurrentId();
  zv::vos::LockGuard guard(m_lock);
  uint32_t slot = 0;
  while (slot < client_count && m_clients[slot].channel != 0) ++slot;
  if (slot == client_count) return 0;
  const int32_t channel =
      Zv_Vos_MsgChannelOpen(queue, kzv_msg_goals, client_released, &m_release_tags[slot]);
  if (channel <= 0) return 0;
  const ZvHandle handle = Zv_Handle_Create(&m_table, &m_clients[slot], caller, goals_handle_type,
                                           false, no_destructor);
  if (handle <= 0) {
    ZV_VERIFY(Zv_Vos_MsgChannelClose(channel) == kzv_ok);
    return 0;
  }
  m_clients[slot] = {mask, channel, handle};
  return handle;
}

// The check ties the handle to the calling process, so one process cannot drop another's client.
ZvStatus Goals::unregister_client(ZvHandle handle) {
  int32_t channel = 0;
  {
    zv::vos::LockGuard guard(m_lock);
    if (Zv_Handle_Check(&m_table, handle, Zv_Vos_ProcessGetCurrentId(), goals_handle_type) !=
        kzv_ok) {
      return kzv_invalid_handle;
    }
    for (const ZvGoalClient& client : m_clients) {
      if (client.handle == handle) channel = client.channel;
    }
  }
  // Zero here means the slot was already cleared by a release. The close below runs outside the
  // lock because client_released takes it.
  if (channel <= 0) return kzv_invalid_handle;
  // The channel's release frees the slot and the handle.
  return Zv_Vos_MsgChannelClose(channel);
}

// Clears the slot under the lock, then deletes the handle it had read from it. A slot whose
// registration never finished holds handle 0 and has nothing to delete.
void Goals::client_released(void* user_data) {
  const ReleaseTag& tag = *static_cast<const ReleaseTag*>(user_data);
  Goals& goals = *tag.goals;
  ZvHandle handle = 0;
  {
    zv::vos::LockGuard guard(goals.m_lock);
    handle = goals.m_clients[tag.slot].handle;
    goals.m_clients[tag.slot] = {};
  }
  if (handle > 0) {
    // The owner is looked up in the table, so the deletion does not depend on which process the
    // release runs in.
    static_cast<void>(
        Zv_Handle_Delete(&goals.m_table, handle, Zv_Handle_GetOwner(&goals.m_table, handle)));
  }
}

ZvStatus Goals::activity_updated(uint32_t index) {
  if (index == kzv_goal_count) return kzv_ok;
  if (index > kzv_goal_count) return kzv_invalid_param;
  Channels to{};
  {
    zv::vos::LockGuard guard(m_lock);
    if (!update_goal(index)) return kzv_ok;
    // Marked before the lock is released, so a concurrent update cannot report the same goal
    // twice.
    m_goals[index].state = kzv_goal_met_reported;
    to = recipients(1u << index);
  }
  send_met(to);
  return kzv_ok;
}

// Goals met in the same pass are gathered into one mask, so a client gets a single message: steps
// and calories together give 3.
void Goals::refresh() {
  Channels to{};
  {
    zv::vos::LockGuard guard(m_lock);
    recompute_all();
    uint32_t met = 0;
    for (uint32_t index = 0; index < kzv_goal_count; ++index) {
      if (m_goals[index].state == kzv_goal_just_met) {
        m_goals[index].state = kzv_goal_met_reported;
        met |= 1u << index;
      }
    }
    if (met == 0) return;
    to = recipients(met);
  }
  send_met(to);
}

}  // namespace zv::services
