// The messaging module over the companion loopback: the test plays the peer on a queue of its
// own and the link's notices reach the module as the runner hands them (61 and 86/0).

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "support/js/api_fixture.h"
#include "support/services/named_queue.h"
#include "base/msg_types.h"
#include "js/modules/module_entries.h"
#include "services/appcomm/app_comm.h"
#include "services/appdata/app_data.h"
#include "services/startup/services_context.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class Messaging : public ApiTest {
 protected:
  void SetUp() override {
    start_engine();
    ASSERT_EQ(Zv_AppComm_RegisterSimPeer(m_peer.handle()), kzv_ok);
  }

  Lines script(const std::string& body) {
    Lines lines = run("function out(v) { console.log(String(v)); }\n" + body);
    for (std::string& line : lines) {
      const size_t mark = line.find("> ");
      if (mark != std::string::npos) line = line.substr(mark + 2);
    }
    return lines;
  }

  // Hands the app what the link and the module posted to its queue, as the runner does, until
  // nothing new arrives; the console lines printed meanwhile.
  Lines pump() {
    Lines all;
    for (;;) {
      EXPECT_TRUE(m_app.heartbeat());
      const std::vector<ZvVosQueueMsg> messages = m_app.other_messages();
      if (m_seen == messages.size()) break;
      std::vector<ZvVosQueueMsg> fresh(messages.begin() + static_cast<long>(m_seen),
                                       messages.end());
      m_seen = messages.size();
      testing::internal::CaptureStdout();
      EXPECT_TRUE(m_app.run([&] {
        for (const ZvVosQueueMsg& message : fresh) {
          if (message.type == kzv_msg_app_comm) {
            Zvapp_Calyx_HandleAppCommMsg(message.subtype, message.payload);
          } else if (message.type == kzv_msg_js_port && message.subtype == 0) {
            Zv_JsApi_Messaging_OnDataSent();
          }
        }
      }));
      const std::string printed = testing::internal::GetCapturedStdout();
      m_printed += printed;
      Lines lines = console_lines(printed);
      for (std::string& line : lines) {
        const size_t mark = line.find("> ");
        if (mark != std::string::npos) line = line.substr(mark + 2);
        all.push_back(line);
      }
    }
    return all;
  }

  static void set_state(uint32_t state, uint32_t error) {
    const ZvAppCommSessionState session{state, error};
    ASSERT_EQ(Zv_AppComm_SetSessionState(&session), kzv_ok);
  }

  // The messages the app sent to the peer, as hex, each taken (deleted) as the peer does.
  std::vector<std::string> peer_received() {
    std::vector<std::string> out;
    for (const ZvVosQueueMsg& message : m_peer.drain()) {
      uint32_t words[4] = {};
      std::memcpy(words, message.payload, sizeof words);
      std::string bytes(words[2], '\0');
      EXPECT_EQ(services::Context::the().app_data().take(
                    static_cast<int32_t>(words[3]), 112,
                    reinterpret_cast<uint8_t*>(bytes.data()), words[2]),
                kzv_ok);
      out.push_back(hex(bytes));
    }
    return out;
  }

  static void deliver(const std::vector<uint8_t>& bytes) {
    const uint32_t owner = services::Context::the().app_comm().session_app();
    ASSERT_EQ(Zv_AppComm_DeliverToApp(owner, static_cast<uint32_t>(bytes.size()), bytes.data()),
              kzv_ok);
  }

  NamedQueue m_peer{"peer"};
  size_t m_seen = 0;
  std::string m_printed;  // all that pump() saw printed, log lines included
};

constexpr const char* listeners =
    "var m = require('messaging'); var s = m.peerSocket;\n"
    "s.onopen = function() { out('open ' + s.readyState); };\n"
    "s.onclose = function(e) { out('close ' + e.code + ' ' + e.reason + ' ' + e.wasClean); };\n"
    "s.addEventListener('close', function(e) { out('listener ' + e.type); });\n"
    "s.onerror = function(e) { out('error ' + e.code + ' ' + e.message); };\n"
    "s.onbufferedamountdecrease = function() { out('decrease ' + s.bufferedAmount); };\n";

