/*
 * Mirrors changed asset files from source folders into target folders and asks the program to
 * reload when something changed. The path lists are parsed into slots, a source and a target being
 * paired by slot number, and an inotify watch is set on each source folder and the folders below
 * it. A worker thread then sleeps in poll, collects the names of changed folders, waits for the
 * writes to settle and hands the set to AssetSync, which compares and copies. Only a non-zero
 * count posts a reload request. The watches and the sync state are set up before the thread
 * starts, and the destructor joins the thread before closing the descriptors it polls.
 */
#include "plix/assets/asset_monitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "plix/glue/glue_loop.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"

namespace {

// IN_CREATE is there for new folders; a new file counts only at IN_CLOSE_WRITE or IN_MOVED_TO,
// when its content is complete. IN_ONLYDIR makes the watch fail on anything but a folder.
constexpr uint32_t watch_mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR;
constexpr int max_depth = 32;  // folders nested deeper are not followed
constexpr size_t compare_block = 16 * 1024;
constexpr const char* default_targets = "Resources";

// An open host descriptor, closed on every path.
class [[nodiscard]] Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }
  // Leaves -1 behind, so the destructor does not close a descriptor that now belongs to the
  // caller.
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

// Closes the stream on every return, which matters in the recursive scans, where each level holds
// one open. A failed open leaves get() null and the reason in errno.
class [[nodiscard]] Directory {
 public:
  explicit Directory(const std::string& path) : m_dir(::opendir(path.c_str())) {}
  ~Directory() {
    if (m_dir != nullptr) ::closedir(m_dir);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  DIR* get() const { return m_dir; }

 private:
  DIR* m_dir;
};

// Names that no scan takes: dot files (temporary copies among them) and drafts with '#'.
bool skipped(const char* name) { return name[0] == '.' || std::strchr(name, '#') != nullptr; }

enum class Kind { Folder, File, Other };

Kind kind_of(const std::string& folder, const dirent& entry) {
  if (entry.d_type == DT_DIR) return Kind::Folder;
  if (entry.d_type == DT_REG) return Kind::File;
  // DT_UNKNOWN means that the file system does not report types, so it needs the stat below, as
  // links do.
  if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return Kind::Other;
  // Links to files are followed; links to folders are not (they could loop).
  struct stat status {};
  if (::stat((folder + entry.d_name).c_str(), &status) != 0) return Kind::Other;
  if (S_ISREG(status.st_mode)) return Kind::File;
  return S_ISDIR(status.st_mode) && entry.d_type == DT_UNKNOWN ? Kind::Folder : Kind::Other;
}

// Strictly later: equal times give false, so a file stamped exactly at the baseline does not count
// as changed.
bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Uses the wall clock because the result is compared with file modification times.
timespec now() {
  timespec time{};
  clock_gettime(CLOCK_REALTIME, &time);
  return time;
}

bool is_folder(const std::string& path, struct stat* out = nullptr) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  if (out != nullptr) *out = status;
  return true;
}

// Opens a regular file for reading without blocking on anything else: the descriptor, or -1
// with errno (ENOENT when it is missing, EINVAL when it is not a regular file).
int open_file(const std::string& path, struct stat* status) {
  // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; the type is checked only
  // afterwards, on the descriptor itself, so the file cannot be swapped between the check and the
  // use.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return -1;
  if (::fstat(fd.get(), status) != 0) return -1;
  if (!S_ISREG(status->st_mode)) {
    errno = EINVAL;
    return -1;
  }
  return fd.release();
}

