#pragma once
// The virtual file system's state: the two roots and the per-process directories.

#include <array>
#include <string>
#include <string_view>

#include "base/fs/vfs.h"
#include "base/installable.h"
#include "base/vos/lock.h"
#include "base/vos/thread.h"

namespace zv::fs {

// In place: backslashes become slashes, repeated slashes collapse, "." goes, ".." removes
// itself and the component before it (never above the start), a trailing slash goes.
void normalise_path(std::string& path);

// The first mount row whose prefix starts the absolute, normalised path, or null.
const ZvVfsMount* find_mount(std::string_view absolute_path);

class Vfs : public Installable<Vfs> {
 public:
  enum class RootSelector { Main, Overlay };

  struct ProcessDirs {
    char base_directory[kzv_vfs_path_size];
    char app_root[kzv_vfs_path_size];
  };

  struct Mapping {
    std::string host;  // empty: maps nowhere
    ZvVfsAccess access = kzv_vfs_no_access;
    const std::string* root = nullptr;  // the root the host path lies under
    std::string resolved;  // where links below the row's directory lead; empty without links
    bool mount_directory = false;  // the row's directory itself
  };

  void set_main_root(const char* host_directory);
  void set_overlay_root(const char* host_directory);
  const std::string& main_root() const { return m_root; }
  const std::string& overlay_root() const { return m_overlay_root; }

  void set_process_dirs(ZvProcessId process, const char* app_root, const char* base_directory);
  ProcessDirs dirs_of(ZvProcessId process) const;

  // Absolute and normalised, no mount mapping.
  std::string resolve(const char* device_path, ZvProcessId caller) const;
  Mapping map_on(const char* device_path, RootSelector selector, ZvProcessId caller);
  // Main root first; the overlay root when the main host path is not readable.
  Mapping map(const char* device_path, ZvProcessId caller);
  // True when an app process reaches another app's directory, the staging area or a key/value
  // store other than its own, by name or through links.
  bool is_other_apps_area(const Mapping& mapping, ZvProcessId caller) const;

 private:
  static std::string root_text(const char* host_directory);
  std::string absolute(const char* device_path, const ProcessDirs& dirs) const;

  // Written at start-up before other threads run; later inits (each app's process thread
  // makes one) write only a change, one writer at a time.
  std::string m_root;
  std::string m_overlay_root;
  vos::Lock m_root_write_lock;

  mutable vos::Lock m_lock;
  static constexpr size_t s_process_count = 128;
  std::array<ProcessDirs, s_process_count> m_dirs GUARDED_BY(m_lock){};
};

}  // namespace zv::fs
