/*
 * Speaks the websocket protocol by hand over one blocking TCP socket, in either role. A server
 * goes through listen, accept, read_request and then accept_upgrade or refuse; a client goes
 * through connect, or through handshake with a request of its own. Both then exchange frames,
 * which encode_frame builds and read_frame takes apart. Heads and frames are parsed out of
 * m_buffer, which keeps bytes received beyond what a call needed, so a frame that arrives together
 * with the handshake is not lost.
 */
#include "support/host/raw_ws_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>

namespace zv::test {

namespace {

using Clock = std::chrono::steady_clock;

std::string base64(const unsigned char* data, size_t length) {
  // Every 3 bytes started give 4 characters, and EVP_EncodeBlock adds a terminating NUL, hence the
  // extra byte. A 20-byte digest needs 4 * 7 + 1 = 29 bytes; the resize then drops the NUL and
  // leaves 28 characters.
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data,
                                      static_cast<int>(length));
  out.resize(static_cast<size_t>(written));
  return out;
}

std::string lower(std::string text) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char may hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t");
  const size_t end = text.find_last_not_of(" \t\r");
  // Text of spaces and tabs alone has no start; substr would throw for npos, so it becomes an
  // empty string here.
  return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

}  // namespace

// Hashes the key's base64 text as it was sent, without decoding it, joined to the fixed GUID of
// the websocket standard. Both roles use it: the server to answer, the client to check the answer.
std::string websocket_accept_key(const std::string& key) {
  const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  return base64(digest, sizeof digest);
}

RawWsPeer::~RawWsPeer() {
  if (m_fd >= 0) ::close(m_fd);
  if (m_listen_fd >= 0) ::close(m_listen_fd);
}

// The host must be a numeric IPv4 address, since inet_pton resolves no names. After a failure the
// socket stays in m_listen_fd and the destructor closes it.
bool RawWsPeer::listen(const char* host) {
  m_listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (m_listen_fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) return false;
  if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listen_fd, 4) != 0) {
    return false;
  }
  // The port was left 0 for bind, so the kernel chose a free one; only getsockname tells which.
  socklen_t size = sizeof address;
  ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &size);
  m_port = ntohs(address.sin_port);
  return true;
}

// Polls first, because ::accept alone would wait without limit. On a time-out the previous
// connection and its state stay as they were.
bool RawWsPeer::accept(std::chrono::milliseconds timeout) {
  pollfd waiting{m_listen_fd, POLLIN, 0};
  if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return false;
  // A listener that accepts again starts a fresh connection.
  if (m_fd >= 0) ::close(m_fd);
  // Bytes and headers left from the previous connection would otherwise be read as part of the new
  // one.
  m_buffer.clear();
  m_headers.clear();
  m_request_line.clear();
  m_fd = ::accept(m_listen_fd, nullptr, nullptr);
  return m_fd >= 0;
}

