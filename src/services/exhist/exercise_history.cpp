/*
 * Loads past exercises from a CBOR file into a fixed ring in memory and adds new ones to it. init
 * reads the file and has read_exercise_history parse it, which checks each exercise member by
 * member against a table and keeps only complete, plausible ones. The ring's current index marks
 * the newest record, and add continues from there. Once init has created the lock "ExHist", it
 * guards the ring, so init must come before add and ring.
 */
#include "services/exhist/exercise_history.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "base/codec/smo.h"
#include "base/fs/filesystem_util.h"
#include "base/fs/vfs.h"
#include "base/sys/assert.h"

namespace zv::services {

namespace {

constexpr char source_file[] = "zvsys_exercise_history";

enum class Rule : uint8_t { Any, NonNegative, NotFuture, ZeroOrOne };

// Ties a key in the file to the bytes it fills in the summary. A key may have more than one row:
// "ps" fills a 2-byte field under a sign check and also the 4-byte ps_full unchecked.
struct Member {
  const char* key;
  uint8_t offset;
  uint8_t width;
  Rule rule;
};

// The file's members in the order they are read, and where each lands in the summary.
constexpr Member members[] = {
    {"t", offsetof(ZvExerciseSummary, t), 4, Rule::NotFuture},
    {"e", offsetof(ZvExerciseSummary, e), 4, Rule::NonNegative},
    {"x", offsetof(ZvExerciseSummary, x), 2, Rule::Any},
    {"ah", offsetof(ZvExerciseSummary, ah), 1, Rule::NonNegative},
    {"ph", offsetof(ZvExerciseSummary, ph), 1, Rule::NonNegative},
    {"d", offsetof(ZvExerciseSummary, d), 4, Rule::NonNegative},
    {"eg", offsetof(ZvExerciseSummary, eg), 2, Rule::NonNegative},
    {"cb", offsetof(ZvExerciseSummary, cb), 2, Rule::NonNegative},
    {"s", offsetof(ZvExerciseSummary, s), 2, Rule::NonNegative},
    {"u", offsetof(ZvExerciseSummary, u), 4, Rule::ZeroOrOne},
    {"pm", offsetof(ZvExerciseSummary, pm), 2, Rule::NonNegative},
    {"ps", offsetof(ZvExerciseSummary, ps), 2, Rule::NonNegative},
    {"ps", offsetof(ZvExerciseSummary, ps_full), 4, Rule::Any},
    {"as", offsetof(ZvExerciseSummary, as), 4, Rule::Any},
};

bool passes(Rule rule, int64_t value, uint32_t now_s) {
  switch (rule) {
    case Rule::Any:
      return true;
    case Rule::NonNegative:
      return value >= 0;
    // A value of 4294967301 is kept as 5 and compared as 5, while -1 becomes 4294967295 and fails
    // against an ordinary clock.
    case Rule::NotFuture:
      // The summary keeps the low 32 bits; the comparison is on what is kept.
      return static_cast<uint32_t>(value) <= now_s;
    case Rule::ZeroOrOne:
      return value == 0 || value == 1;
  }
  return false;
}

// One exercise map into `summary`; false when a member is missing or breaks its rule.
bool read_exercise(const ZvSmoNode* exercise, uint32_t now_s, ZvExerciseSummary& summary) {
  summary = ZvExerciseSummary{};
  auto* bytes = reinterpret_cast<uint8_t*>(&summary);
  for (const Member& member : members) {
    const ZvSmoNode* node = Zv_Smo_FindChild(exercise, member.key);
    if (node == nullptr) return false;
    const int64_t value = Zv_Smo_GetInteger(node);
    // Members before the failing one have already been written, so the caller must discard the
    // summary on false.
    if (!passes(member.rule, value, now_s)) return false;
    // The low part of the 64-bit value, as the field is wide (little-endian host).
    std::memcpy(bytes + member.offset, &value, member.width);
  }
  return true;
}

// Lets a unique_ptr free the parsed tree on whichever path the reader returns.
struct TreeOwner {
  void operator()(ZvSmoNode* root) const { static_cast<void>(Zv_Smo_Free(root)); }
};

}  // namespace

// Builds a ring from the file's bytes. No data, a failed parse, or a "v" that is missing or not
// the integer 1 gives an empty ring, not an error.
ExerciseRing read_exercise_history(const uint8_t* data, uint32_t length, uint32_t now_s) {
  ExerciseRing ring;
  if (data == nullptr || length == 0) return ring;
  ZvSmoNode* parsed = nullptr;
  if (Zv_Smo_Parse(nullptr, nullptr, ZV_SMO_FORMAT_CBOR, data, length, &parsed) !=
      ZV_SMO_SUCCESS) {
    return ring;
  }
  const std::unique_ptr<ZvSmoNode, TreeOwner> root(parsed);
  const ZvSmoNode* version = Zv_Smo_FindChild(root.get(), "v");
  if (version == nullptr || Zv_Smo_GetKind(version) != ZV_SMO_TYPE_INTEGER ||
      Zv_Smo_GetInteger(version) != 1) {
    return ring;
  }
  const ZvSmoNode* history = Zv_Smo_FindChild(root.get(), "h");
  uint32_t loaded = 0;
  for (const ZvSmoNode* exercise = history == nullptr ? nullptr : Zv_Smo_GetFirstChild(history);
       exercise != nullptr && loaded < ExerciseRing::size; exercise = Zv_Smo_GetNext(exercise)) {
    // The slot index moves on only after a good exercise. If the first is rejected and the second
    // passes, the second lands in slot 0, so the valid records have no gaps.
    ExerciseRecord& record = ring.records[loaded];
    if (!read_exercise(exercise, now_s, record.summary)) {
      record.summary = ZvExerciseSummary{};
      continue;
    }
    record.valid = 1;
    ++loaded;
  }
  bool any = false;
  for (uint32_t i = 0; i < ExerciseRing::size; ++i) {
    const ExerciseRecord& record = ring.records[i];
    if (record.valid == 0) continue;
    // Picks the latest "t": times 50, 90 and 70 make slot 1 current, and equal times keep the
    // lower slot.
    if (!any || record.summary.t > ring.records[ring.current].summary.t) ring.current = i;
    any = true;
  }
  return ring;
}

ExerciseHistory::~ExerciseHistory() {
  // The mutex exists only if init got as far as creating it.
  if (m_initialised) static_cast<void>(Zv_Vos_MutexDelete(&m_lock));
}

// Reads and parses without the lock, which is taken only to put the finished ring in place. A file
// that cannot be opened or fully read leaves the history empty, whereas a failed mutex or size
// query is fatal.
void ExerciseHistory::init(const char* path) {
  if (Zv_Vos_MutexCreate(&m_lock, "ExHist") != kzv_ok) {
    ZV_Assert_Fatal(source_file, __LINE__, "Zvsys_ExerciseHistory_Init", "mutex",
                    reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  }
  m_initialised = true;
  ExerciseRing ring;
  if (FILE* file = zv_vfs_fopen(path, "rb")) {
    uint32_t size = 0;
    if (Zvutil_Filesystem_GetStreamSize(file, &size) != 0) {
      ZV_Assert_Fatal(source_file, __LINE__, "Zvsys_ExerciseHistory_Init", "size",
                      reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    }
    // An empty file still gets one byte of buffer; its read of 0 bytes counts as complete and the
    // parser returns an empty ring.
    const std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    const bool read = bytes != nullptr && std::fread(bytes.get(), 1, size, file) == size;
    std::fclose(file);
    const uint32_t now_s = static_cast<uint32_t>(m_clock.now_ms() / 1000);
    if (read) ring = read_exercise_history(bytes.get(), size, now_s);
  }
  vos::VosMutexGuard guard(m_lock);
  m_ring = ring;
}

ZvStatus ExerciseHistory::add(const ZvExerciseSummary* summary) {
  if (summary == nullptr) return kzv_invalid_param;
  vos::VosMutexGuard guard(m_lock);
  // The first record goes into the current slot while that is still empty; after that the index
  // advances and wraps from the last slot to 0, overwriting what is there.
  if (m_ring.records[m_ring.current].valid != 0) {
    m_ring.current = (m_ring.current + 1) % ExerciseRing::size;
  }
  m_ring.records[m_ring.current].valid = 1;
  m_ring.records[m_ring.current].summary = *summary;
  return kzv_ok;
}

// Returns a copy, so the caller can go through it without holding the lock.
ExerciseRing ExerciseHistory::ring() {
  vos::VosMutexGuard guard(m_lock);
  return m_ring;
}

}  // namespace zv::services