TEST_F(Messaging, TheSocketOpensWithTheLinkAndSendsCborToThePeer) {
  EXPECT_EQ(script(std::string(listeners) +
                   "out(s.readyState + ' ' + s.OPEN + ' ' + m.CloseCode.CONNECTION_LOST);\n"
                   "try { s.send(1); } catch (e) { out(e.message); }"),
            (Lines{"1 0 2", "InvalidStateError"}));
  set_state(2, 0);
  // The first open also reports the buffer (0 differs from the starting -1).
  EXPECT_EQ(pump(), (Lines{"open 0", "decrease 0"}));
  EXPECT_EQ(script("s.send({a: [1, 'x']}); s.send(new (require('cbor').Float)(2));\n"
                   "out(s.bufferedAmount);"),
            Lines{"15"});
  EXPECT_EQ(pump(), Lines{"decrease 8"});
  // The second message met the first in flight: it waits for the link's "send again".
  EXPECT_EQ(peer_received(), (std::vector<std::string>{"a1616182016178"}));
  services::Context::the().app_comm().throttle_expired();
  EXPECT_EQ(pump(), Lines{"decrease 0"});
  // Without the cbor module's hook a Float is a plain object.
  EXPECT_EQ(peer_received(), (std::vector<std::string>{"a16576616c756502"}));
}

TEST_F(Messaging, MessagesUpToTheLimitGoAndBusyOnesQueueInOrder) {
  (void)script(std::string(listeners));
  set_state(2, 0);
  (void)pump();
  EXPECT_EQ(script("function text(n) { return new Array(n + 1).join('z'); }\n"
                   "try { s.send(text(1025)); } catch (e) { out(e.message); }\n"
                   "s.send(text(1024)); s.send('b'); s.send('cc'); out(s.bufferedAmount);"),
            (Lines{"RangeError", "1032"}));
  EXPECT_EQ(pump(), Lines{"decrease 5"});
  EXPECT_EQ(peer_received().size(), 1u);
  for (const char* expected : {"6162", "626363"}) {
    services::Context::the().app_comm().throttle_expired();
    (void)pump();
    EXPECT_EQ(peer_received(), (std::vector<std::string>{expected}));
  }
  EXPECT_EQ(script("out(s.bufferedAmount);"), Lines{"0"});
}

// Plain data is encoded in one pass; a value with a getter or a hole is read in two, as
// before: the getter runs twice and one that changes its answer fails the send.
TEST_F(Messaging, SentValuesThatRunScriptsAreReadAsBefore) {
  (void)script(std::string(listeners));
  set_state(2, 0);
  (void)pump();
  const struct {
    const char* value;
    const char* shown;
    const char* bytes;
  } cases[] = {
      {"Object.defineProperty({a: 1}, 'g', {enumerable: true, get: function() {\n"
       "  return ++reads; }})",
       "sent 2", "a2616101616702"},
      {"[{b: [1, , 3]}]", "sent 0", "81a161628301f703"},
      // A length past the elements: the missing ones are read through the prototypes.
      {"(function() { var a = [1]; a.length = 3; Object.setPrototypeOf(a,\n"
       "  Object.create(Array.prototype, {2: {get: function() { return ++reads; }}}));\n"
       "  return a; })()",
       "sent 2", "8301f702"},
      {"{a: 1, g: Object.defineProperty({}, 'h', {enumerable: true, get: function() {\n"
       "  return ++reads == 1 ? 'a' : 'bbbb'; }})}",
       "Failed to serialize cbor into buffer", nullptr},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(script(std::string("var reads = 0; try { s.send(") + row.value +
                     "); out('sent ' + reads); } catch (e) { out(e.message); }"),
              Lines{row.shown});
    (void)pump();
    EXPECT_EQ(peer_received(),
              row.bytes != nullptr ? std::vector<std::string>{row.bytes}
                                   : std::vector<std::string>{});
    services::Context::the().app_comm().throttle_expired();
    (void)pump();
  }
}

TEST_F(Messaging, CloseNoticesCloseOnceAndDropTheQueue) {
  (void)script(std::string(listeners));
  set_state(2, 0);
  (void)pump();
  EXPECT_EQ(script("s.send(1); s.send(2); out(s.bufferedAmount);"), Lines{"2"});
  set_state(0, 0);
  set_state(0, 0);
  EXPECT_EQ(pump(), (Lines{"decrease 1", "close 1 Session Closed true", "listener close"}));
  EXPECT_EQ(script("out(s.bufferedAmount); try { s.send(3); } catch (e) { out(e.message); }"),
            (Lines{"0", "InvalidStateError"}));
  set_state(2, 0);
  set_state(0, 6);
  EXPECT_EQ(pump(), (Lines{"open 1", "close 2 Failed to establish a session with Companion app false",
                           "listener close",
                           "error 1 Cannot establish icomm session for this app.  Try restarting."}));
  set_state(2, 0);
  set_state(3, 2);
  set_state(0, 1);
  // A lost connection closes and opens a new session, which may close again.
  EXPECT_EQ(pump(), (Lines{"open 1", "close 2 Connection exists, but no response false",
                           "listener close"}));
  set_state(2, 0);
  set_state(0, 1);
  EXPECT_EQ(pump(), (Lines{"open 1", "close 1 No transport mechanism to remote platform false",
                           "listener close"}));
}

