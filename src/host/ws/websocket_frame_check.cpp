// The mask check on client frames, and the receive call through which libwebsockets reads.
//
// libwebsockets reads plain connections with recv(); this file defines recv for the process,
// so that call comes here first. A descriptor that is not a watched server connection is read
// as it is; a watched one is read, and what it sent is scanned before libwebsockets sees it.
// The table of watched connections is process-wide on purpose: recv has no other way to find
// it. It is keyed by descriptor; this file also defines close for the process, which forgets
// a watched number before it is freed, so a number reused for another socket is never taken
// for the connection it belonged to. (Asking the socket for its identity at every read would
// cost a system call a message.)
#include "host/ws/websocket_frame_check.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "base/util/no_destructor.h"
#include "base/vos/lock.h"

namespace zv::ws {

namespace {

constexpr char head_end[] = "\r\n\r\n";
constexpr char upgrade_word[] = "websocket";
constexpr uint8_t mask_bit = 0x80;

char lower(uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

}  // namespace

void ClientFrameCheck::start_payload() {
  m_stage = Stage::Mask;
  m_needed = 4;
}

size_t ClientFrameCheck::filter(uint8_t* buffer, size_t count) {
  // Bytes are read from `in` and kept at `out`; `out` never passes `in`, since the one byte
  // held back had its room before the new ones.
  size_t out = 0;
  size_t in = held();
  const size_t end = in + count;
  const auto keep = [&](uint8_t c) {
    if (!m_dropping) buffer[out++] = c;
  };
  while (in < end) {
    const uint8_t c = buffer[in];
    switch (m_stage) {
      case Stage::Head:
        // The head names "websocket" in its Upgrade header; a request that does not is
        // answered over HTTP and its connection carries no frames.
        if (!m_upgrade) {
          if (lower(c) == upgrade_word[m_upgrade_match]) {
            if (++m_upgrade_match == sizeof upgrade_word - 1) m_upgrade = true;
          } else {
            m_upgrade_match = lower(c) == upgrade_word[0] ? 1 : 0;
          }
        }
        if (c == static_cast<uint8_t>(head_end[m_head_end])) {
          if (++m_head_end == sizeof head_end - 1) m_stage = m_upgrade ? Stage::First : Stage::Off;
        } else {
          m_head_end = c == '\r' ? 1 : 0;
        }
        buffer[out++] = c;
        ++in;
        break;
      case Stage::First:
        m_first = c;
        m_stage = Stage::Second;
        ++in;
        break;
      case Stage::Second: {
        m_dropping = (c & mask_bit) == 0;
        if (m_dropping) m_violated = true;
        keep(m_first);
        keep(c);
        const uint8_t length = c & 0x7f;
        if (length == 126 || length == 127) {
          m_stage = Stage::Length;
          m_needed = length == 126 ? 2 : 8;
          m_payload = 0;
        } else {
          m_payload = length;
          // An unmasked frame has no masking key.
          if (m_dropping) {
            m_stage = m_payload == 0 ? Stage::First : Stage::Payload;
          } else {
            start_payload();
          }
        }
        ++in;
        break;
      }
      case Stage::Length:
        keep(c);
        m_payload = (m_payload << 8) | c;
        if (--m_needed == 0) {
          if (m_dropping) {
            m_stage = m_payload == 0 ? Stage::First : Stage::Payload;
          } else {
            start_payload();
          }
        }
        ++in;
        break;
      case Stage::Mask:
        keep(c);
        if (--m_needed == 0) m_stage = m_payload == 0 ? Stage::First : Stage::Payload;
        ++in;
        break;
      case Stage::Payload: {
        const uint64_t left = end - in;
        const size_t take = static_cast<size_t>(left < m_payload ? left : m_payload);
        if (!m_dropping) {
          std::memmove(buffer + out, buffer + in, take);
          out += take;
        }
        in += take;
        m_payload -= take;
        if (m_payload == 0) m_stage = Stage::First;
        break;
      }
      case Stage::Off:
        std::memmove(buffer + out, buffer + in, end - in);
        out += end - in;
        in = end;
        break;
    }
  }
  return out;
}

namespace {

struct Watched {
  ClientFrameCheck check;
};

// Lock order: a leaf; nothing is called while it is held but the scan.
class WatchTable {
 public:
  void watch(int fd) {
    struct stat identity {};
    if (fstat(fd, &identity) != 0) return;
    vos::LockGuard guard(m_lock);
    erase(fd);
    m_watched.emplace(fd, Watched{});
    mark(fd, true);
    m_count.fetch_add(1, std::memory_order_release);
  }

