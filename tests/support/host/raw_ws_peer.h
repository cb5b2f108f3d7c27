#pragma once
// A minimal websocket peer over a plain loopback socket, written for the tests so that they
// see the exact bytes on the wire: the handshake's headers and every frame's opcode, FIN bit
// and length. Blocking calls with time-outs; one connection per object.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zv::test {

struct Frame {
  uint8_t opcode = 0;  // 1 text, 2 binary, 0 continuation, 8 close
  bool fin = false;
  std::string payload;

  // A close frame's code, read big-endian from its first two bytes; 0 when it carries none.
  uint16_t close_code() const {
    if (payload.size() < 2) return 0;
    return static_cast<uint16_t>((static_cast<uint8_t>(payload[0]) << 8) |
                                 static_cast<uint8_t>(payload[1]));
  }
};

class RawWsPeer {
 public:
  RawWsPeer() = default;
  ~RawWsPeer();
  RawWsPeer(const RawWsPeer&) = delete;
  RawWsPeer& operator=(const RawWsPeer&) = delete;

  // Server role: listen on an IPv4 address (loopback unless told otherwise) at a free port;
  // accept one connection (accepting again drops the previous one).
  bool listen(const char* address = "127.0.0.1");
  uint16_t port() const { return m_port; }
  bool accept(std::chrono::milliseconds timeout);
  // Reads the client's handshake request; the request line and headers (names lower-case).
  bool read_request(std::chrono::milliseconds timeout);
  const std::string& request_line() const { return m_request_line; }
  const std::map<std::string, std::string>& headers() const { return m_headers; }
  // Answers 101 with the accept key, or any other status line and extra header lines.
  bool accept_upgrade();
  bool refuse(const std::string& status_line, const std::string& extra_headers);

  // Client role: connect to 127.0.0.1:port and upgrade on `path`; true when answered 101.
  bool connect(uint16_t port, const std::string& path, std::chrono::milliseconds timeout);
  int handshake_status() const { return m_status; }
  // Client role with a handshake request of the caller's own (the whole head, blank line
  // included); returns the answer's status code, 0 when none came. `receive_buffer` > 0 sets
  // a small socket receive buffer first, so that a peer that does not read fills it soon.
  int handshake(uint16_t port, const std::string& request, std::chrono::milliseconds timeout,
                int receive_buffer = 0);
  // Client frames go out masked unless this is turned off (a peer that breaks the rule).
  void set_masking(bool masked) { m_masking = masked; }
  // The bytes of one frame as send_frame would write them.
  std::string encode_frame(uint8_t opcode, bool fin, const std::string& payload) const;
  // Writes bytes as they are: several frames in one write, or anything else.
  bool send_raw(const std::string& bytes) { return write_all(bytes); }

  // Frames (masked in the client role, as the protocol asks).
  bool send_frame(uint8_t opcode, bool fin, const std::string& payload);
  bool send_text(const std::string& text) { return send_frame(1, true, text); }
  bool send_close(uint16_t code, const std::string& reason);
  std::optional<Frame> read_frame(std::chrono::milliseconds timeout);
  // Reads frames until a whole text message, skipping pings; nothing on time-out or close.
  std::optional<std::string> read_text(std::chrono::milliseconds timeout);
  // True when the connection ends (EOF) within the time-out.
  bool wait_eof(std::chrono::milliseconds timeout);

 private:
  bool read_exact(char* out, size_t count, std::chrono::milliseconds timeout);
  std::optional<std::string> read_head(std::chrono::milliseconds timeout);
  bool write_all(const std::string& bytes);

  int m_listen_fd = -1;
  int m_fd = -1;
  uint16_t m_port = 0;
  bool m_client = false;
  bool m_masking = true;
  int m_status = 0;
  std::string m_response_head;
  std::string m_buffer;
  std::string m_request_line;
  std::map<std::string, std::string> m_headers;
};

// The Sec-WebSocket-Accept value for a key.
std::string websocket_accept_key(const std::string& key);

}  // namespace zv::test
