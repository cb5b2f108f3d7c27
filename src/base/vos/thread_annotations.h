/*
 * Wraps Clang's capability attributes in macros, so that a Clang build with thread-safety warnings
 * on can check lock use at compile time; nothing here takes a lock.
 */
#pragma once
// Clang thread-safety attributes; empty under other compilers.

#if defined(__clang__)
#define ZV_TSA(x) __attribute__((x))
#else
#define ZV_TSA(x)
#endif

#define CAPABILITY(x) ZV_TSA(capability(x))
#define SCOPED_CAPABILITY ZV_TSA(scoped_lockable)
#define GUARDED_BY(x) ZV_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) ZV_TSA(pt_guarded_by(x))
#define ACQUIRE(...) ZV_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZV_TSA(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ZV_TSA(try_acquire_capability(__VA_ARGS__))
#define REQUIRES(...) ZV_TSA(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) ZV_TSA(requires_shared_capability(__VA_ARGS__))
// The caller must not already hold the lock, because the function takes it itself.
#define EXCLUDES(...) ZV_TSA(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS ZV_TSA(no_thread_safety_analysis)
