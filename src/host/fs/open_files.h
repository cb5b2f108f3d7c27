#pragma once
// The open descriptors and directories of the public file API, with the process that opened
// each; a member of the host context. One lock guards the entries and the directory-id table,
// and each call that closes an entry closes it under that lock, so a descriptor number reused
// by another thread's open never loses its entry.

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <vector>

#include "base/vos/lock.h"
#include "base/vos/thread.h"
#include "host/fs/public_file.h"

namespace zv::host {

// The open descriptors and directories of the public file API.
class OpenFiles {
 public:
  // The host context's table, for the public calls.
  static OpenFiles& the();

  OpenFiles() = default;
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;

  void add_file(int fd, ZvProcessId owner) {
    vos::LockGuard guard(m_lock);
    m_entries.push_back(Entry{Kind::File, fd, nullptr, owner});
  }

  // Whether the descriptor is one this API opened, has not closed and the caller may reach.
  bool has_file(int fd, ZvProcessId caller) {
    vos::LockGuard guard(m_lock);
    return find(Kind::File, fd, caller) != nullptr;
  }

  // Closes the descriptor and drops its entry while holding the lock, so a descriptor number
  // reused by another thread's open cannot lose its entry. A descriptor the API did not open
  // is left alone.
  int close_file(int fd, ZvProcessId caller) {
    vos::LockGuard guard(m_lock);
    if (find(Kind::File, fd, caller) == nullptr) {
      errno = EBADF;
      return -1;
    }
    // Linux releases the descriptor even when close reports an error; a record kept for it
    // would let closeall close the number after someone else has been given it.
    const int result = ::close(fd);
    erase_first(Kind::File, fd);
    return result;
  }

  // Takes the lowest free id, or -1.
  int reserve_directory_id() {
    vos::LockGuard guard(m_lock);
    for (int id = 0; id < kzv_file_directory_ids; ++id) {
      if (!m_directory_ids[id]) {
        m_directory_ids[id] = true;
        return id;
      }
    }
    return -1;
  }

  void release_directory_id(int id) {
    vos::LockGuard guard(m_lock);
    m_directory_ids[static_cast<size_t>(id)] = false;
  }

  void add_directory(int id, DIR* stream, ZvProcessId owner) {
    vos::LockGuard guard(m_lock);
    m_entries.push_back(Entry{Kind::Directory, id, stream, owner});
  }

  // The next name of the directory, or false at the end or for an id not in use.
  bool read_directory(int id, ZvProcessId caller, char (&name)[256]) {
    vos::LockGuard guard(m_lock);
    const Entry* entry = find(Kind::Directory, id, caller);
    if (entry == nullptr) return false;
    const dirent* next = readdir(entry->stream);
    if (next == nullptr || next->d_name[0] == '\0') return false;
    std::snprintf(name, sizeof name, "%s", next->d_name);
    return true;
  }

  int close_directory(int id, ZvProcessId caller) {
    vos::LockGuard guard(m_lock);
    const Entry* entry = find(Kind::Directory, id, caller);
    if (entry == nullptr) return 0;
    const int result = closedir(entry->stream);
    erase_first(Kind::Directory, id);
    m_directory_ids[static_cast<size_t>(id)] = false;
    return result;
  }

  struct Owned {
    bool is_file;
    int id;
  };

  // The owner's entries, newest first.
  std::vector<Owned> owned_by(ZvProcessId owner) {
    vos::LockGuard guard(m_lock);
    std::vector<Owned> owned;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
      if (it->owner == owner) owned.push_back(Owned{it->kind == Kind::File, it->id});
    }
    return owned;
  }

 private:
  enum class Kind { File, Directory };
  struct Entry {
    Kind kind;
    int id;       // host descriptor or directory id
    DIR* stream;  // directories only
    ZvProcessId owner;
  };

  // The entry of that kind and id, or null. Descriptor numbers and directory ids are easily
  // guessed, so an app reaches only the entries it opened itself; system processes reach all.
  const Entry* find(Kind kind, int id, ZvProcessId caller) REQUIRES(m_lock) {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
      if (it->kind == kind && it->id == id) {
        return !zv_is_app_process(caller) || it->owner == caller ? &*it : nullptr;
      }
    }
    return nullptr;
  }

  void erase_first(Kind kind, int id) REQUIRES(m_lock) {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
      if (it->kind == kind && it->id == id) {
        m_entries.erase(std::next(it).base());
        return;
      }
    }
  }

  vos::Lock m_lock;
  std::vector<Entry> m_entries GUARDED_BY(m_lock);  // oldest first
  std::array<bool, kzv_file_directory_ids> m_directory_ids GUARDED_BY(m_lock){};
};

}  // namespace zv::host