// Fills m_buffer until it holds `count` bytes, then takes exactly those from its front. One
// deadline covers all the rounds, so a peer that trickles bytes cannot extend the wait. On failure
// `out` is untouched and what has arrived stays buffered.
bool RawWsPeer::read_exact(char* out, size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (m_buffer.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{m_fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[65536];
    const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    m_buffer.append(chunk, static_cast<size_t>(got));
  }
  std::memcpy(out, m_buffer.data(), count);
  m_buffer.erase(0, count);
  return true;
}

std::optional<std::string> RawWsPeer::read_head(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const size_t end = m_buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      // Keeps the last line's CRLF but not the blank line, so read_request finds an end for every
      // line. The erase removes all 4 bytes of the separator, and what follows is left for
      // read_frame.
      std::string head = m_buffer.substr(0, end + 2);
      m_buffer.erase(0, end + 4);
      return head;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd waiting{m_fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (got <= 0) return std::nullopt;
    m_buffer.append(chunk, static_cast<size_t>(got));
  }
}

bool RawWsPeer::read_request(std::chrono::milliseconds timeout) {
  const auto head = read_head(timeout);
  if (!head) return false;
  size_t start = 0;
  bool first = true;
  while (start < head->size()) {
    const size_t end = head->find("\r\n", start);
    const std::string line = head->substr(start, end - start);
    start = end + 2;
    if (first) {
      m_request_line = line;
      first = false;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    m_headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
  }
  return true;
}

bool RawWsPeer::write_all(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a connection closed
    // by the other side a false result instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Needs read_request first, which stores the key under its lower-case name. Without a key nothing
// is sent.
bool RawWsPeer::accept_upgrade() {
  const auto key = m_headers.find("sec-websocket-key");
  if (key == m_headers.end()) return false;
  return write_all("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                   websocket_accept_key(key->second) + "\r\n\r\n");
}

// Each line in `extra_headers` must bring its own CRLF, as Content-Length follows directly; an
// empty string adds none.
bool RawWsPeer::refuse(const std::string& status_line, const std::string& extra_headers) {
  return write_all("HTTP/1.1 " + status_line + "\r\n" + extra_headers +
                   "Content-Length: 0\r\nConnection: close\r\n\r\n");
}

int RawWsPeer::handshake(uint16_t port, const std::string& request,
                         std::chrono::milliseconds timeout, int receive_buffer) {
  // From here on encode_frame masks what this object sends, unless masking was turned off.
  m_client = true;
  m_status = 0;
  m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Set before connecting, because the receive window offered to the other side starts from this
  // size.
  if (receive_buffer > 0) {
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
  const int one = 1;
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!write_all(request)) return 0;
  const auto head = read_head(timeout);
  if (!head) return 0;
  // The code follows the 9 characters of "HTTP/1.1 ", so "HTTP/1.1 101" gives 101. A shorter head
  // leaves the status 0.
  if (head->size() > 12) m_status = std::atoi(head->c_str() + 9);
  m_response_head = *head;
  return m_status;
}

bool RawWsPeer::connect(uint16_t port, const std::string& path,
                        std::chrono::milliseconds timeout) {
  unsigned char nonce[16];
  std::random_device random;
  for (unsigned char& byte : nonce) byte = static_cast<unsigned char>(random());
  const std::string key = base64(nonce, sizeof nonce);
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: " + key +
                              "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  // A 101 alone is not enough: the answer must also contain the accept value computed from this
  // call's random key.
  return handshake(port, request, timeout) == 101 &&
         m_response_head.find(websocket_accept_key(key)) != std::string::npos;
}

bool RawWsPeer::send_frame(uint8_t opcode, bool fin, const std::string& payload) {
  return write_all(encode_frame(opcode, fin, payload));
}

// Lengths below 126 fit in the second byte; 126 and 127 there announce a 2-byte or 8-byte
// big-endian length. A payload of 300 bytes is written as 126, 0x01, 0x2C. The opcode and FIN bit
// are not checked, so a test can also build frames that break the protocol.
std::string RawWsPeer::encode_frame(uint8_t opcode, bool fin, const std::string& payload) const {
  std::string frame;
  frame += static_cast<char>((fin ? 0x80 : 0) | opcode);
  const bool masked = m_client && m_masking;
  const uint8_t mask_bit = masked ? 0x80 : 0;
  if (payload.size() < 126) {
    frame += static_cast<char>(mask_bit | payload.size());
  } else if (payload.size() <= 0xFFFF) {
    frame += static_cast<char>(mask_bit | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
  } else {
    frame += static_cast<char>(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame += static_cast<char>((static_cast<uint64_t>(payload.size()) >> shift) & 0xFF);
    }
  }
  if (masked) {
    // A fixed mask gives the same bytes on the wire for the same payload.
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    for (size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  } else {
    frame += payload;
  }
  return frame;
}

bool RawWsPeer::send_close(uint16_t code, const std::string& reason) {
  std::string payload;
  // The code goes high byte first, as Frame::close_code reads it: 1000 becomes 0x03 0xE8.
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xFF);
  payload += reason;
  return send_frame(8, true, payload);
}

// The time-out applies to each part anew (head, extended length, mask, payload), so a slow frame
// may take longer than `timeout` in all.
std::optional<Frame> RawWsPeer::read_frame(std::chrono::milliseconds timeout) {
  char head[2];
  if (!read_exact(head, 2, timeout)) return std::nullopt;
  Frame frame;
  frame.fin = (head[0] & 0x80) != 0;
  frame.opcode = static_cast<uint8_t>(head[0] & 0x0F);
  const bool masked = (head[1] & 0x80) != 0;
  uint64_t length = static_cast<uint8_t>(head[1]) & 0x7F;
  if (length == 126 || length == 127) {
    const size_t count = length == 126 ? 2 : 8;
    char extended[8];
    if (!read_exact(extended, count, timeout)) return std::nullopt;
    length = 0;
    // The cast keeps a byte of 0x80 or more from being sign-extended into the upper bits. The
    // bytes 0x01, 0x2C give 1 * 256 + 44 = 300.
    for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<uint8_t>(extended[i]);
  }
  char mask[4] = {};
  if (masked && !read_exact(mask, 4, timeout)) return std::nullopt;
  frame.payload.resize(length);
  if (length > 0 && !read_exact(frame.payload.data(), length, timeout)) return std::nullopt;
  if (masked) {
    for (size_t i = 0; i < length; ++i) frame.payload[i] = static_cast<char>(frame.payload[i] ^ mask[i % 4]);
  }
  return frame;
}

std::optional<std::string> RawWsPeer::read_text(std::chrono::milliseconds timeout) {
  std::string message;
  for (;;) {
    const auto frame = read_frame(timeout);
    if (!frame || frame->opcode == 8) return std::nullopt;
    // Pings and pongs may come between the fragments of a message, so they are passed over without
    // touching the text gathered so far. Pings are not answered.
    if (frame->opcode == 9 || frame->opcode == 10) continue;
    if (frame->opcode == 2 && message.empty() && frame->fin) continue;  // binary: not text
    message += frame->payload;
    if (frame->fin) return message;
  }
}

bool RawWsPeer::wait_eof(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{m_fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    // Discards whatever still arrives while waiting. A receive error such as a reset counts as the
    // end too.
    const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (got <= 0) return true;
  }
}

}  // namespace zv::test
