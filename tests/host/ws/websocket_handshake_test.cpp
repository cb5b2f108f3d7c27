// The handshake rules on their own: no socket, no environment, a fixed clock.
#include "host/ws/websocket_handshake.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zv::ws::AuthorizationChoice;

// The four numbers are joined with dots in the User-Agent, so 27, 3, 14 and 65535 give
// 27.3.14.65535. Header names carry their trailing colon, and the order of the headers is checked
// too.
TEST(WebSocketHandshake, ClientHeadersCarryTheRelayRolesAndTheFirmwareVersion) {
  const auto headers = zv::ws::client_headers(27, 3, 14, 65535);
  struct Case {
    const char* name;
    const char* value;
  };
  const Case expected[] = {{"X-Relay-Host-Roles:", "APP_HOST"},
                           {"X-Relay-Host-ID:", "Ostiv Simulator"},
                           {"X-Relay-Host-Display-Name:", "Ostiv Simulator"},
                           {"User-Agent:", "Velqor Rumel/27.3.14.65535-sim-d2b0f0bc9f"}};
  // Must stop the test on a mismatch, because the loop indexes `expected` by the size of
  // `headers`.
  ASSERT_EQ(headers.size(), std::size(expected));
  for (size_t i = 0; i < headers.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(headers[i].name, expected[i].name);
    EXPECT_EQ(headers[i].value, expected[i].value);
  }
}

// The owner's value wins over the environment's, which is used when the owner has set none. The
// chosen value is sent if the connection is encrypted or the peer is loopback; otherwise it is
// refused and the decision carries no value. An unknown peer address counts as another machine.
// With no value from either source the choice is Missing, encrypted or not.
TEST(WebSocketHandshake, AuthorizationComesFromTheOwnerThenTheEnvironmentAndNeverInClear) {
  struct Case {
    const char* set;
    const char* environment;
    bool encrypted;
    const char* peer;
    AuthorizationChoice choice;
    const char* value;
  };
  const Case cases[] = {
      {"Bearer own", "Bearer env", false, "127.0.0.1", AuthorizationChoice::Send, "Bearer own"},
      {"", "Bearer env", false, "127.0.0.1", AuthorizationChoice::Send, "Bearer env"},
      {"", "", false, "127.0.0.1", AuthorizationChoice::Missing, ""},
      {"", "", true, "203.0.113.9", AuthorizationChoice::Missing, ""},
      {"Bearer own", "", false, "203.0.113.9", AuthorizationChoice::RefusedInClear, ""},
      {"", "Bearer env", false, "203.0.113.9", AuthorizationChoice::RefusedInClear, ""},
      {"Bearer own", "", true, "203.0.113.9", AuthorizationChoice::Send, "Bearer own"},
      {"Bearer own", "", false, "::1", AuthorizationChoice::Send, "Bearer own"},
      {"Bearer own", "", false, "", AuthorizationChoice::RefusedInClear, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + "|" + c.environment + "|" + c.peer +
                 (c.encrypted ? "|tls" : "|clear"));
    const auto decision = zv::ws::decide_authorization(c.set, c.environment, c.encrypted, c.peer);
    EXPECT_EQ(decision.choice, c.choice);
    EXPECT_EQ(decision.value, c.value);
  }
}

// Blank, negative and non-numeric text gives 0, meaning no retry time. Results too large for 32
// bits stop at UINT32_MAX instead of wrapping: 1,700,000,000 + 3,000,000,000 is 4,700,000,000,
// above 4,294,967,295.
TEST(WebSocketHandshake, RetryAfterIsSecondsFromNowOrAnHttpDate) {
  // A fixed clock lets the table hold exact sums, such as 1,700,000,030 for "30".
  constexpr uint64_t now = 1'700'000'000;
  struct Case {
    const char* text;
    uint32_t expected;
  };
  const Case cases[] = {
      {"30", 1'700'000'030},
      {"  30 ", 1'700'000'030},
      {"0", 1'700'000'000},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784'111'777},
      {"", 0},
      {"   ", 0},
      {"soon", 0},
      {"-5", 0},
      {"4294967296", UINT32_MAX},                  // more seconds than the field holds
      {"99999999999999999999999", UINT32_MAX},     // would overflow 64 bits
      {"3000000000", UINT32_MAX},                  // now + seconds beyond the field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zv::ws::retry_time_from(c.text, now), c.expected);
  }
}

// An unset control URI accepts every path in the table. Once set, the comparison is exact: a
// trailing slash or a different letter case is enough to be turned away.
TEST(WebSocketHandshake, ControlUriAcceptsOnlyItsExactPathWhenSet) {
  struct Case {
    std::optional<std::string> control_uri;
    const char* uri;
    bool accepted;
  };
  const Case cases[] = {
      {std::nullopt, "/", true},
      {std::nullopt, "/anything", true},
      {"/simulator", "/simulator", true},
      {"/simulator", "/other", false},
      {"/simulator", "/simulator/", false},
      {"/simulator", "/Simulator", false},
      {"/simulator", "", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control_uri.value_or("(unset)") + " <- " + c.uri);
    EXPECT_EQ(zv::ws::uri_accepted(c.control_uri, c.uri), c.accepted);
  }
}

// A bad key gives 400 and an unsupported version gives 426, so a client can tell which of the two
// to change. Sixteen bytes make 24 base64 characters, the last two being padding; a key with its
// padding missing or cut short is refused although its digits are the same.
TEST(WebSocketHandshake, UpgradeNeedsASixteenByteKeyAndVersion13) {
  struct Case {
    std::string_view key;
    std::string_view version;
    int status;
  };
  const Case cases[] = {
      {"dGhlIHNhbXBsZSBub25jZQ==", "13", 101},
      {"AAAAAAAAAAAAAAAAAAAA+/==", "13", 101},
      {"abc", "13", 400},
      {"", "13", 400},
      {"dGhlIHNhbXBsZSBub25jZQ", "13", 400},
      {"dGhlIHNhbXBsZSBub25jZQ=", "13", 400},
      {"!!!!!!!!!!!!!!!!!!!!!!==", "13", 400},
      {"dGhlIHNhbXBsZSBub25jZQ==x", "13", 400},
      {"dGhlIHNhbXBsZSBub25jZXNzIQ==", "13", 400},  // 20 bytes
      {"dGhlIHNhbXBsZSBub25jZQ==", "8", 426},
      {"dGhlIHNhbXBsZSBub25jZQ==", "", 426},
      {"dGhlIHNhbXBsZSBub25jZQ==", "14", 426},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + std::string(c.version));
    EXPECT_EQ(zv::ws::upgrade_status(c.key, c.version), c.status);
  }
}

TEST(WebSocketHandshake, OnlyLoopbackNamesAndAddressesCount) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {{"localhost", true},  {"LOCALHOST", true},  {"127.0.0.1", true},
                        {"127.8.9.10", true}, {"::1", true},        {"[::1]", true},
                        {"10.0.0.1", false},  {"128.0.0.1", false}, {"relay.example.com", false},
                        {"", false},          {"127.0.0.1.example.com", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(zv::ws::is_loopback_host(c.host), c.loopback);
  }
}

}  // namespace
