/*
 * Turns device paths into host paths under a main root and an optional overlay root, and runs file
 * calls on the result. A path is made absolute against the calling process's base directory,
 * normalised as text, matched to the first fitting row of the mount table and checked for links
 * that lead out of that row's directory. The plain calls use the host path as it comes; the
 * _checked calls first compare the row's access and the caller's own area with what the call
 * needs. zv_vfs_init sets the main root and the process's directories before it creates the row
 * directories, since mapping depends on both.
 */
#include "base/fs/vfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/fs/vfs_internal.h"
#include "base/fs/vfs_tree.h"
#include "base/fs/xattr.h"
#include "base/sys/assert.h"
#include "base/vos/thread.h"

namespace {

// Order matters: find_mount takes the first row whose prefix fits, so the
// "/mnt/assets/Resources/..." rows must stand before "/mnt/assets", and
// "/private/data/Resources/fonts" before "/private/data". Behind the wider row they would never be
// reached, and shared resources would be looked up in the app's own tree. Rows with 1 in the third
// column have the process's app root put between the root and the host directory.
constexpr std::array<ZvVfsMount, kzv_vfs_mount_count> s_mounts{{
    {"/system/cache", "cache", 0, 0, kzv_vfs_read_only},
    {"/system/staging", "staging", 0, 0, kzv_vfs_read_only},
    {"/system/switchboard", "Resources/switchboard", 0, 0, kzv_vfs_read_only},
    {"/system/apps", "apps", 0, 0, kzv_vfs_read_only},
    {"/system/approot", "apps", 0, 0, kzv_vfs_read_only},
    {"/system/service", "service", 0, 0, kzv_vfs_read_only},
    {"/mnt/sysassets", "Resources", 0, 0, kzv_vfs_read_only},
    {"/Resources", "Resources", 0, 0, kzv_vfs_read_only},
    {"/mnt/assets/Resources/shared", "Resources/shared", 0, 0, kzv_vfs_read_only},
    {"/mnt/assets/Resources/switcher", "Resources/switcher", 0, 0, kzv_vfs_read_only},
    {"/mnt/assets/Resources/popups", "Resources/popups", 0, 0, kzv_vfs_read_only},
    {"/mnt/assets/Resources/gps", "Resources/gps", 0, 0, kzv_vfs_read_only},
    {"/mnt/assets/Resources/research", "Resources/research", 0, 0, kzv_vfs_read_only},
    {"/mnt/assets/Resources/fwup", "Resources/fwup", 0, 0, kzv_vfs_read_only},
    {"/mnt/assets/Resources/fonts", "Resources/fonts", 0, 0, kzv_vfs_read_only},
    {"/private/data/Resources/fonts", "Resources/fonts", 0, 0, kzv_vfs_read_only},
    {"/mnt/assets", "assets", 1, 0, kzv_vfs_read_only},
    {"/mnt/cache", "assets/cache", 1, 0, kzv_vfs_read_write},
    {"/private/data", "private/data", 1, 0, kzv_vfs_read_write},
    {"/transfer", "transfer", 1, 0, kzv_vfs_read_only},
    {"/stage", "stage", 1, 0, kzv_vfs_read_only},
    {"/pending", "pending", 1, 0, kzv_vfs_read_write},
    {"/outgoing/stage", "outgoing/stage", 1, 0, kzv_vfs_read_only},
    {"/outgoing/pending", "outgoing/pending", 1, 0, kzv_vfs_read_write},
}};

// Leaves room for the terminator in a buffer of kzv_vfs_path_size bytes.
constexpr size_t s_max_length = kzv_vfs_path_size - 1;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// True when `path` is `directory` or lies below it: "data_x" is not inside "data".
bool is_within(std::string_view path, std::string_view directory) {
  if (!starts_with(path, directory)) return false;
  // The equal-size test comes first, so the index in the last test stays inside `path`. A
  // directory ending in '/' needs its own case: below "/" the path "/x" has 'x', not '/', at index
  // 1.
  return path.size() == directory.size() || directory.empty() || directory.back() == '/' ||
         path[directory.size()] == '/';
}

bool is_drive_path(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Copies at most 255 characters and terminates.
void copy_bounded(char* out, std::string_view text) {
  const size_t n = std::min(text.size(), s_max_length);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// realpath(3) of the longest existing prefix, with the cut-off components put back.
std::string resolve_existing_prefix(const std::string& host) {
  // Cuts one component at a time off the end until realpath succeeds. With "/r/a" a link to "/x"
  // and nothing below it, "/r/a/b/c" is cut to "/r/a" with tail "/b/c", and the result is
  // "/x/b/c".
  std::string probe = host;
  std::string tail;
  char resolved[PATH_MAX];
  while (!probe.empty()) {
    if (realpath(probe.c_str(), resolved) != nullptr) {
      std::string result = resolved;
      result += tail;
      // When the existing prefix is "/", joining gives "//name"; normalising folds the double
      // separator.
      zv::fs::normalise_path(result);
      return result;
    }
    const size_t slash = probe.rfind('/');
    if (slash == std::string::npos) break;
    // The tail keeps its leading slash, so it can be appended to the resolved prefix as it is.
    tail.insert(0, probe, slash, std::string::npos);
    probe.resize(slash == 0 ? 1 : slash);
    if (slash == 0 && tail == "/") break;
  }
  return host;
}

// True when no existing component of `host` after its first `start` characters is a link.
bool no_links_below(const std::string& host, size_t start) {
  // Tests one longer prefix per round. For host "/r/apps/7/f" and start 7 (the length of
  // "/r/apps") the search begins at index 8, past the separator, so the prefixes are "/r/apps/7"
  // and then the whole host. When host is just the first `start` characters, the only prefix
  // tested is host itself.
  std::string prefix;
  for (size_t slash = host.find('/', start + 1);; slash = host.find('/', slash + 1)) {
    prefix.assign(host, 0, slash);
    struct stat status {};
    // Nothing can exist below a missing component, so no link can follow it. Other errors return
    // false, which makes map_on do the full resolution instead of assuming there are no links.
    if (lstat(prefix.c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (S_ISLNK(status.st_mode)) return false;
    if (slash == std::string::npos) return true;
  }
}

// True when `host`, a path under `root`, lies in another app's directory, the staging area or
// a key/value store other than the caller's own.
bool other_apps_area(std::string_view host, std::string_view root, ZvProcessId caller) {
  // An empty `host` ends here, as happens with Mapping::resolved when no link was met. The root
  // ends in '/', so `rel` starts with a component name and no separator.
  if (!starts_with(host, root)) return false;
  std::string_view rel = host.substr(root.size());
  const auto first_component_is = [&rel](std::string_view name) {
    return starts_with(rel, name) && (rel.size() == name.size() || rel[name.size()] == '/');
  };
  const auto own_number = [caller](std::string_view digits) {
    // Three digits at most keep the value small enough that the sum below cannot overflow.
    if (digits.empty() || digits.size() > 3) return false;
    uint32_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    // A leading zero is never the caller's own: for caller 7, "7" matches but "07" is a different
    // directory name and counts as another app's.
    return value == caller && digits[0] != '0';
  };
  const auto all_digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };

  if (first_component_is("staging")) return true;
  // Only all-digit names count as app directories. For caller 7, "apps/7/f" is its own, "apps/8/f"
  // is another app's, and a name with letters in it is not treated as an app's at all.
  if (starts_with(rel, "apps/")) {
    std::string_view app = rel.substr(5);
    app = app.substr(0, app.find('/'));
    return all_digits(app) && !own_number(app);
  }
  // The store files of the key/value calls, seen from the host side: "/mnt/sysassets" maps to
  // "Resources". The store number is compared with the caller's process number, so for caller 114
  // only "murvik_em_kv_114.bin" is its own.
  constexpr std::string_view kv_prefix = "Resources/murvik_em_kv_";
  if (starts_with(rel, kv_prefix)) {
    std::string_view rest = rel.substr(kv_prefix.size());
    const size_t dot = rest.find('.');
    // The text from the first dot on must be exactly ".bin", so "7.bin.old" is not taken for a
    // store.
    return dot != std::string_view::npos && rest.substr(dot) == ".bin" &&
           all_digits(rest.substr(0, dot)) && !own_number(rest.substr(0, dot));
  }
  return false;
}

}  // namespace

namespace zv::fs {

// Works on the text alone and never looks at the disk. Backslashes become '/', empty and "." parts
// vanish, and ".." removes the part before it but stops at the start: "/a/../../b" gives "/b". The
// result has no trailing slash unless it is "/" itself.
void normalise_path(std::string& path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const bool absolute = !path.empty() && path[0] == '/';
  std::string out;
  out.reserve(path.size());
  if (absolute) out = "/";
  size_t floor = out.size();  // ".." never removes what lies before this
  size_t i = 0;
  while (i < path.size()) {
    const size_t end = std::min(path.find('/', i), path.size());
    const std::string_view part(path.data() + i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (out.size() > floor) {
        const size_t slash = out.rfind('/');
        // No separator at or after the floor means only one part is left above it: "/a" goes back
        // to "/", and a relative "a" to the empty string.
        if (slash == std::string::npos || slash < floor) {
          out.resize(floor);
        } else {
          out.resize(slash == 0 ? 1 : slash);
        }
      }
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
    // A drive name as the first part raises the floor to 2, so ".." cannot remove it: "C:/../x"
    // becomes "C:/x".
    if (!absolute && floor == 0 && is_drive_path(out) && out.size() == 2) floor = out.size();
  }
  path = std::move(out);
}

// The result points into the constant table and stays valid for the whole run; null means that no
// row fits.
const ZvVfsMount* find_mount(std::string_view absolute_path) {
  for (const ZvVfsMount& mount : s_mounts) {
    if (starts_with(absolute_path, mount.device_prefix)) return &mount;
  }
  return nullptr;
}

// Gives the form the rest of the class relies on: normalised and ending in '/', or empty for no
// root. A null, empty or overlong directory gives the empty form.
std::string Vfs::root_text(const char* host_directory) {
  if (host_directory == nullptr || host_directory[0] == '\0') return {};
  std::string root = host_directory;
  char resolved[PATH_MAX];
  // A root that exists is taken with its links resolved, so the escape check compares like
  // with like.
  if (realpath(root.c_str(), resolved) != nullptr) root = resolved;
  normalise_path(root);
  // The limit is tested with one character to spare for the '/' added below: 254 characters become
  // 255, the longest path allowed.
  if (root.size() >= s_max_length) return {};
  if (root.back() != '/') root += '/';
  return root;
}

// The root text is worked out before the lock is taken, so the file system is not queried under
// it. An unchanged root is not assigned again: map_on reads the string without this lock and hands
// out a pointer to it. A different root should be set only while no path is being mapped.
void Vfs::set_main_root(const char* host_directory) {
  std::string root = root_text(host_directory);
  vos::LockGuard guard(m_root_write_lock);
  if (root != m_root) m_root = std::move(root);
}

void Vfs::set_overlay_root(const char* host_directory) {
  std::string root = root_text(host_directory);
  vos::LockGuard guard(m_root_write_lock);
  if (root != m_overlay_root) m_overlay_root = std::move(root);
}

// A process number out of range is ignored, null directories are stored as empty, and longer texts
// are cut to the buffer's size.
void Vfs::set_process_dirs(ZvProcessId process, const char* app_root, const char* base_directory) {
  if (process >= s_process_count) return;
  vos::LockGuard guard(m_lock);
  ProcessDirs& dirs = m_dirs[process];
  copy_bounded(dirs.app_root, app_root == nullptr ? "" : app_root);
  copy_bounded(dirs.base_directory, base_directory == nullptr ? "" : base_directory);
}

// Returns a copy, so callers use the directories without holding the lock while another thread may
// set them. A process number out of range gets empty directories.
Vfs::ProcessDirs Vfs::dirs_of(ZvProcessId process) const {
  if (process >= s_process_count) return {};
  vos::LockGuard guard(m_lock);
  return m_dirs[process];
}

std::string Vfs::absolute(const char* device_path, const ProcessDirs& dirs) const {
  // Separators are unified first so that "\\private\\data" counts as absolute too.
  std::string unified = device_path;
  std::replace(unified.begin(), unified.end(), '\\', '/');
  std::string_view path = unified;
  // A path that is already a host path under the main root is turned back into a device path: with
  // root "/sim/", "/sim/a/b" becomes "/mnt/assets/a/b". The root's own slash is removed with it,
  // so a slash still in front means that a full device path was appended to the root, and that
  // path is used as it is.
  if (!m_root.empty() && starts_with(path, m_root)) {
    path.remove_prefix(m_root.size());
    if (starts_with(path, "/")) return std::string(path);
    return std::string("/mnt/assets/").append(path);
  }
  if (starts_with(path, "/") || is_drive_path(path)) return std::string(path);
  // A relative path joins the process's base directory; with no base directory (a system
  // process before its directories are set) it is taken from the root, so that
  // "./Resources/fonts/..." still meets its mount row.
  std::string_view base = dirs.base_directory;
  if (base.empty()) base = "/";
  const bool needs_slash = base.back() != '/' && !starts_with(path, "/");
  // A join that would be too long is not made. The path comes back still relative, and since every
  // row's prefix starts with '/', it then maps nowhere.
  if (base.size() + (needs_slash ? 1 : 0) + path.size() > s_max_length) return std::string(path);
  std::string joined(base);
  if (needs_slash) joined += '/';
  joined += path;
  return joined;
}

std::string Vfs::resolve(const char* device_path, ZvProcessId caller) const {
  std::string path = absolute(device_path, dirs_of(caller));
  normalise_path(path);
  return path;
}

// Maps through one root only. An empty host in the result means no mapping: no row fits, the root
// is not set, a link leads out of the row's directory, or the host path is too long.
Vfs::Mapping Vfs::map_on(const char* device_path, RootSelector selector, ZvProcessId caller) {
  const std::string& root = selector == RootSelector::Main ? m_root : m_overlay_root;
  const ProcessDirs dirs = dirs_of(caller);
  std::string path = absolute(device_path, dirs);
  normalise_path(path);

  Mapping mapping;
  const ZvVfsMount* row = find_mount(path);
  if (row == nullptr || root.empty()) return mapping;
  // Without an app root a per-app row would land directly under the root, outside any app's tree.
  // zv_vfs_init skips these rows in that case for the same reason.
  if (row->per_app != 0 && dirs.app_root[0] == '\0') {
    ZV_Assert_Fatal(__FILE__, __LINE__, __func__, "per-app mount used by a process without an app root",
                    reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  }

  // The parts are joined without separators, so the app root must bring its own trailing slash.
  // Root "/sim/", app root "apps/7/" and the "/mnt/cache" row give "/sim/apps/7/assets/cache", and
  // "/mnt/cache/x" then becomes that directory plus "/x".
  std::string base = root;
  if (row->per_app != 0) base += dirs.app_root;
  base += row->host_subdirectory;
  normalise_path(base);
  std::string host = base;
  host.append(path, std::strlen(row->device_prefix), std::string::npos);
  normalise_path(host);

  // Escape check: links below the row's directory must not lead out of it. The text is
  // already normalised, so only links can escape; when no component below the row's
  // directory is one, the full resolution is skipped. A row directory that is itself a link
  // (a resource tree kept elsewhere) is compared resolved.
  std::string resolved;
  if (!no_links_below(host, base.size())) {
    resolved = resolve_existing_prefix(host);
    if (!is_within(resolved, base) && !is_within(resolved, resolve_existing_prefix(base))) {
      return mapping;
    }
  }
  if (host.size() > s_max_length) return mapping;
  // Stays empty when no link was met; is_other_apps_area then judges the host text alone.
  mapping.resolved = std::move(resolved);
  // Marks a path that names the row's own directory, which checked_host refuses to have removed or
  // renamed.
  mapping.mount_directory = host == base;
  mapping.host = std::move(host);
  mapping.access = static_cast<ZvVfsAccess>(row->access);
  // Points at the member string, not at a copy, so a mapping must not be kept across a change of
  // the root.
  mapping.root = &root;
  return mapping;
}

// The main root wins when its file can be read. Otherwise the overlay's mapping is returned
// whether or not a file exists there, so with an overlay set, a file that is new in both trees is
// created in the overlay.
Vfs::Mapping Vfs::map(const char* device_path, ZvProcessId caller) {
  Mapping mapping = map_on(device_path, RootSelector::Main, caller);
  if (!m_overlay_root.empty() &&
      (mapping.host.empty() || access(mapping.host.c_str(), R_OK) != 0)) {
    Mapping overlay = map_on(device_path, RootSelector::Overlay, caller);
    if (!overlay.host.empty()) return overlay;
  }
  return mapping;
}

// Applies to app processes only. Both texts are tested because a link can stay inside the row's
// directory and still cross over: "apps/7/link" names app 7 while its resolved path may lie in
// "apps/8".
bool Vfs::is_other_apps_area(const Mapping& mapping, ZvProcessId caller) const {
  if (!zv_is_app_process(caller) || mapping.root == nullptr) return false;
  return other_apps_area(mapping.host, *mapping.root, caller) ||
         other_apps_area(mapping.resolved, *mapping.root, caller);
}

}  // namespace zv::fs

using zv::fs::Vfs;

namespace {

ZvProcessId caller() { return Zv_Vos_ProcessGetCurrentId(); }

// The host path of a device path, or "" when it maps nowhere.
std::string host_of(const char* path) {
  // Does no access check. Callers hand the empty result straight to the system call, which fails
  // on an empty path with ENOENT.
  if (path == nullptr) return {};
  return Vfs::the().map(path, caller()).host;
}

// What a call is going to do, compared by allowed() with the access column of the mount row.
enum class Need { Read, Write, ReadWrite };

bool allowed(ZvVfsAccess access, Need need) {
  switch (need) {
    case Need::Read: return access == kzv_vfs_read_only || access == kzv_vfs_read_write;
    case Need::Write: return access == kzv_vfs_write_only || access == kzv_vfs_read_write;
    case Need::ReadWrite: return access == kzv_vfs_read_write;
  }
  return false;
}

// Removing or renaming a row's own directory would pull the mount point from under every
// later call through that row.
enum class MountDirectory { Allowed, Refused };

// Maps and checks; an empty result means refused (errno EACCES).
std::string checked_host(const char* path, Need need,
                         MountDirectory mount_directory = MountDirectory::Allowed) {
  // A null path is told apart from a refusal by EINVAL. A path that maps nowhere is reported as
  // EACCES, like a forbidden one.
  if (path == nullptr) {
    errno = EINVAL;
    return {};
  }
  const ZvProcessId process = caller();
  const Vfs::Mapping mapping = Vfs::the().map(path, process);
  if (mapping.host.empty() || !allowed(mapping.access, need) ||
      Vfs::the().is_other_apps_area(mapping, process) ||
      (mount_directory == MountDirectory::Refused && mapping.mount_directory)) {
    errno = EACCES;
    return {};
  }
  return mapping.host;
}

// Removes the path, then its side files. A removal that fails (a directory that still holds
// entries) leaves the path in place, so its attributes stay; a path that is gone already
// loses what was left of them.
int remove_with_attributes(const char* path, int (*remove)(const char*)) {
  const int result = remove(host_of(path).c_str());
  if (result == 0 || errno == ENOENT) {
    // Removing the attributes can change errno; the caller must see the value left by the removal
    // itself.
    const int saved = errno;
    static_cast<void>(Zv_Xattr_RemoveAll(path));
    errno = saved;
  }
  return result;
}

// Falls back to the strictest need: a null mode, any '+' or an unknown first letter asks for both
// reading and writing, so only a read-write row accepts it. "rb" needs reading, "w" and "a"
// writing.
Need need_of_fopen_mode(const char* mode) {
  if (mode == nullptr || std::strchr(mode, '+') != nullptr) return Need::ReadWrite;
  if (mode[0] == 'r') return Need::Read;
  if (mode[0] == 'w' || mode[0] == 'a') return Need::Write;
  return Need::ReadWrite;
}

Need need_of_open_flags(int flags) {
  switch (flags & O_ACCMODE) {
    // Creating or truncating changes the tree even when the descriptor only reads.
    case O_RDONLY: return (flags & (O_CREAT | O_TRUNC)) != 0 ? Need::ReadWrite : Need::Read;
    case O_WRONLY: return Need::Write;
    default: return Need::ReadWrite;
  }
}

}  // namespace

const ZvVfsMount* zv_vfs_mount_table() { return s_mounts.data(); }

// Makes the working directory the main root. The root and the directories must be set before the
// loop, because creating a row's directory maps its prefix through both.
void zv_vfs_init(const char* app_root, const char* base_directory) {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    ZV_Assert_Fatal(__FILE__, __LINE__, __func__, "cannot read the working directory",
                    reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  }
  Vfs& vfs = Vfs::the();
  vfs.set_main_root(cwd);
  vfs.set_process_dirs(caller(), app_root, base_directory);
  const bool with_app_rows = app_root != nullptr && app_root[0] != '\0';
  for (const ZvVfsMount& mount : s_mounts) {
    if (mount.per_app != 0 && !with_app_rows) continue;
    static_cast<void>(zv_vfs_mkdir_r(mount.device_prefix));
  }
}

// A null or empty directory switches the overlay off.
void zv_vfs_set_overlay_root(const char* host_directory) {
  Vfs::the().set_overlay_root(host_directory);
}

// The buffer must hold kzv_vfs_path_size bytes, here as in the other calls that write a path.
void zv_vfs_get_root(char* buffer) {
  if (buffer == nullptr) return;
  copy_bounded(buffer, Vfs::the().main_root());
}

int zv_vfs_resolve(const char* device_path, char* out) {
  if (device_path == nullptr || out == nullptr) return -1;
  const std::string resolved = Vfs::the().resolve(device_path, caller());
  // A cut path would name another file.
  if (resolved.size() > s_max_length) {
    out[0] = '\0';
    return -1;
  }
  copy_bounded(out, resolved);
  return 0;
}

// Both outputs are optional and are written on failure too: the host path is then an empty string.
int zv_vfs_map(const char* device_path, char* out_host_path, ZvVfsAccess* out_access) {
  Vfs::Mapping mapping;
  if (device_path != nullptr) mapping = Vfs::the().map(device_path, caller());
  if (out_host_path != nullptr) copy_bounded(out_host_path, mapping.host);
  if (out_access != nullptr) *out_access = mapping.access;
  return mapping.host.empty() ? -1 : 0;
}

int zv_vfs_access_root(const char* device_path, int root_selector, int mode, char* out_host_path,
                       ZvVfsAccess* out_access) {
  // Cleared first, so that the early returns below leave an empty path and no access rather than
  // old values.
  if (out_host_path != nullptr) out_host_path[0] = '\0';
  if (out_access != nullptr) *out_access = kzv_vfs_no_access;
  Vfs& vfs = Vfs::the();
  if (root_selector != 0 && root_selector != 1) {
    errno = EINVAL;
    return -1;
  }
  const auto selector = root_selector == 0 ? Vfs::RootSelector::Main : Vfs::RootSelector::Overlay;
  // Each failure has its own errno: EINVAL for a bad selector or a null path, ENOTDIR for a root
  // that is not set, ENOENT for a path that maps nowhere. Only the chosen root is tried, without
  // map's fall-back to the overlay.
  if ((selector == Vfs::RootSelector::Main ? vfs.main_root() : vfs.overlay_root()).empty()) {
    errno = ENOTDIR;
    return -1;
  }
  if (device_path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const Vfs::Mapping mapping = vfs.map_on(device_path, selector, caller());
  if (out_host_path != nullptr) copy_bounded(out_host_path, mapping.host);
  if (out_access != nullptr) *out_access = mapping.access;
  if (mapping.host.empty()) {
    errno = ENOENT;
    return -1;
  }
  return access(mapping.host.c_str(), mode) == 0 ? 0 : -1;
}

FILE* zv_vfs_fopen(const char* path, const char* mode) {
  return std::fopen(host_of(path).c_str(), mode);
}

int zv_vfs_open(const char* path, int flags, mode_t mode) {
  return open(host_of(path).c_str(), flags, mode);
}

DIR* zv_vfs_opendir(const char* path) { return opendir(host_of(path).c_str()); }

int zv_vfs_mkdir(const char* path, mode_t mode) { return mkdir(host_of(path).c_str(), mode); }

int zv_vfs_rmdir(const char* path) { return remove_with_attributes(path, rmdir); }

int zv_vfs_rename(const char* from, const char* to) {
  const std::string host_from = host_of(from);
  const std::string host_to = host_of(to);
  // Two names of one file: rename(2) does nothing, and neither may the attributes.
  struct stat from_status {};
  struct stat to_status {};
  // Must be found out before the rename, after which the old name is normally gone. Different
  // device names can meet in one file: "/Resources/x" and "/mnt/sysassets/x" have the same host
  // path. lstat keeps a link apart from its target.
  const bool same_file = lstat(host_from.c_str(), &from_status) == 0 &&
                         lstat(host_to.c_str(), &to_status) == 0 &&
                         from_status.st_dev == to_status.st_dev &&
                         from_status.st_ino == to_status.st_ino;
  if (std::rename(host_from.c_str(), host_to.c_str()) != 0) return -1;
  // Reached only after a successful rename, so a failed one leaves the attributes with the old
  // name.
  if (!same_file) zv::fs::move_attributes(from, to);
  return 0;
}

int zv_vfs_remove(const char* path) { return remove_with_attributes(path, std::remove); }

int zv_vfs_unlink(const char* path) { return remove_with_attributes(path, unlink); }

int zv_vfs_stat(const char* path, struct stat* out) { return stat(host_of(path).c_str(), out); }

int zv_vfs_fstat(int fd, struct stat* out) {
  if (out == nullptr) return -1;
  const int result = fstat(fd, out);
  // A failed call leaves zeros in the caller's structure, not old contents.
  if (result != 0) std::memset(out, 0, sizeof *out);
  return result;
}

FILE* zv_vfs_fopen_checked(const char* path, const char* mode) {
  // The path is mapped once, and the host path that passed the check is the one opened.
  const std::string host = checked_host(path, need_of_fopen_mode(mode));
  return host.empty() ? nullptr : std::fopen(host.c_str(), mode);
}

int zv_vfs_open_checked(const char* path, int flags, mode_t mode) {
  const std::string host = checked_host(path, need_of_open_flags(flags));
  return host.empty() ? -1 : open(host.c_str(), flags, mode);
}

DIR* zv_vfs_opendir_checked(const char* path) {
  const std::string host = checked_host(path, Need::Read);
  return host.empty() ? nullptr : opendir(host.c_str());
}

int zv_vfs_stat_checked(const char* path, struct stat* out) {
  const std::string host = checked_host(path, Need::Read);
  return host.empty() ? -1 : stat(host.c_str(), out);
}

int zv_vfs_access_checked(const char* path, int mode) {
  const std::string host = checked_host(path, Need::Read);
  return host.empty() ? -1 : access(host.c_str(), mode);
}

int zv_vfs_mkdir_checked(const char* path, mode_t mode) {
  const std::string host = checked_host(path, Need::Write);
  return host.empty() ? -1 : mkdir(host.c_str(), mode);
}

int zv_vfs_rmdir_checked(const char* path) {
  // Only the verdict is used here. The device path is passed on because the side files are removed
  // by device path, not by host path.
  if (checked_host(path, Need::Write, MountDirectory::Refused).empty()) return -1;
  return zv_vfs_rmdir(path);
}

int zv_vfs_remove_checked(const char* path) {
  if (checked_host(path, Need::Write, MountDirectory::Refused).empty()) return -1;
  return zv_vfs_remove(path);
}

int zv_vfs_unlink_checked(const char* path) {
  if (checked_host(path, Need::Write, MountDirectory::Refused).empty()) return -1;
  return zv_vfs_unlink(path);
}

int zv_vfs_rename_checked(const char* from, const char* to) {
  // Both ends need write access, and neither may be a row's own directory: the source would take
  // the mount point away, the target could replace it.
  if (checked_host(from, Need::Write, MountDirectory::Refused).empty() ||
      checked_host(to, Need::Write, MountDirectory::Refused).empty()) {
    return -1;
  }
  return zv_vfs_rename(from, to);
}

int zv_vfs_read_checked(const char* path) {
  // Tells whether the row and the caller's area permit reading, not whether the file exists.
  return checked_host(path, Need::Read).empty() ? -1 : 0;
}

int zv_vfs_write_checked(const char* path) {
  return checked_host(path, Need::Write).empty() ? -1 : 0;
}

int zv_vfs_copy_checked(const char* from, const char* to) {
  // Both ends are checked before the copy starts, so a refused target leaves everything as it was.
  if (checked_host(from, Need::Read).empty() || checked_host(to, Need::Write).empty()) return -1;
  return zv_vfs_copy_file(from, to);
}

namespace zv::fs {

void vfs_set_main_root(const char* host_directory) { Vfs::the().set_main_root(host_directory); }

void vfs_set_process_dirs(uint32_t process, const char* app_root, const char* base_directory) {
  Vfs::the().set_process_dirs(process, app_root, base_directory);
}

}  // namespace zv::fs
