/*
 * Puts clocks, locks, threads, stack measurement, profiling counters and a rolling checksum over
 * the virtual-OS layer and POSIX calls. Stack figures live in thread-local state, so a reset or a
 * reading concerns the calling thread alone, while the profiling tables are shared by the process.
 * A joinable thread runs through run_joinable, whose semaphore put is what thread_join waits for.
 * Argument and creation failures mostly pass through glue_error, which hands the code back as the
 * return value.
 */
#include "plix/lib/platform.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <ctime>
#include <new>
#include <pthread.h>

#include "base/sys/assert.h"
#include "base/vos/thread.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/lib/print_engine.h"

namespace {

struct StackMeter {
  uintptr_t base = 0;
  uintptr_t lowest = 0;
  bool set = false;
};

// Stack addresses rather than sizes; set tells a fresh meter from one that has a base.
thread_local StackMeter t_meter;
// The lowest usable address of the thread's stack (0: not read yet, 1: unreadable).
thread_local uintptr_t t_stack_floor = 0;

// Both tables share one index, the code's low 12 bits. Relaxed order is enough because no other
// data is published through these counters.
std::array<std::atomic<uint16_t>, kplix_profile_entries> s_profile_counts{};
std::array<std::atomic<uint16_t>, kplix_profile_entries> s_profile_times{};

// The joinable thread's body: once the entry has returned, only the semaphore is touched (the
// joiner may free the record as soon as it is put).
void run_joinable(void* record) {
  auto* thread = static_cast<PlixThread*>(record);
  thread->entry(thread->parameter);
  static_cast<void>(Zv_Vos_SemaphorePut(&thread->ended));
}

uintptr_t stack_position() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

}  // namespace

// Seconds are widened before the multiplication: 2 s and 345678901 ns give 2345.
int64_t platform_clock_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t profile_reset() {
  for (auto& entry : s_profile_counts) entry.store(0, std::memory_order_relaxed);
  for (auto& entry : s_profile_times) entry.store(0, std::memory_order_relaxed);
  static_cast<void>(stack_meter(1));
  return platform_clock_ms();
}

// Codes that agree in their low 12 bits share an entry: 0x1005 adds to entry 5. The 16-bit totals
// wrap past 65535.
void profile_add(uint32_t code, uint16_t count, uint16_t time) {
  const uint32_t index = code % kplix_profile_entries;
  s_profile_counts[index].fetch_add(count, std::memory_order_relaxed);
  s_profile_times[index].fetch_add(time, std::memory_order_relaxed);
}

void profile_dump() {
  // Reads the calling thread's meter, so the peak is meaningful only on the thread that called
  // profile_reset.
  log_line("PLIX: Peak stack size: %d", stack_meter(0));
  log_line("PLIX: OFFSET, COUNT,  TIME");
  for (uint32_t i = 0; i < kplix_profile_entries; ++i) {
    const unsigned count = s_profile_counts[i].load(std::memory_order_relaxed);
    const unsigned time = s_profile_times[i].load(std::memory_order_relaxed);
    if (count != 0 && time != 0) log_line("PLIX:   ?%03X,%6u,%6u", i, count, time);
  }
}

// The stack grows downward: the depth is how far below the first position the lowest one lies.
[[gnu::noinline]] int stack_meter(int reset) {
  // Not being inlined keeps this position at or below the caller's frame. The meter sees only the
  // moments at which it is called; deeper calls in between go unnoticed.
  const uintptr_t here = stack_position();
  if (reset != 0 || !t_meter.set) {
    t_meter = {here, here, true};
    return 0;
  }
  if (here < t_meter.lowest) t_meter.lowest = here;
  return t_meter.base > t_meter.lowest ? static_cast<int>(t_meter.base - t_meter.lowest) : 0;
}

// Reads the thread's own bounds once; a query, no thread is made or changed here.
[[gnu::noinline]] int64_t stack_room() {
  if (t_stack_floor == 0) {
    // Marked unreadable before the query, so a failure is remembered and later calls return -1
    // without asking again.
    t_stack_floor = 1;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      void* low = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attributes, &low, &size) == 0 && low != nullptr) {
        t_stack_floor = reinterpret_cast<uintptr_t>(low);
      }
      pthread_attr_destroy(&attributes);
    }
  }
  const uintptr_t here = stack_position();
  // The marker 1 must be told apart from a real floor here: unreadable gives -1, a position at or
  // below the floor gives 0.
  if (t_stack_floor == 1 || here <= t_stack_floor) return t_stack_floor == 1 ? -1 : 0;
  return static_cast<int64_t>(here - t_stack_floor);
}

