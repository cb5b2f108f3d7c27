/*
 * Walks one device directory as it appears in two roots and hands each entry to a callback. Both
 * copies are read completely and sorted before the first callback, then merged like two sorted
 * lists, so sorting and merging must use the same comparison. A failure while listing gives -1
 * before anything is reported; once the merge has begun, the result is 0 however it ends.
 */
#include "host/fs/filesystem_walk.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs/vfs.h"

namespace {

constexpr size_t s_max_path = 259;

struct DirCloser {
  void operator()(DIR* stream) const { closedir(stream); }
};

// `next` is the merge position, and head() may be called only while done() is false.
struct Listing {
  std::string host_directory;
  std::vector<std::string> names;  // sorted
  size_t next = 0;

  bool done() const { return next >= names.size(); }
  const std::string& head() const { return names[next]; }
};

enum class ListResult { Ok, Failed };

// Lists one root's copy of the directory; a root without it contributes nothing.
ListResult list_root(const char* directory, int selector, Listing& listing) {
  char host_path[kzv_vfs_path_size];
  if (zv_vfs_access_root(directory, selector, R_OK, host_path, nullptr) != 0) return ListResult::Ok;
  if (std::strlen(host_path) > s_max_path) return ListResult::Failed;
  std::unique_ptr<DIR, DirCloser> stream(opendir(host_path));
  if (!stream) {
    return errno == ENOENT || errno == ENOTDIR ? ListResult::Ok : ListResult::Failed;
  }
  listing.host_directory = host_path;
  // No name is filtered out, so "." and ".." go through the merge like the others.
  while (const dirent* entry = readdir(stream.get())) {
    listing.names.emplace_back(entry->d_name);
  }
  std::sort(listing.names.begin(), listing.names.end(), [](const std::string& a, const std::string& b) {
    return zv::host::compare_entry_names(a.c_str(), b.c_str()) < 0;
  });
  return ListResult::Ok;
}

std::string_view walked_directory(std::string_view directory) {
  for (std::string_view prefix : {std::string_view("/system"), std::string_view("/media")}) {
    // The prefix must end at a slash or at the end of the path: "/system/app" becomes "/app" and
    // "/system" becomes empty, but "/systems" stays whole. At most one prefix is removed.
    if (directory.substr(0, prefix.size()) == prefix &&
        (directory.size() == prefix.size() || directory[prefix.size()] == '/')) {
      directory.remove_prefix(prefix.size());
      break;
    }
  }
  return directory;
}

}  // namespace

namespace zv::host {

int compare_entry_names(const char* a, const char* b) {
  const auto lower = [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
  };
  const auto* left = reinterpret_cast<const unsigned char*>(a);
  const auto* right = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0;; ++i) {
    const unsigned char l = lower(left[i]);
    const unsigned char r = lower(right[i]);
    if (l != r) return l < r ? -1 : 1;
    if (l == '\0') break;
  }
  // The names differ at most in case here, and the byte comparison settles it: "B" comes before
  // "b". The result is 0 only for identical names, so the merge keeps "Readme" and "readme" as two
  // entries.
  return std::strcmp(a, b);
}

}  // namespace zv::host

int Zvutil_Filesystem_ForEachEntry(const char* directory, ZvFilesystemEntryFn function,
                                   void* user_data) {
  if (directory == nullptr || function == nullptr) return -1;
  Listing main_listing;
  Listing overlay_listing;
  if (list_root(directory, 0, main_listing) == ListResult::Failed) return -1;
  if (list_root(directory, 1, overlay_listing) == ListResult::Failed) return -1;

  auto entry = std::make_unique<ZvFilesystemEntry>();
  // One record serves the whole walk, so a callback that wants to keep an entry has to copy it.
  std::memset(entry.get(), 0, sizeof *entry);
  entry->valid = 1;
  std::snprintf(entry->directory, sizeof entry->directory, "%.*s",
                static_cast<int>(walked_directory(directory).size()),
                walked_directory(directory).data());

  // With a and c in the main root and b and c in the overlay, this reports a from main, b from the
  // overlay, then steps past main's c and reports the overlay's.
  while (!main_listing.done() || !overlay_listing.done()) {
    Listing* taken = nullptr;
    if (main_listing.done()) {
      taken = &overlay_listing;
    } else if (overlay_listing.done()) {
      taken = &main_listing;
    } else {
      const int order =
          zv::host::compare_entry_names(main_listing.head().c_str(), overlay_listing.head().c_str());
      if (order == 0) ++main_listing.next;  // reported once, from the overlay
      taken = order < 0 ? &main_listing : &overlay_listing;
    }
    const std::string& name = taken->head();
    ++taken->next;

    std::snprintf(entry->name, sizeof entry->name, "%s", name.c_str());
    const std::string host_path = taken->host_directory + "/" + name;
    if (host_path.size() > s_max_path) return 0;
    if (stat(host_path.c_str(), &entry->status) != 0) {
      if (name.rfind("..", 0) == 0) continue;
      return 0;
    }
    if (!function(entry.get(), user_data)) return 0;
  }
  return 0;
}
