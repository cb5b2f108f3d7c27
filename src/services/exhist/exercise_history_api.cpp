// The exercise history's calls: thin shells over the services context's history.

#include "services/exhist/exercise_history.h"

void Zvsys_ExerciseHistory_Init() { zv::services::ExerciseHistory::the().init(); }

ZvStatus Zvsys_ExerciseHistory_Add(const ZvExerciseSummary* summary) {
  return zv::services::ExerciseHistory::the().add(summary);
}
