#pragma once
// The rules of a websocket handshake, apart from libwebsockets: which headers a client sends,
// whether its Authorization may go out, what a refused handshake's Retry-After means, and
// which paths the control server accepts. Pure functions: what they need from the
// environment or the clock comes in as arguments.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv::ws {

struct HandshakeHeader {
  const char* name;  // with its colon, as libwebsockets takes it
  std::string value;
};

// The headers of every client handshake besides Authorization, for firmware version
// major.minor.patch.build.
std::array<HandshakeHeader, 4> client_headers(uint16_t major, uint16_t minor, uint16_t patch,
                                              uint16_t build);

enum class AuthorizationChoice : uint8_t {
  Send,           // the value goes out
  Missing,        // none set, none in the environment
  RefusedInClear  // never in clear text to another machine
};

struct AuthorizationDecision {
  AuthorizationChoice choice;
  std::string_view value;  // the value to send; empty unless `choice` is Send
};

// The owner's value wins over the environment's. `encrypted` and `peer` describe where the
// handshake really goes (after any redirect).
AuthorizationDecision decide_authorization(std::string_view set_value,
                                           std::string_view environment_value, bool encrypted,
                                           std::string_view peer);

// A Retry-After value as UTC seconds: seconds from `now_utc`, or an HTTP date; 0 when it is
// neither. Saturates at UINT32_MAX.
uint32_t retry_time_from(std::string_view text, uint64_t now_utc);

// With a control URI set, only that exact path is accepted; without one, every path.
bool uri_accepted(const std::optional<std::string>& control_uri, std::string_view uri);

// What a server answers to an upgrade request by its Sec-WebSocket-Key and
// Sec-WebSocket-Version (empty when absent): the upgrade itself (101), 400 for a key that is
// not the base64 form of 16 bytes, 426 for any version but 13 (answered with
// "Sec-WebSocket-Version: 13").
int upgrade_status(std::string_view key, std::string_view version);

// True for "localhost", 127.0.0.0/8 and ::1 (with or without brackets).
bool is_loopback_host(std::string_view host);

}  // namespace zv::ws
