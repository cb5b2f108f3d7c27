#pragma once
// Small services of the base that the simulator answers itself: the paths of the predefined
// notification images, and the permission migration step (no migrations exist here).

#include <cstddef>
#include <cstdint>

#include "base/status.h"

inline constexpr uint32_t kzv_predefined_image_first = 128;
inline constexpr uint32_t kzv_predefined_image_last = 178;

// Writes "./Resources/shared/notification_app_icons/icon_%04u.png" with the id.
// Statuses: 0; 14 for an id outside 128..178; 22 when the path does not fit (the buffer is
// then left empty). A null buffer or a size of 0 is a fatal assertion.
ZvStatus Zv_Switchboard_GetPredefinedImagePath(uint32_t image_id, char* buffer, size_t size);

// Moves a stored permission set to the target version through the given steps. This system
// has no migration steps, so the set is left as it is. Statuses: 0.
ZvStatus Zvsys_Permission_Migrate(const void* steps, uint32_t target_version, void* state);
