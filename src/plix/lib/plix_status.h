#pragma once
// The widget library's status codes: errno-like ints, 0 success. Functions that return a
// pointer return null on failure; every failure is also reported once through glue_error.

inline constexpr int kplix_ok = 0;
inline constexpr int kplix_not_found = 2;
inline constexpr int kplix_bad_index = 6;
inline constexpr int kplix_does_not_fit = 7;
inline constexpr int kplix_bad_state = 9;
inline constexpr int kplix_queue_full = 11;
inline constexpr int kplix_no_memory = 12;
inline constexpr int kplix_outside_loop = 13;
inline constexpr int kplix_bad_address = 14;
inline constexpr int kplix_busy = 16;
inline constexpr int kplix_already_registered = 17;
inline constexpr int kplix_invalid = 22;
