#pragma once
// Names of bundle entries become paths under the app's assets folder, so a name is accepted
// only in a form that cannot leave it: relative, no "..", no empty components, no drive
// prefix and no embedded NUL. Backslashes count as separators, as the installer turns them
// into slashes.

#include <cstddef>
#include <string_view>

namespace zv::appmgr {

// The longest entry name the installer's 260-byte path buffer can hold whole.
inline constexpr size_t max_entry_name_length = 259;

// A directory entry's name ends in one separator, which is not an empty component.
enum class EntryKind { File, Directory };

bool is_safe_entry_name(std::string_view name, EntryKind kind);

}  // namespace zv::appmgr
