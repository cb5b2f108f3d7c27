#pragma once
// The system's one status space. Functions that return a handle return int32_t: a positive
// handle, or the negated status on failure.

#include <cstdint>

enum [[nodiscard]] ZvStatus : int32_t {
  kzv_ok = 0,
  kzv_invalid_param = 1,
  kzv_no_mem = 2,
  kzv_error = 3,
  kzv_not_found = 4,
  kzv_end_of_list = 5,
  kzv_access_denied = 6,
  kzv_invalid_handle = 7,
  kzv_no_app = 8,
  kzv_pending = 11,
  kzv_not_needed = 13,
  kzv_index_out_of_range = 14,
  kzv_wrong_state = 15,
  kzv_corrupt = 16,
  kzv_busy = 17,
  kzv_not_permitted = 18,
  kzv_buffer_too_small = 22,
  kzv_queue_full = 256,
  kzv_queue_empty = 257,
  kzv_timeout = 259,
  kzv_no_instance = 261,
  kzv_kv_key_not_found = 768,
  kzv_kv_invalid_length = 769,
  kzv_kv_more_data_than_allocated = 770,
};

// The negated status that a handle-returning function gives on failure.
constexpr int32_t zv_negated(ZvStatus status) { return -static_cast<int32_t>(status); }
