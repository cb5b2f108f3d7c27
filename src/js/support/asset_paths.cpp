/*
 * Vets app-supplied paths in two stages: normalise_asset_path folds the text without touching the
 * file system, and asset_path_is_confined maps a relative path to the host and compares resolved
 * locations. The second appends its argument to assets_root unchanged, so it expects the relative
 * form that the first returns.
 */
#include "js/support/asset_paths.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "base/fs/vfs.h"

namespace zv::js {

std::optional<std::string> normalise_asset_path(std::string_view base, std::string_view path) {
  std::string_view rest = path;
  std::vector<std::string_view> parts;
  // A path with the full assets prefix ignores `base`; otherwise the base's parts are stacked
  // first, so that ".." can climb out of them. Base "app/page" with "../lib/a.js" stacks app,
  // page, drops page and gives "app/lib/a.js".
  if (rest.starts_with(assets_root)) {
    rest.remove_prefix(assets_root.size());
  } else if (rest.starts_with('/')) {
    return std::nullopt;  // another mount: not the app's own files
  } else {
    rest = path;
    std::string_view folder = base;
    while (!folder.empty()) {
      const size_t slash = folder.find('/');
      const std::string_view part = folder.substr(0, slash);
      if (!part.empty() && part != ".") parts.push_back(part);
      if (slash == std::string_view::npos) break;
      folder.remove_prefix(slash + 1);
    }
  }
  // Set only by a named part of `path` itself: base "app" with path "." would otherwise return the
  // folder "app".
  bool any = false;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      // Nothing is left to climb out of: base "app" with "../../x" drops app, then stops here.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
      any = true;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (!any || parts.empty()) return std::nullopt;
  std::string out;
  for (const std::string_view part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

namespace {

// The host's real path of `host_path`, or of its nearest existing folder.
std::optional<std::string> real_host_path(std::string host_path) {
  // realpath fails for a file that does not exist, so the last component is cut and the rest tried
  // again: "/h/assets/new/x.js", then "/h/assets/new", then "/h/assets". Gives nothing once only
  // the root would remain.
  for (;;) {
    char real[PATH_MAX];
    if (realpath(host_path.c_str(), real) != nullptr) return std::string(real);
    const size_t slash = host_path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    host_path.resize(slash);
  }
}

}  // namespace

bool asset_path_is_confined(const std::string& relative) {
  char root_host[kzv_vfs_path_size];
  char file_host[kzv_vfs_path_size];
  const std::string device = std::string(assets_root) + relative;
  if (zv_vfs_map(std::string(assets_root).c_str(), root_host, nullptr) != 0 ||
      zv_vfs_map(device.c_str(), file_host, nullptr) != 0) {
    return false;
  }
  // Both sides are resolved the same way, so a link above the assets folder changes both prefixes
  // alike.
  const auto root = real_host_path(root_host);
  const auto file = real_host_path(file_host);
  if (!root || !file) return false;
  // On a component boundary: "assets2/x" is not inside "assets".
  return *file == *root || (file->starts_with(*root) && (*file)[root->size()] == '/');
}

}  // namespace zv::js
