// The goals calls of the system: thin shells over the services context's goals.

#include "services/goals/goals.h"

namespace {

// Looks the object up on each call and keeps no pointer of its own.
zv::services::Goals& goals() { return zv::services::Goals::the(); }

}  // namespace

void Zvsys_Goals_Init() { goals().init(); }

// A null array is ignored. Otherwise items must reach up to the highest goal index set in the
// mask.
void Zvsys_Goals_SetGoals(const ZvGoalItem* items, uint32_t mask) {
  if (items != nullptr) goals().set_goals(items, mask);
}

ZvStatus Zvsys_Goals_SaveToFlash() { return goals().save_to_flash(); }
uint32_t Zvsys_Goals_GetState(uint32_t index) { return goals().state(index); }
uint32_t Zvsys_Goals_GetTarget(uint32_t index) { return goals().target(index); }
uint32_t Zvsys_Goals_GetPrimaryGoal() { return goals().primary_goal(); }
ZvStatus Zvsys_Goals_SetPrimaryGoal(uint32_t index) { return goals().set_primary_goal(index); }

// Returns 0 until Zvsys_Goals_Init has run.
int32_t Zvsys_Goals_Register(int32_t queue, uint32_t mask) {
  return goals().register_client(queue, mask);
}

ZvStatus Zvsys_Goals_Unregister(ZvHandle handle) { return goals().unregister_client(handle); }

// Goal-met messages are sent on the calling thread before this returns.
ZvStatus Zvsys_Goals_ActivityUpdated(uint32_t index) { return goals().activity_updated(index); }

void Zvsys_Goals_Refresh() { goals().refresh(); }
