/*
 * Builds and judges the parts of a websocket handshake as plain values, leaving the sending and
 * the connection to the caller. The functions share no state and can be called in any order. The
 * one link between them is the loopback test, which lets credentials go out unencrypted to this
 * machine; the service loop uses the same test to decide whether a new listener deserves a
 * warning.
 */
#include "host/ws/websocket_handshake.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/util/http_helpers.h"

namespace zv::ws {

std::array<HandshakeHeader, 4> client_headers(uint16_t major, uint16_t minor, uint16_t patch,
                                              uint16_t build) {
  char user_agent[128];
  // Four five-digit numbers still fit the buffer, and the text is copied into the returned
  // header's string, so the local array may go.
  std::snprintf(user_agent, sizeof user_agent, "Velqor Rumel/%u.%u.%u.%u-sim-d2b0f0bc9f",
                unsigned{major}, unsigned{minor}, unsigned{patch}, unsigned{build});
  return {{{"X-Relay-Host-Roles:", "APP_HOST"},
           {"X-Relay-Host-ID:", "Ostiv Simulator"},
           {"X-Relay-Host-Display-Name:", "Ostiv Simulator"},
           {"User-Agent:", user_agent}}};
}

AuthorizationDecision decide_authorization(std::string_view set_value,
                                           std::string_view environment_value, bool encrypted,
                                           std::string_view peer) {
  // The result is a view into one of the two arguments, so the caller's string must outlive the
  // decision.
  const std::string_view value = !set_value.empty() ? set_value : environment_value;
  if (value.empty()) return {AuthorizationChoice::Missing, {}};
  // Credentials never cross the network in clear text.
  if (!encrypted && !is_loopback_host(peer)) return {AuthorizationChoice::RefusedInClear, {}};
  return {AuthorizationChoice::Send, value};
}

uint32_t retry_time_from(std::string_view text, uint64_t now_utc) {
  std::string_view value = text;
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  if (value.empty()) return 0;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    uint64_t seconds = 0;
    for (char c : value) {
      seconds = seconds * 10 + static_cast<uint64_t>(c - '0');
      // Checking after each digit keeps the 64-bit sum from wrapping, however long the digits run.
      // With now_utc 1000, "120" gives 1120.
      if (seconds > UINT32_MAX) return UINT32_MAX;
    }
    const uint64_t when = now_utc + seconds;
    return when > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(when);
  }
  return Zv_Http_ParseDate(std::string(value).c_str());
}

bool uri_accepted(const std::optional<std::string>& control_uri, std::string_view uri) {
  return !control_uri.has_value() || uri == *control_uri;
}

int upgrade_status(std::string_view key, std::string_view version) {
  // The version is judged first: a wrong version with a bad key gets 426, not 400.
  if (version != "13") return 426;
  // 16 bytes in base64: 22 characters of its alphabet and two of padding.
  const auto base64_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/';
  };
  // The size test comes first because substr(22) throws on a shorter key.
  if (key.size() != 24 || key.substr(22) != "==" ||
      !std::all_of(key.begin(), key.begin() + 22, base64_char)) {
    return 400;
  }
  return 101;
}

bool is_loopback_host(std::string_view host) {
  std::string name(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "localhost" || name == "::1") return true;
  in_addr address{};
  // Only a full dotted address parses; no name is looked up, so any other host name counts as
  // remote.
  if (inet_pton(AF_INET, name.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace zv::ws