// Reads up to `size` bytes (fewer only at the end); -1 on a failed read.
ssize_t read_block(int fd, char* buffer, size_t size) {
  size_t got = 0;
  // A read may return less than was asked for. Filling the block matters to same_content, which
  // compares two files block by block and would otherwise take a short read for a difference.
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Whether two open files hold the same bytes; -1 when a read failed.
int same_content(int a, int b, off_t size_a, off_t size_b) {
  // Files of different size need no reading, which settles many changed files at once.
  if (size_a != size_b) return 0;
  auto block_a = std::make_unique<char[]>(compare_block);
  auto block_b = std::make_unique<char[]>(compare_block);
  for (;;) {
    const ssize_t got_a = read_block(a, block_a.get(), compare_block);
    const ssize_t got_b = read_block(b, block_b.get(), compare_block);
    if (got_a < 0 || got_b < 0) return -1;
    if (got_a != got_b || std::memcmp(block_a.get(), block_b.get(), static_cast<size_t>(got_a)) != 0) {
      return 0;
    }
    // Both blocks were equal and empty, so both files ended together without a difference.
    if (got_a == 0) return 1;
  }
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the source (open, at any position) over the target through a dot-named temporary
// file beside it, keeping the target's permissions: 0, or the error number.
int copy_over(int source, const std::string& target_dir, const std::string& name, mode_t mode) {
  // The temporary file lies in the target folder so that the rename stays within one file system,
  // and its leading dot makes skipped() pass over it in scans and events.
  std::string temp = target_dir + "." + name + ".XXXXXX";
  Descriptor out(::mkostemp(temp.data(), O_CLOEXEC));
  if (out.get() < 0) return errno;
  int error = 0;
  // same_content may have read part of the source already, so the copy has to go back to the
  // start.
  if (::lseek(source, 0, SEEK_SET) != 0) error = errno;
  auto block = std::make_unique<char[]>(compare_block);
  while (error == 0) {
    const ssize_t got = read_block(source, block.get(), compare_block);
    if (got < 0) error = errno;
    if (got <= 0) break;
    if (!write_all(out.get(), block.get(), static_cast<size_t>(got))) error = errno != 0 ? errno : EIO;
  }
  // mkostemp creates the file with access for the owner only, so the target's permission bits are
  // put on before it takes the target's name.
  if (error == 0 && ::fchmod(out.get(), mode & 07777) != 0) error = errno;
  // A close can report a late write error, so it is checked before the rename. The release keeps
  // the destructor from closing the same number again.
  if (::close(out.release()) != 0 && error == 0) error = errno;
  // The rename replaces the target in one step: a reader opens either the old file or the complete
  // new one, never a half-written one.
  if (error == 0 && ::rename(temp.c_str(), (target_dir + name).c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

void report_path(int error, const std::string& path) {
  glue_report_error(__FILE__, __LINE__, error != 0 ? error : kplix_invalid, "Invalid path", path.c_str(),
                    nullptr);
}

}  // namespace

// Splits the list at ';' and makes each item an absolute path in the slot of its position. Empty
// or unusable items leave their slot empty instead of moving the later ones up, since sources and
// targets are paired by slot: "a;;b" fills slots 0 and 2. Text beyond kplix_asset_list_size is
// ignored, and so are items past the last slot.
int parse_asset_paths(PlixContext* context, const char* text, PlixAssetSlots* slots) {
  if (text == nullptr || slots == nullptr) return glue_error(kplix_invalid);
  std::memset(slots, 0, sizeof *slots);
  const std::string list(text, strnlen(text, kplix_asset_list_size));
  size_t start = 0;
  for (int slot = 0; slot < kplix_asset_slots && start <= list.size(); ++slot) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    std::string path;
    // A leading '/' or a second character ':' marks a full path, taken as it is; anything else is
    // relative to the root path.
    if (item[0] == '/' || (item.size() > 1 && item[1] == ':')) {
      path = item;
    } else {
      char root[kplix_asset_path_size];
      if (glue_get_root_path(context, root, sizeof root) != 0) continue;
      path = root;
      while (!path.empty() && path.back() == '/') path.pop_back();
      // Each leading "../" takes one folder off the root: with root "/opt/app", "../res" becomes
      // "/opt/res". Once the root is used up, further ones change nothing. A "../" later in the
      // item is left in the path.
      while (item.compare(0, 3, "../") == 0) {
        item.erase(0, 3);
        const size_t slash = path.rfind('/');
        path.erase(slash == std::string::npos ? 0 : slash);
      }
      path += "/" + item;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The size includes the terminating zero, so a path of exactly kplix_asset_path_size
    // characters does not fit.
    if (path.size() >= kplix_asset_path_size) {
      glue_report_error(__FILE__, __LINE__, kplix_does_not_fit, "Invalid path", item.c_str(), nullptr);
      continue;
    }
    std::memcpy(slots->path[slot], path.c_str(), path.size() + 1);
  }
  return 0;
}

namespace zv::plix {

// --- AssetSync

AssetSync::AssetSync(const PlixAssetSlots& sources, const PlixAssetSlots& targets,
                     timespec since)
    : m_since(since) {
  for (int i = 0; i < kplix_asset_slots; ++i) {
    if (sources.path[i][0] == '\0') continue;
    std::string source = sources.path[i];
    // The closing '/' lets pair_of compare plain prefixes: "/w/res/" does not match
    // "/w/resources/".
    if (source.back() != '/') source += '/';
    m_pairs.push_back({source, targets.path[i]});
  }
}

void AssetSync::set_since(timespec since) {
  m_since = since;
  // Copies made before it can no longer pass for someone else's writes.
  std::erase_if(m_own_copies, [&](const auto& copy) { return !later(copy.second, since); });
}

// The longest matching source wins when one source lies inside another. Null means that the folder
// is under no source.
const AssetSync::Pair* AssetSync::pair_of(const std::string& directory) const {
  const Pair* best = nullptr;
  for (const Pair& pair : m_pairs) {
    if (directory.compare(0, pair.source.size(), pair.source) == 0 &&
        (best == nullptr || pair.source.size() > best->source.size())) {
      best = &pair;
    }
  }
  return best;
}

// Tells whether someone else wrote the file after the baseline. A copy made here is recognised by
// its recorded modification time; if the file is written again, the time differs and it counts.
bool AssetSync::written_since(const std::string& path, const struct stat& status) const {
  if (!later(status.st_mtim, m_since)) return false;
  const auto own = m_own_copies.find(path);
  return own == m_own_copies.end() || !same_time(own->second, status.st_mtim);
}

// Scans one folder and, recursively, those inside it, and returns the number of changes found.
// Both `directory` and the source end in '/', and root_length is the length of the source part:
// with source "/w/res/" and target "/app/Resources", "/w/res/icons/" is compared with
// "/app/Resources/icons/". Failures are reported and count as no change.
int AssetSync::sync_asset_dir(size_t root_length, const std::string& directory) {
  const Pair* pair = pair_of(directory);
  if (pair == nullptr || pair->target.empty() || root_length > directory.size()) {
    glue_error(kplix_invalid);
    return 0;
  }
  const std::string target_dir = pair->target + "/" + directory.substr(root_length);
  if (pair->target.find('/') == std::string::npos) {
    report_path(kplix_invalid, pair->target);
    return 0;
  }
  struct stat source_status {};
  struct stat target_status {};
  // Folders are never created: a counterpart folder that is missing takes nothing.
  if (!is_folder(directory, &source_status) || !is_folder(target_dir, &target_status)) return 0;
  // Device and inode are compared rather than names, so the same folder reached through a link or
  // another spelling is recognised too. Nothing is copied then; only modification times are looked
  // at.
  const bool in_place =
      source_status.st_dev == target_status.st_dev && source_status.st_ino == target_status.st_ino;
  // Each level below the root adds one '/', so the root itself has depth 0 and "icons/big/" has
  // depth 2.
  const size_t depth = static_cast<size_t>(std::count(directory.begin() + static_cast<long>(root_length),
                                                      directory.end(), '/'));
  Directory folder(directory);
  if (folder.get() == nullptr) {
    report_path(errno, directory);
    return 0;
  }
  int count = 0;
  while (const dirent* entry = ::readdir(folder.get())) {
    if (skipped(entry->d_name)) continue;
    const Kind kind = kind_of(directory, *entry);
    if (kind == Kind::Folder) {
      if (depth < max_depth) count += sync_asset_dir(root_length, directory + entry->d_name + "/");
    } else if (kind == Kind::File && in_place) {
      struct stat status {};
      if (::stat((directory + entry->d_name).c_str(), &status) == 0 && later(status.st_mtim, m_since)) {
        return count + 1;  // one is enough: the scan of this folder ends
      }
    } else if (kind == Kind::File) {
      count += sync_file(directory + entry->d_name, target_dir, entry->d_name);
    }
  }
  return count;
}

// Brings one existing target up to date and returns 1 if the program should reload it, otherwise
// 0. The target is opened first, because a file without a counterpart needs no further work.
int AssetSync::sync_file(const std::string& source, const std::string& target_dir, const std::string& name) {
  const std::string target = target_dir + name;
  struct stat target_status {};
  Descriptor target_fd(open_file(target, &target_status));
  if (target_fd.get() < 0) {
    if (errno != ENOENT) report_path(errno, target);
    return 0;  // new files are not copied
  }
  struct stat source_status {};
  Descriptor source_fd(open_file(source, &source_status));
  if (source_fd.get() < 0) {
    report_path(errno, source);
    return 0;
  }
  const int same = same_content(source_fd.get(), target_fd.get(), source_status.st_size, target_status.st_size);
  if (same < 0) {
    report_path(errno, source);
    return 0;
  }
  // Equal content still counts when something other than this object wrote the target after the
  // baseline: the file is up to date, but the running program may not have loaded it.
  if (same == 1) return written_since(target, target_status) ? 1 : 0;
  if (const int error = copy_over(source_fd.get(), target_dir, name, target_status.st_mode)) {
    report_path(error, target);
    return 0;
  }
  struct stat copied {};
  // Remembers the time of this copy, so that a later scan that finds both files equal does not
  // count it again through written_since.
  if (::stat(target.c_str(), &copied) == 0) m_own_copies[target] = copied.st_mtim;
  return 1;
}

int AssetSync::sync_changes(const std::set<std::string>& directories) {
  // Taken before the scan, so that a file written while the scan runs is later than the new
  // baseline and still counts next time.
  const timespec taken = now();
  int count = 0;
  const std::string* enclosing = nullptr;
  // Sorted, so a folder comes right before the folders inside it.
  for (const std::string& directory : directories) {
    // A folder inside the last one scanned was covered by its recursion. With "/w/a/" and
    // "/w/a/b/" in the set, only the first is scanned.
    if (enclosing != nullptr && directory.compare(0, enclosing->size(), *enclosing) == 0) continue;
    enclosing = &directory;
    const Pair* pair = pair_of(directory);
    if (pair != nullptr) count += sync_asset_dir(pair->source.size(), directory);
  }
  // Without a change the old baseline stays, so nothing written since then is lost to later scans.
  if (count > 0) set_since(taken);
  return count;
}

// --- AssetMonitor

AssetMonitor::AssetMonitor(Key, PlixContext& context) : m_context(context) {}

// The thread must have ended before the descriptors are closed, since it polls and reads them.
AssetMonitor::~AssetMonitor() {
  stop();
  if (m_inotify >= 0) ::close(m_inotify);
  if (m_wake >= 0) ::close(m_wake);
}

// Gives a running monitor or null. If a step fails, the half-built monitor is destroyed on return,
// and stop() then skips the join because no thread was started.
std::unique_ptr<AssetMonitor> AssetMonitor::start(PlixContext& context, const char* sources,
                                                  const char* targets) {
  auto monitor = std::make_unique<AssetMonitor>(Key{}, context);
  if (monitor->prepare(sources, targets) != 0) return nullptr;
  if (thread_start(&monitor->m_thread, "PlixAssets", thread_entry, monitor.get()) != 0) return nullptr;
  return monitor;
}

// Monitoring is off unless RESOURCES_DIRECTORY is set. The default target fills only the first
// slot, so a list of several sources needs RESOURCES_TARGET as well.
std::unique_ptr<AssetMonitor> AssetMonitor::start_from_environment(PlixContext& context) {
  const char* sources = std::getenv("RESOURCES_DIRECTORY");
  if (sources == nullptr) return nullptr;
  const char* targets = std::getenv("RESOURCES_TARGET");
  return start(context, sources, targets != nullptr ? targets : default_targets);
}

// Runs before the thread exists, so it fills the members without locking. Any non-zero result
// means that the monitor must not be started, including kplix_not_found when no source folder is
// left to watch.
int AssetMonitor::prepare(const char* sources, const char* targets) {
  if (parse_asset_paths(&m_context, sources, &m_sources) != 0 ||
      parse_asset_paths(&m_context, targets, &m_targets) != 0) {
    return kplix_invalid;
  }
  // Sources count up to the first empty slot; those after a gap are dropped further down.
  int last = 0;
  while (last < kplix_asset_slots && m_sources.path[last][0] != '\0') ++last;
  for (int i = 0; i < last; ++i) {
    if (m_targets.path[i][0] == '\0') {
      // An unpaired list would copy into the wrong folders: nothing is watched.
      report_path(kplix_invalid, m_sources.path[i]);
      return kplix_invalid;
    }
  }
  for (int i = last; i < kplix_asset_slots; ++i) m_sources.path[i][0] = '\0';
  for (int i = 0; i < last; ++i) {
    // is_folder also fails when stat succeeds on something that is not a folder. errno then stays
    // 0, and ENOTDIR is reported instead.
    errno = 0;
    if (!is_folder(m_sources.path[i])) {
      report_path(errno != 0 ? errno : ENOTDIR, m_sources.path[i]);
      // Only this slot is emptied and the others keep their numbers, so the remaining pairs still
      // match.
      m_sources.path[i][0] = '\0';
    }
  }
  m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_inotify < 0 || m_wake < 0) return glue_error(kplix_invalid);
  bool any = false;
  for (int i = 0; i < kplix_asset_slots; ++i) {
    if (m_sources.path[i][0] == '\0') continue;
    any = true;
    std::string root = m_sources.path[i];
    if (root.back() != '/') root += '/';
    if (watch_tree(root, 0) != 0) return glue_error(kplix_invalid);
  }
  if (!any) return kplix_not_found;
  m_sync = std::make_unique<AssetSync>(m_sources, m_targets, now());
  return 0;
}

// Watches the folder before listing it, so a folder created in between raises an event or appears
// in the listing. `directory` must end in '/', because event names are appended to it directly.
// The first watch that cannot be set ends the walk with its error number.
int AssetMonitor::watch_tree(const std::string& directory, int depth) {
  const int watch = ::inotify_add_watch(m_inotify, directory.c_str(), watch_mask);
  if (watch < 0) {
    const int error = errno;
    report_path(error, directory);
    return error;
  }
  m_watched[watch] = directory;
  if (depth >= max_depth) return 0;
  Directory folder(directory);
  if (folder.get() == nullptr) return 0;  // gone meanwhile
  while (const dirent* entry = ::readdir(folder.get())) {
    if (skipped(entry->d_name) || kind_of(directory, *entry) != Kind::Folder) continue;
    if (const int error = watch_tree(directory + entry->d_name + "/", depth + 1)) return error;
  }
  return 0;
}

// Wakes the thread through the eventfd and waits for it to end. This can take as long as a running
// sync, as the thread looks at the eventfd only in wait().
void AssetMonitor::stop() {
  if (m_thread.started == 0) return;
  const uint64_t one = 1;
  static_cast<void>(::write(m_wake, &one, sizeof one));
  static_cast<void>(thread_join(&m_thread));
}

void AssetMonitor::thread_entry(void* monitor) {
  static_cast<void>(static_cast<AssetMonitor*>(monitor)->monitor_assets());
}

// The thread registers with the context before it does anything else, and the token it receives
// must be given back on the way out, whatever the result was.
int AssetMonitor::monitor_assets() {
  const uintptr_t token = glue_thread_begin(&m_context);
  if (token == 0) return kplix_invalid;
  const int result = watch_changes();
  static_cast<void>(glue_thread_end(&m_context, token));
  if (result != 0) glue_error(result);
  return result;
}

int AssetMonitor::watch_changes() {
  std::set<std::string> changed;
  for (;;) {
    // The thread sleeps here without a timeout and uses no processor time while nothing changes.
    switch (wait(-1)) {
      case Wake::Stop: return 0;
      case Wake::Failed: return m_error;
      case Wake::Quiet: continue;
      case Wake::Changes: break;
    }
    read_changes(changed);
    // Settle: the change counts once nothing more has come for a while.
    for (bool settled = false; !settled;) {
      // Each new event starts the wait anew, so a burst of saves leads to one sync and at most one
      // reload, but steady writing keeps postponing it.
      switch (wait(kplix_asset_settle_ms)) {
        case Wake::Stop: return 0;
        case Wake::Failed: return m_error;
        case Wake::Quiet: settled = true; break;
        case Wake::Changes: read_changes(changed); break;
      }
    }
    const int count = m_sync->sync_changes(changed);
    changed.clear();
    // The reload is only posted as a request, not carried out on this thread.
    if (count > 0) static_cast<void>(glue_post_request(&m_context, kplix_request_reload_all));
  }
}

// Waits for a stop or for events; Quiet means that the timeout passed with neither. A negative
// timeout waits forever. An interrupted poll starts again with the full timeout.
AssetMonitor::Wake AssetMonitor::wait(int timeout_ms) {
  pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      m_error = errno;
      return Wake::Failed;
    }
    if (ready == 0) return Wake::Quiet;
    // Stop is tested first, so it wins when events are pending too. The eventfd is not read, so it
    // stays readable and any later wait returns Stop as well.
    if (fds[0].revents != 0) return Wake::Stop;
    return Wake::Changes;
  }
}

void AssetMonitor::mark_all(std::set<std::string>& changed) const {
  for (int i = 0; i < kplix_asset_slots; ++i) {
    if (m_sources.path[i][0] == '\0') continue;
    std::string root = m_sources.path[i];
    if (root.back() != '/') root += '/';
    changed.insert(root);
  }
}

// Reads until the queue is empty and adds the folders concerned to the set. The descriptor is
// non-blocking, so the last read fails instead of waiting.
void AssetMonitor::read_changes(std::set<std::string>& changed) {
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // drained
    for (ssize_t at = 0; at < got;) {
      inotify_event event{};
      // Events have variable length: a header, then `len` bytes holding the name padded with
      // zeros. The position moves on before the checks below, so that each `continue` reaches the
      // next event.
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = event.len > 0 ? buffer + at + sizeof event : "";
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        mark_all(changed);  // events were lost: look at everything
        continue;
      }
      const auto watched = m_watched.find(event.wd);
      // Events already queued for a watch can still arrive after its entry was erased.
      if (watched == m_watched.end()) continue;
      if ((event.mask & IN_IGNORED) != 0) {
        m_watched.erase(watched);  // the folder is gone
        continue;
      }
      if (name[0] == '\0' || skipped(name)) continue;
      const std::string folder = watched->second;
      if ((event.mask & IN_ISDIR) != 0) {
        // A new folder (made here or moved in) is watched and looked through: files may have
        // been written in it before its watch existed.
        const std::string inner = folder + name + "/";
        // The new folder is marked only once it is watched, so a file written in it later raises
        // its own event, and one written earlier is found by the scan.
        if (watch_tree(inner, 0) == 0) changed.insert(inner);
      } else if ((event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
        changed.insert(folder);
      }
    }
  }
}

}  // namespace zv::plix

// Ownership passes to the caller, who ends the monitor with stop_asset_monitor. Null means that
// the context check failed, monitoring is not configured, or it could not start.
PlixAssetMonitor* start_asset_monitor(PlixContext* context) {
  if (context_check(context) != 0) return nullptr;
  return zv::plix::AssetMonitor::start_from_environment(*context).release();
}

// Blocks until the thread has ended, and the pointer is invalid afterwards. Null is accepted, so
// the result of a start that gave no monitor can be passed on unchecked.
void stop_asset_monitor(PlixAssetMonitor* monitor) {
  std::unique_ptr<PlixAssetMonitor> owned(monitor);  // stops on the way out
}