// An earlier lock in the record is destroyed by the reset, so nobody may hold it. When allocation
// fails the handle is left null and later calls on the record report 22.
int mutex_create(PlixMutex* record) {
  if (record == nullptr) return glue_error(kplix_invalid);
  record->handle.reset(new (std::nothrow) zv::vos::Lock());
  if (record->handle == nullptr) return glue_error(kplix_no_memory);
  return 0;
}

// Thin wrappers over the lock: the analysis cannot follow a hold across calls.
int mutex_lock(PlixMutex* record, int mode) NO_THREAD_SAFETY_ANALYSIS {
  if (record == nullptr || record->handle == nullptr) return glue_error(kplix_invalid);
  switch (mode) {
    case kplix_mutex_wait:
      record->handle->lock();
      return 0;
    case kplix_mutex_try:
      // A busy lock is an ordinary outcome and is returned without a report, as is an unknown mode
      // below.
      return record->handle->try_lock() ? 0 : kplix_busy;
    default:
      return kplix_invalid;
  }
}

int mutex_unlock(PlixMutex* record) NO_THREAD_SAFETY_ANALYSIS {
  if (record == nullptr || record->handle == nullptr) return glue_error(kplix_invalid);
  record->handle->unlock();
  return 0;
}

// Destroys the lock, so no thread may hold it or wait on it. The record can be given a new one
// with mutex_create.
int handle_close(PlixMutex* record) {
  if (record == nullptr || record->handle == nullptr) return glue_error(kplix_invalid);
  record->handle.reset();
  return 0;
}

// Nothing is kept to wait on: the caller cannot join this thread, and parameter must stay valid
// for as long as entry uses it.
int thread_create(void (*entry)(void*), void* parameter) {
  ZvVosThreadDef def{};
  def.name = "PlixWorker";
  def.entry = entry;
  def.process_id = static_cast<uint8_t>(Zv_Vos_ProcessGetCurrentId());
  def.flag = 1;
  const ZvStatus status = Zv_Vos_ThreadCreate(&def, parameter, nullptr);
  if (status != kzv_ok) return glue_error(status);
  return 0;
}

int thread_start(PlixThread* thread, const char* name, void (*entry)(void*), void* parameter) {
  if (thread == nullptr || entry == nullptr || thread->started != 0) return glue_error(kplix_invalid);
  // Starts at 0, so a join blocks until run_joinable puts it.
  if (Zv_Vos_SemaphoreCreate(&thread->ended, name, 0) != kzv_ok) return glue_error(kplix_no_memory);
  // The record must be complete before the thread is created, since the new thread may read entry
  // and parameter at once.
  thread->entry = entry;
  thread->parameter = parameter;
  thread->started = 1;
  ZvVosThreadDef def{};
  def.name = name;
  def.entry = run_joinable;
  def.process_id = static_cast<uint8_t>(Zv_Vos_ProcessGetCurrentId());
  def.flag = 1;
  const ZvStatus status = Zv_Vos_ThreadCreate(&def, thread, nullptr);
  if (status != kzv_ok) {
    // No thread will put the semaphore, so the record goes back to not started and can be used for
    // another try.
    thread->started = 0;
    static_cast<void>(Zv_Vos_SemaphoreDelete(&thread->ended));
    return glue_error(status);
  }
  return 0;
}

int thread_join(PlixThread* thread) {
  if (thread == nullptr || thread->started == 0) return glue_error(kplix_invalid);
  // The wait comes before the delete, because the running thread still needs the semaphore;
  // started is cleared last, which lets thread_start accept the record again.
  static_cast<void>(Zv_Vos_SemaphoreGet(&thread->ended, kzv_wait_forever));
  static_cast<void>(Zv_Vos_SemaphoreDelete(&thread->ended));
  thread->started = 0;
  return 0;
}

// Values below 1 are raised before the cast, as a negative one would become a huge unsigned wait.
void sleep_ms(int ms) { static_cast<void>(Zv_Vos_ThreadSleep(ms < 1 ? 1u : static_cast<uint32_t>(ms))); }

int print_to_buffer(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = vprint_to_buffer(buffer, size, format, args);
  va_end(args);
  return length;
}

void checksum_init(uint32_t* sum, uint32_t value) { *sum = value; }

// Arithmetic is modulo 2^32 and the order of values matters: from 1, adding 2 gives 133, then
// adding 3 gives 17426.
void checksum_add(uint32_t* sum, uint32_t value) { *sum = *sum * 131u + value; }

uint32_t checksum_get(const uint32_t* sum) { return *sum; }
