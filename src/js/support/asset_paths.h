#pragma once
// Paths an app names in its manifest or passes to `require`: normalised, and only ever inside
// the app's own assets ("/mnt/assets/"), with links resolved on the host so that a link the
// bundle brought cannot lead out. The shared system assets are never a fallback for them.

#include <optional>
#include <string>
#include <string_view>

namespace zv::js {

inline constexpr std::string_view assets_root = "/mnt/assets/";

// `path` taken relative to `base` (a folder below the assets, "" for the assets themselves)
// unless it starts with "/mnt/assets/"; "." and ".." folded, repeated '/' merged. The path
// relative to the assets ("app/index.js"), or nothing when it is empty, absolute elsewhere or
// climbs above the assets.
std::optional<std::string> normalise_asset_path(std::string_view base, std::string_view path);

// Whether the device path "/mnt/assets/" + `relative` of the calling app stays in the app's
// own assets folder once the host's links are resolved (the file need not exist; its nearest
// existing folder is what counts).
bool asset_path_is_confined(const std::string& relative);

}  // namespace zv::js
