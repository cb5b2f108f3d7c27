// The exercise history's calls: thin shells over the services context's history.

#include "services/startup/services_context.h"

void Zvsys_ExerciseHistory_Init() { zv::services::Context::the().exercise_history().init(); }

ZvStatus Zvsys_ExerciseHistory_Add(const ZvExerciseSummary* summary) {
  return zv::services::Context::the().exercise_history().add(summary);
}
