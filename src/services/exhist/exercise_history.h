#pragma once
// The exercise history: the summaries of the last three exercises in a ring in memory, read
// at start-up from the CBOR file "/system/service/exhist/exhist.cbor" (a map with "v", the
// integer 1, and "h", an array of at most three exercise maps); afterwards the exercise
// library adds each new summary. Nothing writes the file back. A library on its callers'
// threads; the mutex "ExHist" guards the ring and the current index.

#include <array>
#include <cstdint>

#include "base/status.h"
#include "base/vos/sync.h"
#include "host/support/device_support.h"

// One exercise as the exercise library keeps it. The first 40 bytes are the fields the
// history file carries (named by their file keys); the rest belong to the library and are
// zero after loading.
struct ZvExerciseSummary {
  uint32_t t;  // seconds since 1970
  uint32_t e;
  uint16_t x;
  uint8_t ah;
  uint8_t ph;
  uint32_t d;
  uint16_t eg;
  uint16_t cb;
  uint16_t s;
  uint8_t reserved0[2];
  uint32_t u;  // 0 or 1
  uint16_t pm;
  uint16_t ps;
  uint32_t ps_full;  // the file's "ps" again, whole
  uint32_t as;
  uint8_t library[64];
};
static_assert(sizeof(ZvExerciseSummary) == 104);

// Creates "ExHist" and loads the file; called once by start-up.
void Zvsys_ExerciseHistory_Init();
// 1 for a null summary, else 0.
ZvStatus Zvsys_ExerciseHistory_Add(const ZvExerciseSummary* summary);

namespace zv::services {

inline constexpr char exercise_history_path[] = "/system/service/exhist/exhist.cbor";

struct ExerciseRecord {
  uint8_t valid;
  ZvExerciseSummary summary;
};

struct ExerciseRing {
  static constexpr uint32_t size = 3;
  std::array<ExerciseRecord, size> records{};
  uint32_t current = 0;
};

// Reads a history file's bytes: at most three exercises that pass the load rules (a time
// after `now_s` or a value that breaks its rule skips the exercise), the latest current.
// Anything malformed gives an empty ring.
ExerciseRing read_exercise_history(const uint8_t* data, uint32_t length, uint32_t now_s);

class ExerciseHistory {
 public:
  // The installed services context's, for the C entry points.
  static ExerciseHistory& the();

  explicit ExerciseHistory(host::Clock& clock) : m_clock(clock) {}
  ~ExerciseHistory();
  ExerciseHistory(const ExerciseHistory&) = delete;
  ExerciseHistory& operator=(const ExerciseHistory&) = delete;

  // Creates the mutex (fatal on failure) and loads `path`; a missing, unreadable or
  // malformed file leaves the ring empty.
  void init(const char* path = exercise_history_path);
  ZvStatus add(const ZvExerciseSummary* summary);
  ExerciseRing ring();

 private:
  host::Clock& m_clock;
  ZvVosMutex m_lock{};
  bool m_initialised = false;
  ExerciseRing m_ring GUARDED_BY(m_lock){};
};

}  // namespace zv::services
