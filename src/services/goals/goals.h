#pragma once
// The five daily activity goals (steps, calories, distance, elevation gain, active minutes):
// a target and a state each, the progress in percent from the activity counters, and the
// goal-met message (kzv_msg_goals, payload the mask of goals just met) to the clients whose
// mask holds them. Library code on its callers' threads under the goals lock; the activity
// counters call it when a counter changes. Only start-up stores goals (key 257 of store 112).
//
// Locking: m_lock guards the goals and the client slots. Goal-met messages are sent after it
// is released, through the channels copied out under it.

#include <array>
#include <cstdint>
#include <utility>

#include "base/status.h"
#include "base/vos/handle_table.h"
#include "base/vos/lock.h"

enum ZvGoalIndex : uint32_t {
  kzv_goal_steps = 0,
  kzv_goal_calories = 1,
  kzv_goal_distance = 2,
  kzv_goal_elevation_gain = 3,
  kzv_goal_active_minutes = 4,
};

inline constexpr uint32_t kzv_goal_count = 5;

enum ZvGoalState : uint32_t {
  kzv_goal_off = 0,
  kzv_goal_active = 1,
  kzv_goal_just_met = 2,
  kzv_goal_met_reported = 3,
};

struct ZvGoal {
  uint32_t state;
  uint32_t target;
  uint8_t percent;
};

// The stored form of one goal: its target and its state (met states stored as 1).
struct ZvGoalItem {
  uint32_t target;
  uint32_t enabled;
};
static_assert(sizeof(ZvGoalItem) == 8);

struct ZvGoalClient {
  uint32_t mask;
  int32_t channel;
  ZvHandle handle;
};

void Zvsys_Goals_Init();
void Zvsys_Goals_SetGoals(const ZvGoalItem* items, uint32_t mask);
ZvStatus Zvsys_Goals_SaveToFlash();
// 0 for an index above 4.
uint32_t Zvsys_Goals_GetState(uint32_t index);
uint32_t Zvsys_Goals_GetTarget(uint32_t index);
uint32_t Zvsys_Goals_GetPrimaryGoal();
// 1 for an index above 4.
ZvStatus Zvsys_Goals_SetPrimaryGoal(uint32_t index);
// The client's handle; -1 for a mask of 0 or 32 and above or an invalid queue; 0 when all 8
// slots are used or the channel or handle cannot be made.
int32_t Zvsys_Goals_Register(int32_t queue, uint32_t mask);
// 7 for a handle that is not the caller's client.
ZvStatus Zvsys_Goals_Unregister(ZvHandle handle);
// Index 0..4 re-reads that counter; 5 does nothing; 1 for any other index.
ZvStatus Zvsys_Goals_ActivityUpdated(uint32_t index);
void Zvsys_Goals_Refresh();

namespace zv::services {

// Today's adjusted activity counters as the goals read them.
class ActivitySource {
 public:
  virtual ~ActivitySource() = default;
  virtual bool available() = 0;
  virtual uint32_t value(uint32_t goal_index) = 0;
};

// The simulated activity counters of the host.
class HostActivity final : public ActivitySource {
 public:
  bool available() override;
  uint32_t value(uint32_t goal_index) override;
};

class SystemSettings;

class Goals {
 public:
  // The installed services context's, for the C entry points.
  static Goals& the();

  static constexpr uint32_t client_count = 8;
  static constexpr uint16_t stored_key = 257;

  Goals(ActivitySource& activity, SystemSettings& settings)
      : m_activity(activity), m_settings(settings) {}
  Goals(const Goals&) = delete;
  Goals& operator=(const Goals&) = delete;

  // Creates the handle table "Goals", opens store 112 and loads the stored goals, or stores
  // the defaults; failures are fatal.
  void init();
  void close();

  void set_goals(const ZvGoalItem* items, uint32_t mask);
  ZvStatus save_to_flash();
  uint32_t state(uint32_t index);
  uint32_t target(uint32_t index);
  uint8_t percent(uint32_t index);
  uint32_t primary_goal();
  ZvStatus set_primary_goal(uint32_t index);
  int32_t register_client(int32_t queue, uint32_t mask);
  ZvStatus unregister_client(ZvHandle handle);
  ZvStatus activity_updated(uint32_t index);
  void refresh();

 private:
  using Channels = std::array<std::pair<int32_t, uint32_t>, client_count>;
  // The user data of a client's channel: which slot of which goals its release frees.
  struct ReleaseTag {
    Goals* goals;
    uint32_t slot;
  };

  // Progress of one goal from its counter; true when it has just been met.
  bool update_goal(uint32_t index) REQUIRES(m_lock);
  void recompute_all() REQUIRES(m_lock);
  // The channels and masks of the clients that hear about `met` goals.
  Channels recipients(uint32_t met) REQUIRES(m_lock);
  static void send_met(const Channels& recipients);
  static void client_released(void* user_data);

  ActivitySource& m_activity;
  SystemSettings& m_settings;
  zv::vos::Lock m_lock;
  std::array<ZvGoal, kzv_goal_count> m_goals GUARDED_BY(m_lock){};
  std::array<ZvGoalClient, client_count> m_clients GUARDED_BY(m_lock){};
  ZvHandleTable m_table{};
  std::array<ZvHandleSlot, client_count> m_slots{};
  std::array<ReleaseTag, client_count> m_release_tags{};
  bool m_table_ready = false;
  ZvHandle m_store = 0;
};

}  // namespace zv::services