TEST_F(Messaging, PeerMessagesReachTheHandlerAndTheListeners) {
  (void)script("var m = require('messaging'); var s = m.peerSocket;\n");
  deliver({0xA1, 0x61, 0x61, 0x01});
  EXPECT_EQ(pump(), Lines{});  // nobody listens: dropped undecoded
  EXPECT_EQ(services::Context::the().app_data().in_use(), 0u);
  (void)script(
      "s.onmessage = function(e) { out('handler ' + JSON.stringify(e.data)); };\n"
      "s.addEventListener('message', function(e) { out('listener ' + e.type + ' ' + e.data.a); });");
  deliver({0xA1, 0x61, 0x61, 0x82, 0x01, 0x61, 0x78});
  deliver({0x82, 0x01});
  EXPECT_EQ(pump(), (Lines{"handler {\"a\":[1,\"x\"]}", "listener message 1,x",
                           "Failed to deserialize CBOR buf of len: 2, err: 8"}));
  EXPECT_EQ(services::Context::the().app_data().in_use(), 0u);
}

// The handler sees the event before its "type" is set for the listeners; one it keeps has the
// type afterwards whether or not anybody listens.
TEST_F(Messaging, AKeptMessageEventHasItsTypeAfterTheHandler) {
  (void)script(
      "var s = require('messaging').peerSocket, kept = [];\n"
      "s.onmessage = function(e) { out('during ' + e.type); kept.push(e); };");
  deliver({0xA1, 0x61, 0x61, 0x01});
  EXPECT_EQ(pump(), Lines{"during undefined"});
  (void)script("s.addEventListener('message', function(e) {});");
  deliver({0xA1, 0x61, 0x61, 0x02});
  EXPECT_EQ(pump(), Lines{"during undefined"});
  EXPECT_EQ(script("kept.forEach(function(e) { out(e.data.a + ' ' + e.type); });"),
            (Lines{"1 message", "2 message"}));
}

// Events are made alike: what a handler does to one (adding, deleting, making read-only) is
// not seen in the next.
TEST_F(Messaging, WhatAHandlerDoesToAnEventStaysWithThatEvent) {
  (void)script(
      "var s = require('messaging').peerSocket, n = 0;\n"
      "s.onmessage = function(e) {\n"
      "  var d = Object.getOwnPropertyDescriptor(e, 'data');\n"
      "  out(Object.keys(e).join() + ' ' + d.writable + d.enumerable + d.configurable);\n"
      "  if (++n == 1) { e.extra = 1; e.data = 2; }\n"
      "  else Object.defineProperty(e, 'data', {writable: false});\n"
      "};");
  for (int i = 0; i < 3; ++i) deliver({0xA1, 0x61, 0x61, 0x01});
  EXPECT_EQ(pump(), (Lines{"data truetruefalse", "data truetruefalse", "data truetruefalse"}));
}

// A packet's two debug lines, their text exactly, written before what its handler prints.
TEST_F(Messaging, APacketsDebugLinesPrecedeItsHandler) {
  (void)script(
      "var s = require('messaging').peerSocket;\n"
      "s.onmessage = function(e) { out('got ' + e.data.a); };");
  deliver({0xA1, 0x61, 0x61, 0x01});
  EXPECT_EQ(pump(), Lines{"got 1"});
  const std::regex head(R"(\[D\]\[\d\d:\d\d:\d\d\.\d\d\d\]\[\] )");
  const std::string body = std::regex_replace(m_printed, head, "");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(body, found,
                                std::regex("handle ([0-9a-f]{8}) has 4 bytes\r\n"
                                           "calyx_app got 4 bytes for handle ([0-9a-f]{8}): \r\n"
                                           "[^\n]*got 1\r?\n")))
      << m_printed;
  EXPECT_EQ(found[1].str(), found[2].str());
  EXPECT_NE(found[1].str(), "00000000");
}

}  // namespace
}  // namespace zv::test