  // Called for every close in the process, also from a signal handler: a number that is not
  // watched is told without the lock.
  void forget(int fd) {
    if (m_count.load(std::memory_order_acquire) == 0) return;
    if (fd < max_marked && !marked(fd)) return;
    vos::LockGuard guard(m_lock);
    erase(fd);
  }

  bool violated(int fd) {
    if (m_count.load(std::memory_order_acquire) == 0) return false;
    vos::LockGuard guard(m_lock);
    const auto it = m_watched.find(fd);
    return it != m_watched.end() && it->second.check.violated();
  }

  bool any_violated() const { return m_violated.load(std::memory_order_acquire) > 0; }

  ssize_t receive(int fd, void* buffer, size_t length, int flags) {
    if (m_count.load(std::memory_order_acquire) == 0 || (flags & MSG_PEEK) != 0) {
      return recvfrom(fd, buffer, length, flags, nullptr, nullptr);
    }
    vos::LockGuard guard(m_lock);
    const auto it = m_watched.find(fd);
    if (it == m_watched.end()) {
      return recvfrom(fd, buffer, length, flags, nullptr, nullptr);
    }
    ClientFrameCheck& check = it->second.check;
    if (check.idle()) return recvfrom(fd, buffer, length, flags, nullptr, nullptr);
    // Room for the byte the check holds back; libwebsockets reads kilobytes at a time.
    const size_t room = check.held();
    if (length <= room) {
      errno = EAGAIN;
      return -1;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    const ssize_t received = recvfrom(fd, bytes + room, length - room, flags, nullptr, nullptr);
    if (received <= 0) return received;
    const bool was_violated = check.violated();
    const size_t kept = check.filter(bytes, static_cast<size_t>(received));
    if (check.violated() && !was_violated) m_violated.fetch_add(1, std::memory_order_release);
    if (kept > 0) return static_cast<ssize_t>(kept);
    // All of it was held back or dropped: nothing to read now.
    errno = EAGAIN;
    return -1;
  }

 private:
  void erase(int fd) REQUIRES(m_lock) {
    const auto it = m_watched.find(fd);
    if (it == m_watched.end()) return;
    if (it->second.check.violated()) m_violated.fetch_sub(1, std::memory_order_release);
    m_watched.erase(it);
    mark(fd, false);
    m_count.fetch_sub(1, std::memory_order_release);
  }

  // Which of the lower descriptor numbers are watched, readable without the lock.
  static constexpr int max_marked = 1024;
  bool marked(int fd) const {
    return (m_marks[fd / 64].load(std::memory_order_acquire) >> (fd % 64) & 1U) != 0;
  }
  void mark(int fd, bool on) REQUIRES(m_lock) {
    if (fd >= max_marked) return;
    const uint64_t bit = uint64_t{1} << (fd % 64);
    if (on) {
      m_marks[fd / 64].fetch_or(bit, std::memory_order_release);
    } else {
      m_marks[fd / 64].fetch_and(~bit, std::memory_order_release);
    }
  }

  vos::Lock m_lock;
  std::unordered_map<int, Watched> m_watched GUARDED_BY(m_lock);
  std::array<std::atomic<uint64_t>, max_marked / 64> m_marks{};
  std::atomic<size_t> m_count{0};     // entries in m_watched
  std::atomic<size_t> m_violated{0};  // entries whose check is violated
};

WatchTable& watch_table() {
  static NoDestructor<WatchTable> s_table;
  return *s_table;
}

}  // namespace

void watch_client_frames(int fd) {
  if (fd >= 0) watch_table().watch(fd);
}

void forget_client_frames(int fd) {
  if (fd >= 0) watch_table().forget(fd);
}

bool client_frames_violated(int fd) { return fd >= 0 && watch_table().violated(fd); }

bool any_client_frames_violated() { return watch_table().any_violated(); }

}  // namespace zv::ws

// The process's recv: libwebsockets' reads come through here (see the top of the file).
extern "C" ssize_t recv(int fd, void* buffer, size_t length, int flags) {
  return zv::ws::watch_table().receive(fd, buffer, length, flags);
}

// The process's close: a watched number is forgotten before the kernel may give it to another
// socket. The call itself is the kernel's, as the C library's is.
extern "C" int close(int fd) {
  zv::ws::forget_client_frames(fd);
  return static_cast<int>(syscall(SYS_close, fd));
}
