#pragma once
// The library's few direct operating-system needs: a millisecond clock, mutexes with a
// non-blocking try, worker threads, sleeping, a stack-depth meter, profiling tables and the
// checksum primitive of the schema fingerprint. Built on the virtual-OS layer.
//
// The stack meter is per thread (each thread measures its own stack). The profiling tables
// are process-wide and meant for the one thread being profiled; their entries are atomics so
// that a stray second writer cannot corrupt them.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/vos/lock.h"
#include "base/vos/sync.h"

// A mutex record: one owned handle.
struct PlixMutex {
  std::unique_ptr<zv::vos::Lock> handle;
};

enum PlixMutexMode : int {
  kplix_mutex_wait = 1,
  kplix_mutex_try = 2,
};

inline constexpr uint32_t kplix_profile_entries = 4096;  // indexed by a 12-bit code

// Milliseconds since an arbitrary start (monotonic).
int64_t platform_clock_ms();
// Clears the profiling tables and the calling thread's stack meter; the clock.
int64_t profile_reset();
// The peak stack depth, a header, and one line per code with a count and a time.
void profile_dump();
// Adds to the profiling tables for a 12-bit code (higher bits are dropped).
void profile_add(uint32_t code, uint16_t count, uint16_t time);
// The peak stack depth in bytes of the calling thread since its meter was (re)set; the first
// call of a thread, or a call with reset, sets it and returns 0.
int stack_meter(int reset);
// Bytes of the calling thread's stack still free below the current position; -1 when the
// thread's stack bounds cannot be read.
int64_t stack_room();

// 0, or the error (reported) when no handle could be made.
int mutex_create(PlixMutex* record);
// Mode 1 waits; mode 2 returns 16 at once when another thread holds it; other modes 22.
int mutex_lock(PlixMutex* record, int mode);
int mutex_unlock(PlixMutex* record);
// Closes the record's handle: 0, or 22 (reported) when it has none.
int handle_close(PlixMutex* record);
// Starts a thread of the calling process running entry(parameter): 0, or the error
// (reported).
int thread_create(void (*entry)(void*), void* parameter);

// A thread that its starter waits for: plain data that the starter owns from thread_start
// until thread_join has returned.
struct PlixThread {
  ZvVosSemaphore ended;  // put once the entry has returned
  void (*entry)(void*);
  void* parameter;
  int started;
};
// Starts entry(parameter) on a thread named `name` (11 characters kept): 0, 22 for a null or
// running record, or the error (reported).
int thread_start(PlixThread* thread, const char* name, void (*entry)(void*), void* parameter);
// Waits until the thread's entry has returned; the record may then be started again or
// dropped. 0, or 22 (reported) for a record that is not started.
int thread_join(PlixThread* thread);
// Sleeps ms milliseconds, at least 1.
void sleep_ms(int ms);
// vprint_to_buffer with variable arguments.
int print_to_buffer(char* buffer, size_t size, const char* format, ...);

void checksum_init(uint32_t* sum, uint32_t value);
void checksum_add(uint32_t* sum, uint32_t value);
uint32_t checksum_get(const uint32_t* sum);
