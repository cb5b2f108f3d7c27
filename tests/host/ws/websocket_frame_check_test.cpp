#include "host/ws/websocket_frame_check.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using zv::ws::ClientFrameCheck;

constexpr char upgrade_head[] =
    "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\n\r\n";

// One frame as a client writes it, with the length in its shortest form.
std::string frame(uint8_t opcode, const std::string& payload, bool masked) {
  std::string out(1, static_cast<char>(0x80 | opcode));
  const uint8_t mask = masked ? 0x80 : 0;
  const uint64_t size = payload.size();
  if (size < 126) {
    out += static_cast<char>(mask | size);
  } else if (size <= 0xffff) {
    out += static_cast<char>(mask | 126);
    for (int shift = 8; shift >= 0; shift -= 8) out += static_cast<char>(size >> shift);
  } else {
    out += static_cast<char>(mask | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(size >> shift);
  }
  if (masked) out += std::string("\x11\x22\x33\x44", 4);
  return out + payload;  // the payload's bytes do not matter to the check
}

// What passes when `stream` arrives in reads of `chunk` bytes, each read leaving the room the
// check asks for, as the receive call does.
std::string pass(ClientFrameCheck& check, const std::string& stream, size_t chunk) {
  std::string out;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    const std::string piece = stream.substr(at, chunk);
    const size_t room = check.held();
    std::vector<uint8_t> buffer(room + piece.size(), 0xEE);
    std::memcpy(buffer.data() + room, piece.data(), piece.size());
    const size_t kept = check.filter(buffer.data(), piece.size());
    out.append(reinterpret_cast<const char*>(buffer.data()), kept);
  }
  return out;
}

TEST(ClientFrameCheck, UnmaskedFramesAreTakenOutWhereverTheReadsSplitTheStream) {
  const std::string text = frame(1, "hello", true);
  const std::string medium = frame(2, std::string(300, 'm'), true);
  const std::string large = frame(2, std::string(70000, 'l'), true);
  const std::string close = frame(8, "\x03\xea", true);
  struct Case {
    const char* name;
    std::string stream;
    std::string passed;
    bool violated;
  };
  const Case cases[] = {
      {"masked frames of every length form", std::string(upgrade_head) + text + medium + large,
       std::string(upgrade_head) + text + medium + large, false},
      {"unmasked text between masked ones",
       std::string(upgrade_head) + text + frame(1, "bad", false) + close,
       std::string(upgrade_head) + text + close, true},
      {"unmasked frames of 16- and 64-bit lengths",
       std::string(upgrade_head) + frame(2, std::string(300, 'u'), false) + text +
           frame(2, std::string(70000, 'u'), false) + close,
       std::string(upgrade_head) + text + close, true},
      {"unmasked empty ping", std::string(upgrade_head) + frame(9, "", false) + text,
       std::string(upgrade_head) + text, true},
      // A request that asks for no websocket is not framed: its bytes all pass.
      {"plain HTTP", "GET / HTTP/1.1\r\nHost: x\r\n\r\n" + frame(1, "x", false),
       "GET / HTTP/1.1\r\nHost: x\r\n\r\n" + frame(1, "x", false), false},
  };
  for (const Case& c : cases) {
    for (const size_t chunk : {c.stream.size(), size_t{1}, size_t{2}, size_t{3}, size_t{7},
                               size_t{4096}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", reads of " << chunk);
      ClientFrameCheck check;
      EXPECT_EQ(pass(check, c.stream, chunk), c.passed);
      EXPECT_EQ(check.violated(), c.violated);
    }
  }
}

// The receive call checks a watched descriptor's stream. Once the connection is closed its
// number may be handed to another socket at once: that socket's bytes must reach its reader
// as sent, not through the check of the connection that had the number before.
TEST(ClientFrameWatch, ANumberClosedAndGivenToAnotherSocketIsReadAsThatSocket) {
  int first[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, first), 0);
  const int fd = first[0];
  zv::ws::watch_client_frames(fd);
  const std::string unmasked = frame(1, "hi", false);
  const std::string sent = std::string(upgrade_head) + unmasked;
  ASSERT_EQ(write(first[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  std::vector<char> buffer(4096);
  const ssize_t watched = recv(fd, buffer.data(), buffer.size(), 0);
  // The watched connection's unmasked frame is taken out.
  EXPECT_EQ(std::string(buffer.data(), watched > 0 ? static_cast<size_t>(watched) : 0),
            upgrade_head);
  EXPECT_TRUE(zv::ws::client_frames_violated(fd));

  ASSERT_EQ(close(first[0]), 0);
  ASSERT_EQ(close(first[1]), 0);
  int second[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, second), 0);
  if (second[0] != fd) {
    ASSERT_EQ(dup2(second[0], fd), fd);
    ASSERT_EQ(close(second[0]), 0);
  }
  EXPECT_FALSE(zv::ws::client_frames_violated(fd));
  ASSERT_EQ(write(second[1], unmasked.data(), unmasked.size()),
            static_cast<ssize_t>(unmasked.size()));
  const ssize_t plain = recv(fd, buffer.data(), buffer.size(), 0);
  EXPECT_EQ(std::string(buffer.data(), plain > 0 ? static_cast<size_t>(plain) : 0), unmasked);
  close(fd);
  close(second[1]);
  // Closing a number that is no descriptor still fails as the kernel says.
  EXPECT_EQ(close(fd), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
