#pragma once
// The asset monitor: while a developer edits views and images in a source tree on the host,
// each app context's monitor copies every changed file over its counterpart in the resource
// tree the system reads and asks the app to reload all its views (request 2), without a
// restart.
//
// Sources come from RESOURCES_DIRECTORY, targets from RESOURCES_TARGET (default "Resources"),
// each a ';'-separated list of up to five paths; source i pairs with target i. Relative paths
// lie below the file-system root. A source that is its own target is only watched: a file
// written since the last reload is enough for a reload.
//
// One thread per monitor waits (poll) on an inotify descriptor, which watches every folder of
// the source trees for files closed after writing and files moved in (editors save by
// rename), and for new folders, which get a watch of their own; and on an eventfd through
// which stop() wakes it. A change counts once 100 ms have passed without another one. The
// thread shares nothing with the app but the posted request; the monitor's state belongs to
// the thread from start until stop() has joined it, and to the owner before and after.
//
// Copying: files are compared with their counterparts; a changed one is written to a
// dot-named temporary file beside the target (scans skip dot names) and renamed over it, so
// nobody reads a half copy. New files (no counterpart), names beginning with '.' and names
// with '#' are never copied; folders are never created. Several apps run a monitor each over
// the same trees, and only the first copies a change: a counterpart equal to its source but
// written since this monitor's last reload, by someone else, still counts as a change.
//
// Times: "since" is the real-time clock at the monitor's start or at its last reload; a file
// counts as written since then when its last-write time is later. File times come from the
// kernel's coarse clock, so a write in the same clock tick just after "since" was taken can be
// missed.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plix/lib/platform.h"

struct PlixContext;

inline constexpr int kplix_asset_slots = 5;
inline constexpr size_t kplix_asset_path_size = 256;
inline constexpr size_t kplix_asset_list_size = 1284;
// The request that reloads all views of the app.
inline constexpr int kplix_request_reload_all = 2;
// A change counts once nothing has changed for this long.
inline constexpr int kplix_asset_settle_ms = 100;

// Five paths, each at most 255 characters; an empty slot ends the list.
struct PlixAssetSlots {
  char path[kplix_asset_slots][kplix_asset_path_size];
};

// Splits a ';'-separated list (its first 1,284 bytes) into at most five slots. A path that
// neither begins with '/' nor has ':' as its second character lies below the file-system
// root, each leading "../" taking one folder off the root; a trailing '/' is removed (a lone
// "/" stays). A path that does not fit leaves its slot empty and is reported ("Invalid path",
// 7). 0, or 22 for null arguments.
int parse_asset_paths(PlixContext* context, const char* text, PlixAssetSlots* slots);

namespace zv::plix {

// The copying half of a monitor: compares and copies one pair of trees at a time and
// remembers what it wrote itself. Used by one thread at a time.
class AssetSync {
 public:
  AssetSync(const PlixAssetSlots& sources, const PlixAssetSlots& targets,
            timespec since);

  // Visits `directory` (a folder of a source tree, ending in '/', whose first root_length
  // bytes are its source slot with a '/') and its subfolders: copies every changed file over
  // its counterpart, or in a tree that is its own target counts a file written since the last
  // reload (and ends that folder's scan). The number of files copied or counted.
  int sync_asset_dir(size_t root_length, const std::string& directory);
  // A settled change in these folders: syncs each (a folder inside another is synced with
  // it); when anything counted, the time taken before the first one becomes "since". The
  // number of files copied or counted.
  int sync_changes(const std::set<std::string>& directories);

  timespec since() const { return m_since; }
  void set_since(timespec since);

 private:
  struct Pair {
    std::string source;  // the source slot with a '/'
    std::string target;  // the target slot
  };
  const Pair* pair_of(const std::string& directory) const;
  int sync_file(const std::string& source, const std::string& target_dir, const std::string& name);
  bool written_since(const std::string& path, const struct stat& status) const;

  std::vector<Pair> m_pairs;
  timespec m_since;
  // Counterparts this monitor copied and their last-write times: not someone else's writes.
  std::map<std::string, timespec> m_own_copies;
};

class AssetMonitor {
  struct Key {};

 public:
  // Parses the lists, checks that every source is paired and is a folder, watches the source
  // trees and starts the thread. Null when a source is unpaired ("Invalid path", 22), when no
  // source folder is left, or when the watches or the thread cannot be had (reported).
  static std::unique_ptr<AssetMonitor> start(PlixContext& context, const char* sources,
                                             const char* targets);
  // The lists of RESOURCES_DIRECTORY and RESOURCES_TARGET; null at once (nothing reported)
  // when RESOURCES_DIRECTORY is not set.
  static std::unique_ptr<AssetMonitor> start_from_environment(PlixContext& context);

  AssetMonitor(Key, PlixContext& context);
  ~AssetMonitor();  // stop()
  AssetMonitor(const AssetMonitor&) = delete;
  AssetMonitor& operator=(const AssetMonitor&) = delete;

  // Wakes the thread and waits until it has ended: after it returns the monitor touches
  // nothing of its context. A second call does nothing.
  void stop();

 private:
  enum class Wake { Changes, Quiet, Stop, Failed };

  int prepare(const char* sources, const char* targets);
  int watch_tree(const std::string& directory, int depth);
  static void thread_entry(void* monitor);
  // The thread's body: 0 when stopped, else the error that ended it.
  int monitor_assets();
  int watch_changes();
  Wake wait(int timeout_ms);
  void read_changes(std::set<std::string>& changed);
  void mark_all(std::set<std::string>& changed) const;

  PlixContext& m_context;
  PlixAssetSlots m_sources{};
  PlixAssetSlots m_targets{};
  std::unique_ptr<AssetSync> m_sync;
  int m_inotify = -1;
  int m_wake = -1;
  int m_error = 0;                         // what ended a failed wait
  std::map<int, std::string> m_watched;   // watch descriptor -> folder, ending in '/'
  PlixThread m_thread{};
};

}  // namespace zv::plix

using PlixAssetMonitor = zv::plix::AssetMonitor;

// The event loop's start of a context's monitor: from RESOURCES_DIRECTORY and
// RESOURCES_TARGET; null when nothing is watched (see AssetMonitor::start).
PlixAssetMonitor* start_asset_monitor(PlixContext* context);
// The loop's exit: wakes the monitor, joins its thread and frees it; null does nothing.
void stop_asset_monitor(PlixAssetMonitor* monitor);
