/*
 * Exercises a JSON-RPC 2.0 session by feeding it whole messages and comparing two records: the
 * handler calls it makes and the texts it sends. The fixture owns the handler table, the reader
 * table and both buffers; its handlers find it again through user_data, copy their arguments into
 * `calls` and return `answer`, and a non-zero `answer` makes the session reply with an error.
 * Tests that change the handler table build the session again before parsing, while the reader is
 * swapped in place. The tests outside the fixture build their own sessions, to walk through buffer
 * sizes and to compare two ways of reading the same random message.
 */
#include "base/codec/json_rpc_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec/smo.h"

namespace {

// One recorded handler call, held as copies so that it can be checked after the session has reused
// its buffers. `kind` decides which fields carry something: a response keeps its result text in
// `params`, and only an error fills `code`, `message` and `data`.
struct Call {
  std::string kind;
  // For requests and errors this is JSON text, so a string id keeps its quotes: "7" and 7 are
  // recorded differently.
  std::string id;  // id text, or "<none>"
  std::string method;
  std::string params;  // "<null>" when absent
  int32_t code = 0;
  std::string message;
  std::string data;
};

// Leaves code, message and data at their defaults; the error handler fills them in afterwards.
Call make_call(std::string kind, std::string id, std::string method, std::string params) {
  Call call;
  call.kind = std::move(kind);
  call.id = std::move(id);
  call.method = std::move(method);
  call.params = std::move(params);
  return call;
}

// Goes by the length and not by a terminator, and keeps a null pointer (member absent) apart from
// an empty text.
std::string text_or(const char* text, uint32_t length, const char* fallback) {
  return text != nullptr ? std::string(text, length) : std::string(fallback);
}

// A session whose handlers record their calls and answer with `answer`; sent texts are kept.
class JsonRpcSessionTest : public testing::Test {
 public:
  // One size serves for both buffers because Zvutil_JsonRpc_Create takes a single size for the
  // pair. The handlers are lambdas without captures, as they must convert to plain function
  // pointers, so the fixture reaches them only through user_data.
  explicit JsonRpcSessionTest(uint32_t buffer_size = 1024)
      : m_work(buffer_size), m_params(buffer_size) {
    m_reader.get_member = Zvutil_Json_GetMember;
    ZvJsonRpcHandlers handlers{};
    handlers.request = [](ZvJsonRpcSession*, const char* id, const char* method,
                          const char* params, uint32_t params_length, void* user) -> int32_t {
      auto* self = static_cast<JsonRpcSessionTest*>(user);
      // Recorded before answering, so a call shows up in `calls` even when the test makes the
      // handler fail.
      self->calls.push_back(make_call("request", id, method, text_or(params, params_length, "<null>")));
      return self->answer;
    };
    handlers.notification = [](ZvJsonRpcSession*, const char* method, const char* params,
                               uint32_t params_length, void* user) -> int32_t {
      auto* self = static_cast<JsonRpcSessionTest*>(user);
      self->calls.push_back(make_call("notification", "<none>", method, text_or(params, params_length, "<null>")));
      return self->answer;
    };
    handlers.response = [](ZvJsonRpcSession*, int32_t id, const char* result,
                           uint32_t result_length, void* user) -> int32_t {
      auto* self = static_cast<JsonRpcSessionTest*>(user);
      // The response id arrives as a number and is turned back into text here. The result has no
      // fallback, since even a JSON null result comes as the text null.
      self->calls.push_back(make_call("response", std::to_string(id), "", std::string(result, result_length)));
      return self->answer;
    };
    handlers.error = [](ZvJsonRpcSession*, const char* id, int32_t code, const char* message,
                        const char* data, uint32_t data_length, void* user) -> int32_t {
      auto* self = static_cast<JsonRpcSessionTest*>(user);
      Call call = make_call("error", id != nullptr ? id : "<none>", "", "");
      call.code = code;
      call.message = message != nullptr ? message : "<null>";
      call.data = text_or(data, data_length, "<null>");
      self->calls.push_back(call);
      return self->answer;
    };
    // Returns 0 whatever `answer` holds, so `answer` steers only the four handlers that receive
    // messages.
    handlers.send = [](ZvJsonRpcSession*, const char* text, uint32_t length,
                       void* user) -> int32_t {
      static_cast<JsonRpcSessionTest*>(user)->sent.emplace_back(text, length);
      return 0;
    };
    handlers.user_data = this;
    // Kept in a member so that a test can alter one handler and pass the same table to
    // Zvutil_JsonRpc_Create again.
    m_handlers = handlers;
    m_session.reset(Zvutil_JsonRpc_Create(&m_handlers, &m_reader, m_work.data(), m_params.data(),
                                          buffer_size));
  }

  void parse(const std::string& message) {
    // Exactly sized and terminated, as the websocket layers hand messages over.
    std::vector<char> copy(message.begin(), message.end());
    // The terminator is there but not counted: the length passed on is that of the message alone.
    copy.push_back('\0');
    Zvutil_JsonRpc_Parse(m_session.get(), copy.data(), static_cast<uint32_t>(message.size()));
  }

  // CBOR is binary and may contain zero bytes, so no terminator is added and the length alone
  // marks the end.
  void parse_cbor(const std::vector<uint8_t>& bytes) {
    std::vector<char> copy(bytes.begin(), bytes.end());
    Zvutil_JsonRpc_Parse(m_session.get(), copy.data(), static_cast<uint32_t>(copy.size()));
  }

  // The tables and buffers are declared before m_session because the session is given pointers to
  // them: members are destroyed in reverse order, so the session goes first.
  ZvJsonRpcReader m_reader{};
  ZvJsonRpcHandlers m_handlers{};
  std::vector<char> m_work;
  std::vector<char> m_params;
  zv::codec::JsonRpcSessionPtr m_session;
  std::vector<Call> calls;
  std::vector<std::string> sent;
  // What the receiving handlers return. 0 means handled and draws no reply; any other value
  // becomes the code of an error reply.
  int32_t answer = 0;
};

// The session writes the error reply itself from the handler's return value: -32602 selects the
// standard text, and the request's id 7 is echoed so that the peer can match the reply.
TEST_F(JsonRpcSessionTest, RequestIsDispatchedAndAFailingHandlerIsAnswered) {
  answer = kzv_jsonrpc_invalid_params;
  parse(R"({"jsonrpc":"2.0","method":"ping","id":7})");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "request");
  EXPECT_EQ(calls[0].id, "7");
  EXPECT_EQ(calls[0].method, "ping");
  EXPECT_EQ(calls[0].params, "<null>");
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"Invalid Params"},"id":7})"}));
}

// A notification carries no id to echo, so the reply to a failed one has id null. The params reach
// the handler as the raw JSON text.
TEST_F(JsonRpcSessionTest, NotificationFailureIsAnsweredWithNullId) {
  answer = kzv_jsonrpc_internal_error;
  parse(R"({"jsonrpc":"2.0","method":"tick","params":[1,2]})");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "notification");
  EXPECT_EQ(calls[0].params, "[1,2]");
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"Internal Error"},"id":null})"}));
}

// Several of these carry a usable id, and still get no reply. "2.0x" guards against comparing only
// a prefix of the version, the nested "jsonrpc" against finding it below the top level, and the
// array shows that a batch is not unpacked.
TEST_F(JsonRpcSessionTest, MessagesThatAreNotJsonRpc20AreDroppedSilently) {
  const char* messages[] = {
      R"({"jsonrpc":"1.0","method":"ping","id":7})",
      R"({"method":"ping","id":7})",
      R"({"jsonrpc":"2.0x","method":"ping","id":7})",
      R"({"jsonrpc":"2.0","id":7})",
      R"({"params":{"jsonrpc":"2.0"},"method":"ping","id":7})",
      R"([{"jsonrpc":"2.0","method":"ping","id":7}])",
  };
  // Neither record is cleared between messages, since both must stay empty throughout.
  for (const char* message : messages) {
    SCOPED_TRACE(message);
    parse(message);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(sent.empty());
  }
}

// The reply has id null even where the text holds a readable id, as in the case with id 1: once
// the text is malformed, none of its members are used.
TEST_F(JsonRpcSessionTest, MalformedTextIsAParseError) {
  const char* messages[] = {
      R"({"jsonrpc":"2.0","method":"ping)",
      R"({"jsonrpc":"2.0)",
      "",
      // Not UTF-8: a stray byte, a surrogate spelt in UTF-8, an overlong form; and a high
      // surrogate escape without its low half.
      "{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"id\":\"\xff\"}",
      "{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"id\":\"\xed\xb0\x80\"}",
      "{\"jsonrpc\":\"2.0\",\"method\":\"m\xc0\xae\",\"id\":1}",
      R"({"jsonrpc":"2.0","method":"m","id":"\ud800"})",
  };
  for (const char* message : messages) {
    SCOPED_TRACE(message);
    // Clearing first lets the comparison below demand exactly one reply for each text.
    sent.clear();
    parse(message);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sent, (std::vector<std::string>{
                        R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse Error"},"id":null})"}));
  }
}

TEST_F(JsonRpcSessionTest, MissingHandlerIsMethodNotFound) {
  m_handlers.request = nullptr;
  // The changed table is passed in by building a new session over the same buffers. With no
  // request handler to call, the session answers by itself and still echoes the id.
  m_session.reset(Zvutil_JsonRpc_Create(&m_handlers, &m_reader, m_work.data(), m_params.data(),
                                        static_cast<uint32_t>(m_work.size())));
  parse(R"({"jsonrpc":"2.0","method":"x","id":3})");
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method Not Found"},"id":3})"}));
}

// Only the envelope's own members count, and brackets inside strings do not end a value.
TEST_F(JsonRpcSessionTest, EnvelopeMembersAreReadAtTheTopLevelOnly) {
  // The nested id 99 stands before the envelope's own id 5, so a search that took the first "id"
  // in the text would report the wrong one.
  parse(R"({"jsonrpc":"2.0","method":"app.start","params":{"id":99,"method":"x"},"id":5})");
  // With no id at the top level this is a notification, although its params contain one.
  parse(R"({"jsonrpc":"2.0","method":"note","params":{"id":3}})");
  // The string value holds an escaped quote followed by a closing brace. Counting braces without
  // following strings and their escapes would end the params too early.
  parse(R"j({"jsonrpc":"2.0","method":"eval","params":{"code":"console.log(\"}\")"},"id":6})j");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, "request");
  EXPECT_EQ(calls[0].id, "5");
  EXPECT_EQ(calls[0].method, "app.start");
  EXPECT_EQ(calls[0].params, R"({"id":99,"method":"x"})");
  EXPECT_EQ(calls[1].kind, "notification");
  EXPECT_EQ(calls[2].params, R"j({"code":"console.log(\"}\")"})j");
}

// The id a handler receives is JSON text ready to be put back into a reply. Strings keep quotes
// and escapes, so "7" does not turn into 7, and a value that is no valid number, such as 1.2.3,
// becomes null while the request is still delivered.
TEST_F(JsonRpcSessionTest, StringIdsAreEchoedAsValidJson) {
  struct Case {
    const char* message;
    const char* id;
  };
  // The NUL case stays in its escaped form, six plain characters, which is why the id can travel
  // through the C string below without being cut.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","method":"m","id":"abc"})", R"("abc")"},
      {R"({"jsonrpc":"2.0","method":"m","id":"a\"b\\c"})", R"("a\"b\\c")"},
      {R"({"jsonrpc":"2.0","method":"m","id":"7"})", R"("7")"},
      {R"({"jsonrpc":"2.0","method":"m","id":-3.5})", "-3.5"},
      {R"({"jsonrpc":"2.0","method":"m","id":null})", "null"},
      {R"({"jsonrpc":"2.0","method":"m","id":1.2.3})", "null"},
      // A lone low surrogate comes back as U+FFFD, valid UTF-8; a NUL is kept with the rest.
      {R"({"jsonrpc":"2.0","method":"m","id":"\udc00"})", "\"\xEF\xBF\xBD\""},
      {R"({"jsonrpc":"2.0","method":"m","id":"ab\u0000cd"})", R"("ab\u0000cd")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    calls.clear();
    sent.clear();
    parse(c.message);
    ASSERT_EQ(calls.size(), 1u);
    // The recorded id is passed straight back as the id of a result, the way a handler would do
    // it, so the reply shows whether the text is valid in place.
    EXPECT_EQ(calls[0].id, c.id);
    (void)Zvutil_JsonRpc_SendResult(m_session.get(), calls[0].id.c_str(), "true");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::string(R"({"jsonrpc":"2.0","result":true,"id":)") + c.id + "}");
  }
}

// Unlike an unreadable number, a container id stops the request before any handler sees it. The
// last case puts the id ahead of the method, to show that the member order makes no difference.
TEST_F(JsonRpcSessionTest, ArrayOrObjectIdIsAnInvalidRequest) {
  const char* messages[] = {
      R"({"jsonrpc":"2.0","method":"m","id":[1,2]})",
      R"({"jsonrpc":"2.0","method":"m","id":[]})",
      R"({"jsonrpc":"2.0","method":"m","id":{"a":1}})",
      R"({"jsonrpc":"2.0","id":[7],"method":"m","params":{}})",
  };
  for (const char* message : messages) {
    SCOPED_TRACE(message);
    sent.clear();
    parse(message);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sent, (std::vector<std::string>{
                        R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"},"id":null})"}));
  }
}

TEST_F(JsonRpcSessionTest, HandlersSeeTheWholeMethodNulBytesIncluded) {
  std::vector<std::string> seen;
  m_handlers.request = [](ZvJsonRpcSession* session, const char*, const char*, const char*,
                          uint32_t, void* user) -> int32_t {
    // Copied into a string at once: the method belongs to the running call and reads as empty
    // after it.
    static_cast<std::vector<std::string>*>(user)->emplace_back(
        zv::codec::json_rpc_call_method(session));
    return 0;
  };
  m_handlers.notification = [](ZvJsonRpcSession* session, const char*, const char*, uint32_t,
                               void* user) -> int32_t {
    static_cast<std::vector<std::string>*>(user)->emplace_back(
        zv::codec::json_rpc_call_method(session));
    return 0;
  };
  // user_data now points at the vector, while the fixture's response, error and send handlers
  // still cast it to the fixture. This test must therefore send only requests and notifications,
  // and its handlers must return 0 so that no reply is sent.
  m_handlers.user_data = &seen;
  m_session.reset(Zvutil_JsonRpc_Create(&m_handlers, &m_reader, m_work.data(), m_params.data(),
                                        static_cast<uint32_t>(m_work.size())));
  parse(R"({"jsonrpc":"2.0","method":"apps.status\u0000x","id":1})");
  parse(R"({"jsonrpc":"2.0","method":"tick\u0000"})");
  parse(R"({"jsonrpc":"2.0","method":"plain","id":2})");
  // The lengths are spelt out because a literal alone would stop at its NUL: 11 characters, the
  // NUL and the x make 13; four characters and the NUL make 5.
  EXPECT_EQ(seen, (std::vector<std::string>{std::string("apps.status\0x", 13),
                                            std::string("tick\0", 5), "plain"}));
  // No call is running any more, so there is no method to report.
  EXPECT_EQ(zv::codec::json_rpc_call_method(m_session.get()), "");
}

// The response handler takes its id as an int32_t, so the string id "4" arrives as the number 4.
// The result is handed over as text, brackets included.
TEST_F(JsonRpcSessionTest, ResponsesCarryTheWholeResultAndANumericId) {
  parse(R"({"jsonrpc":"2.0","result":[1,2,3],"id":12})");
  parse(R"({"jsonrpc":"2.0","result":{"ok":true},"id":"4"})");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, "response");
  EXPECT_EQ(calls[0].id, "12");
  EXPECT_EQ(calls[0].params, "[1,2,3]");
  EXPECT_EQ(calls[1].id, "4");
  EXPECT_EQ(calls[1].params, R"({"ok":true})");
  EXPECT_TRUE(sent.empty());

  // The reply's code 5 can only come from the handler, so a response with the non-numeric id "x"
  // is still delivered. The code is no standard one and goes out with the text "Internal Error",
  // and the id is echoed in its original form.
  answer = 5;
  parse(R"({"jsonrpc":"2.0","result":null,"id":"x"})");
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"jsonrpc":"2.0","error":{"code":5,"message":"Internal Error"},"id":"x"})"}));
}

// Without an id the response cannot be matched to a request, so the handler is not called and the
// session reports the problem with its own message text.
TEST_F(JsonRpcSessionTest, ResponseWithoutIdIsAnswered) {
  parse(R"({"jsonrpc":"2.0","result":1})");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"Response missing id"},"id":null})"}));
}

// The message is handed over unescaped, while data stays raw JSON text. An error object without a
// code reads as code 0, and one without an id is still delivered. No reply follows, as the handler
// returns 0.
TEST_F(JsonRpcSessionTest, ErrorsReachTheErrorHandler) {
  parse(R"({"jsonrpc":"2.0","error":{"code":-5,"message":"bad \"x\"","data":{"k":[1]}},"id":4})");
  parse(R"({"jsonrpc":"2.0","error":{"message":"no code"}})");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, "error");
  EXPECT_EQ(calls[0].id, "4");
  EXPECT_EQ(calls[0].code, -5);
  EXPECT_EQ(calls[0].message, "bad \"x\"");
  EXPECT_EQ(calls[0].data, R"({"k":[1]})");
  EXPECT_EQ(calls[1].id, "<none>");
  EXPECT_EQ(calls[1].code, 0);
  EXPECT_EQ(calls[1].data, "<null>");
  EXPECT_TRUE(sent.empty());
}

// Covers what the builders do with null arguments: null params are left out, a null result is
// written as null, and SendError with a null id leaves the id out altogether.
TEST_F(JsonRpcSessionTest, BuildsMessagesInTheFixedMemberOrder) {
  // Starts at -1 so that the first id, 0, is seen to be written by the call. The next request gets
  // 1.
  int32_t id = -1;
  // The return value is the length of the message, without its terminator.
  EXPECT_EQ(Zvutil_JsonRpc_SendRequest(m_session.get(), "sensor.start", R"({"sensor":"hrm"})", &id),
            std::strlen(R"({"jsonrpc":"2.0","method":"sensor.start","params":{"sensor":"hrm"},"id":0})"));
  EXPECT_EQ(id, 0);
  (void)Zvutil_JsonRpc_SendRequest(m_session.get(), "q\"x", nullptr, &id);
  EXPECT_EQ(id, 1);
  (void)Zvutil_JsonRpc_SendNotification(m_session.get(), "frame", "[]");
  (void)Zvutil_JsonRpc_SendResult(m_session.get(), "9", nullptr);
  (void)Zvutil_JsonRpc_SendError(m_session.get(), "9", 1, "Busy", R"({"why":1})");
  (void)Zvutil_JsonRpc_SendError(m_session.get(), nullptr, 1, "Busy", nullptr);
  // The method q"x shows that method names are escaped on the way out.
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"jsonrpc":"2.0","method":"sensor.start","params":{"sensor":"hrm"},"id":0})",
                      R"({"jsonrpc":"2.0","method":"q\"x","id":1})",
                      R"({"jsonrpc":"2.0","method":"frame","params":[]})",
                      R"({"jsonrpc":"2.0","result":null,"id":9})",
                      R"({"jsonrpc":"2.0","error":{"code":1,"message":"Busy","data":{"why":1}},"id":9})",
                      R"({"jsonrpc":"2.0","error":{"code":1,"message":"Busy"}})",
                  }));
}

// For the five standard codes the fixed text wins even over a text the caller passes, as the
// "ignored" case shows; any other code keeps the caller's text. A null id is written as null here,
// whereas SendError omits it.
TEST_F(JsonRpcSessionTest, StandardErrorTexts) {
  struct Case {
    int32_t code;
    const char* message;
    const char* expected;
  };
  const Case cases[] = {
      {-32700, "ignored", "Parse Error"},       {-32600, nullptr, "Invalid Request"},
      {-32601, nullptr, "Method Not Found"},    {-32602, nullptr, "Invalid Params"},
      {-32603, nullptr, "Internal Error"},      {-1, "Own text", "Own text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    sent.clear();
    (void)Zvutil_JsonRpc_SendStandardError(m_session.get(), nullptr, c.code, c.message);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::string(R"({"jsonrpc":"2.0","error":{"code":)") +
                           std::to_string(c.code) + R"(,"message":")" + c.expected +
                           R"("},"id":null})");
  }
}

// Sending needs a buffer of the session while id, method and params of the running call still
// point into memory the session provided. A handler may go on using all three after a send, and
// here passes id and params on to a second one.
TEST_F(JsonRpcSessionTest, HandlersMaySendFromInsideTheirCall) {
  m_handlers.request = [](ZvJsonRpcSession* session, const char* id, const char* method,
                          const char* params, uint32_t, void* user) -> int32_t {
    auto* self = static_cast<JsonRpcSessionTest*>(user);
    (void)Zvutil_JsonRpc_SendNotification(session, "busy", nullptr);
    // What the session handed over survives the send.
    self->calls.push_back(make_call("request", id, method, params));
    (void)Zvutil_JsonRpc_SendResult(session, id, params);
    return 0;
  };
  m_session.reset(Zvutil_JsonRpc_Create(&m_handlers, &m_reader, m_work.data(), m_params.data(),
                                        static_cast<uint32_t>(m_work.size())));
  parse(R"({"jsonrpc":"2.0","method":"echo","params":{"v":[1,2]},"id":"r1"})");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "echo");
  // The last text is the result; the "busy" notification was sent before it.
  EXPECT_EQ(sent.back(), R"({"jsonrpc":"2.0","result":{"v":[1,2]},"id":"r1"})");
}

// The caller owns the returned text and releases it with std::free. The length, here 7 for
// {"b":1}, leaves out the terminator, and the pointer for it may be null. A missing member gives a
// null pointer.
TEST_F(JsonRpcSessionTest, GetMemberTextIsAHeapCopy) {
  const char* message = R"({"a":{"b":1},"c":"d"})";
  uint32_t length = 0;
  char* text = Zvutil_JsonRpc_GetMemberText(m_session.get(), message,
                                            static_cast<uint32_t>(std::strlen(message)), "a", -1,
                                            &length);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, R"({"b":1})");
  EXPECT_EQ(length, 7u);
  std::free(text);
  EXPECT_EQ(Zvutil_JsonRpc_GetMemberText(m_session.get(), message,
                                         static_cast<uint32_t>(std::strlen(message)), "z", 0,
                                         nullptr),
            nullptr);
}

// A class of its own because TEST_F builds its fixture without arguments, so another buffer size
// needs another default constructor.
class SmallBufferSessionTest : public JsonRpcSessionTest {
 protected:
  SmallBufferSessionTest() : JsonRpcSessionTest(48) {}
};

// The frame {"jsonrpc":"2.0" takes 16 characters, and the result member would add 48 more, past
// the 48 bytes there are. It is dropped as a whole, and the shorter id after it is still written.
TEST_F(SmallBufferSessionTest, MembersThatDoNotFitAreLeftOut) {
  (void)Zvutil_JsonRpc_SendResult(m_session.get(), "1", R"(["a long result that cannot fit here"])");
  EXPECT_EQ(sent, (std::vector<std::string>{R"({"jsonrpc":"2.0","id":1})"}));
  // Params too large for the buffers read as absent.
  parse(R"({"jsonrpc":"2.0","method":"m","params":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21]})");
  // The params text is 55 characters long. The notification is delivered all the same, so a
  // handler cannot tell params that were too long from params that were absent.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].params, "<null>");
}

TEST_F(SmallBufferSessionTest, MessagesAreNeverSentCutOff) {
  const std::string long_id = "\"" + std::string(40, 'x') + "\"";
  const std::string long_text(40, 'y');
  (void)Zvutil_JsonRpc_SendResult(m_session.get(), long_id.c_str(), "null");
  (void)Zvutil_JsonRpc_SendError(m_session.get(), "1", -32602, long_text.c_str(), nullptr);
  (void)Zvutil_JsonRpc_SendNotification(m_session.get(), "m", "[1,2,3,4,5,6,7,8,9,10,11,12,13]");
  // Whatever is left out, each message keeps its closing brace (a 48-byte buffer once sent
  // the id up to the last byte and no brace).
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"jsonrpc":"2.0","result":null})",
                      R"({"jsonrpc":"2.0","error":{"code":-32602}})",
                      R"({"jsonrpc":"2.0","method":"m"})",
                  }));
}

// Takes over the tree and frees it. The first serialization, with no output buffer, only yields
// the size; the second fills a vector of exactly that size. EXPECT is used because ASSERT needs a
// function that returns void.
std::vector<uint8_t> to_cbor(ZvSmoNode* tree) {
  EXPECT_NE(tree, nullptr);
  uint32_t size = 0;
  EXPECT_EQ(Zv_Smo_Serialize(tree, ZV_SMO_FORMAT_CBOR, nullptr, &size), ZV_SMO_SUCCESS);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(Zv_Smo_Serialize(tree, ZV_SMO_FORMAT_CBOR, bytes.data(), &size), ZV_SMO_SUCCESS);
  Zv_Smo_Free(tree);
  return bytes;
}

TEST_F(JsonRpcSessionTest, CborMessagesAreReadOnceTheReaderIsSwapped) {
  // Replaced in the fixture's own table, with no new session: the session reads through the
  // pointer it was given.
  m_reader.get_member = Zvutil_Cbor_GetMember;
  parse_cbor(to_cbor(Zv_Smo_Build(nullptr, "{jsonrpc=smethod=sparams={}id=i}", "2.0", "ping", 7)));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, "7");
  EXPECT_EQ(calls[0].method, "ping");
  // Params stay in the encoding of the message: 0xA0 is an empty CBOR map. The id, in contrast, is
  // handed over as JSON text, so that it fits into a JSON reply.
  EXPECT_EQ(calls[0].params, "\xA0");

  parse_cbor(to_cbor(Zv_Smo_Build(nullptr, "{jsonrpc=smethod=sparams={id=i}id=s}", "2.0",
                                  "io.write", 3, "w\"1")));
  ASSERT_EQ(calls.size(), 2u);
  // Params hold an id of 3 ahead of the envelope's own, which must not be picked up. The quote
  // inside the string id is escaped again for JSON.
  EXPECT_EQ(calls[1].id, R"("w\"1")");

  // A float id is a valid JSON number; a container id makes an invalid request, answered
  // with id null before any handler runs.
  parse_cbor(to_cbor(Zv_Smo_Build(nullptr, "{jsonrpc=smethod=sid=f}", "2.0", "m", 1.5)));
  // Cleared between the two messages, so that the comparison below sees only what the container id
  // caused.
  sent.clear();
  parse_cbor(to_cbor(Zv_Smo_Build(nullptr, "{jsonrpc=smethod=sid=[i]}", "2.0", "m", 1)));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].id, "1.500000");
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"},"id":null})"}));

  // The reader table is read afresh for every message.
  m_reader.get_member = Zvutil_Json_GetMember;
  parse(R"({"jsonrpc":"2.0","method":"back","id":1})");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3].method, "back");
}

// The inner code and message are decoded to a number and plain text, while data stays CBOR: 0x81
// opens an array of one item and 0xF5 is true. The T in the build format takes no argument, so the
// 2 belongs to the id.
TEST_F(JsonRpcSessionTest, CborErrorObjectsAreReadWithTheCborReader) {
  m_reader.get_member = Zvutil_Cbor_GetMember;
  parse_cbor(to_cbor(Zv_Smo_Build(nullptr, "{jsonrpc=serror={code=imessage=sdata=[T]}id=i}",
                                  "2.0", -7, "nope", 2)));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "error");
  EXPECT_EQ(calls[0].code, -7);
  EXPECT_EQ(calls[0].message, "nope");
  EXPECT_EQ(calls[0].data, "\x81\xF5");
}

// Walks each builder through sizes from 1 to 80 bytes. The longest message, the error, has 72
// characters and is complete from 73 bytes on, so the range covers nothing sent, members dropped
// and the full text.
TEST(JsonRpcSession, EveryBufferSizeSendsWholeMessagesOrNothing) {
  struct Builder {
    const char* name;
    uint32_t (*send)(ZvJsonRpcSession* session);
    const char* whole;  // the message when the buffer holds all of it
  };
  const Builder builders[] = {
      {"request",
       [](ZvJsonRpcSession* s) { return Zvutil_JsonRpc_SendRequest(s, "m", "[1,2]", nullptr); },
       R"({"jsonrpc":"2.0","method":"m","params":[1,2],"id":0})"},
      {"notification",
       [](ZvJsonRpcSession* s) { return Zvutil_JsonRpc_SendNotification(s, "m", "[1,2]"); },
       R"({"jsonrpc":"2.0","method":"m","params":[1,2]})"},
      {"result", [](ZvJsonRpcSession* s) { return Zvutil_JsonRpc_SendResult(s, "7", "true"); },
       R"({"jsonrpc":"2.0","result":true,"id":7})"},
      {"error",
       [](ZvJsonRpcSession* s) { return Zvutil_JsonRpc_SendError(s, "7", -32602, "no", "1"); },
       R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"no","data":1},"id":7})"},
  };
  constexpr std::string_view frame = R"({"jsonrpc":"2.0")";
  for (uint32_t size = 1; size <= 80; ++size) {
    for (const Builder& builder : builders) {
      SCOPED_TRACE(testing::Message() << builder.name << " in " << size << " bytes");
      // A new session for each builder and size also restarts the request ids, which is why the
      // expected request can name id 0.
      std::vector<char> work(size);
      std::vector<char> params(size);
      std::vector<std::string> sent;
      ZvJsonRpcHandlers handlers{};
      handlers.send = [](ZvJsonRpcSession*, const char* text, uint32_t length, void* user) {
        static_cast<std::vector<std::string>*>(user)->emplace_back(text, length);
        return 0;
      };
      handlers.user_data = &sent;
      ZvJsonRpcReader reader{Zvutil_Json_GetMember};
      zv::codec::JsonRpcSessionPtr session(
          Zvutil_JsonRpc_Create(&handlers, &reader, work.data(), params.data(), size));
      ASSERT_NE(session, nullptr);

      const uint32_t length = builder.send(session.get());
      // The frame has 16 characters, so with the brace and the NUL 18 bytes are the least that can
      // carry a message; at 17 or fewer the builder returns 0 and does not call send.
      if (size <= frame.size() + 1) {  // no room for the frame, its brace and the NUL
        EXPECT_EQ(length, 0u);
        EXPECT_TRUE(sent.empty());
        continue;
      }
      ASSERT_EQ(sent.size(), 1u);
      const std::string& text = sent[0];
      EXPECT_EQ(length, text.size());
      // Strictly greater, because the terminator needs one byte beyond the text. Below that size
      // the test does not say which members must go, only that the rest is well formed.
      if (size > std::strlen(builder.whole)) {
        EXPECT_EQ(text, builder.whole);
      }
      // One object from the first byte to the last, every member after the frame led by a
      // comma, no member cut open.
      EXPECT_EQ(text.substr(0, frame.size()), frame);
      EXPECT_EQ(text.back(), '}');
      // Pairs that would appear if a dropped member left its comma, its colon or its neighbour's
      // separator behind. None of them occurs in the complete messages, so finding one is an
      // error.
      for (const char* fault : {"{,", ",,", ",}", ":}", ":,"}) {
        EXPECT_EQ(text.find(fault), std::string::npos) << fault;
      }
      // With a null key and index -1 the reader copies the whole value. A copied length equal to
      // that of the text shows that a single object spans it; the extra byte is for the
      // terminator.
      std::vector<char> copy(text.size() + 1);
      uint32_t copied = 0;
      ASSERT_EQ(Zvutil_Json_GetMember(text.c_str(), static_cast<uint32_t>(text.size()), nullptr,
                                      -1, copy.data(), static_cast<uint32_t>(copy.size()),
                                      &copied),
                kzv_json_ok);
      EXPECT_EQ(copied, text.size());
    }
  }
}

TEST(JsonRpcSession, TinyBuffersAreNotReadPastTheirEnd) {
  // Exactly sized buffers, so that the sanitizer build sees a read beyond them.
  for (uint32_t size = 1; size <= 8; ++size) {
    SCOPED_TRACE(size);
    std::vector<char> work(size);
    std::vector<char> params(size);
    // Adds up the calls for all three messages at one size, so a wrongly accepted version would
    // raise it above 1.
    int calls = 0;
    ZvJsonRpcHandlers handlers{};
    handlers.notification = [](ZvJsonRpcSession*, const char*, const char*, uint32_t,
                               void* user) {
      ++*static_cast<int*>(user);
      return 0;
    };
    handlers.user_data = &calls;
    ZvJsonRpcReader reader{Zvutil_Json_GetMember};
    zv::codec::JsonRpcSessionPtr session(
        Zvutil_JsonRpc_Create(&handlers, &reader, work.data(), params.data(), size));
    ASSERT_NE(session, nullptr);
    // The versions "2" and "" are shorter than "2.0": a comparison over a fixed number of
    // characters would run past what the smallest buffers hold.
    for (const char* message : {R"({"jsonrpc":"2","method":"m"})", R"({"jsonrpc":"","method":"m"})",
                                R"({"jsonrpc":"2.0","method":"m"})"}) {
      Zvutil_JsonRpc_Parse(session.get(), message, static_cast<uint32_t>(std::strlen(message)));
    }
    // Only the last names version 2.0, and its method fits from four bytes on.
    EXPECT_EQ(calls, size >= 4 ? 1 : 0);
  }
}

// A missing table or a size of 0 gives a null session. A table whose entries are all null is
// accepted, as handlers are optional one by one.
TEST(JsonRpcSession, CreateRefusesMissingArguments) {
  char buffer[64];
  ZvJsonRpcHandlers handlers{};
  ZvJsonRpcReader reader{Zvutil_Json_GetMember};
  EXPECT_EQ(Zvutil_JsonRpc_Create(nullptr, &reader, buffer, buffer, 16), nullptr);
  EXPECT_EQ(Zvutil_JsonRpc_Create(&handlers, nullptr, buffer, buffer, 16), nullptr);
  EXPECT_EQ(Zvutil_JsonRpc_Create(&handlers, &reader, buffer, buffer, 0), nullptr);
  // One array stands in for both buffers, which is enough here because the session only builds a
  // message and parses none.
  zv::codec::JsonRpcSessionPtr session(
      Zvutil_JsonRpc_Create(&handlers, &reader, buffer, buffer, sizeof buffer));
  EXPECT_NE(session, nullptr);
  // Without a send handler the message is only built.
  EXPECT_EQ(Zvutil_JsonRpc_SendNotification(session.get(), "a", nullptr),
            std::strlen(R"({"jsonrpc":"2.0","method":"a"})"));
  // The finished text stays in the caller's buffer with its terminator, so it can be read there
  // when there is no send handler.
  EXPECT_STREQ(buffer, R"({"jsonrpc":"2.0","method":"a"})");
}

// What a session did with one message: each handler call as the handler saw it (with what
// reading its params gives: the indexed handle's reads, or the search over the text) and
// every text sent.
struct Trace {
  // Calls and sent texts share one list, so comparing two traces also compares the order in which
  // they happened.
  std::vector<std::string> events;
  // Kept out of the events, as it is meant to differ between two traces that must otherwise be
  // equal.
  int indexed = 0;  // calls whose params came indexed
};

// Turns one call into a line of text: id, method and params, followed by the outcome of twelve
// lookups, four keys with three indexes each. Keys that are absent matter too, since their status
// is part of the line.
void note_call(Trace& trace, ZvJsonRpcSession* session, const char* id, const char* params,
               uint32_t params_length) {
  std::string event = std::string(id != nullptr ? id : "<none>") + " | " +
                      std::string(zv::codec::json_rpc_call_method(session)) + " | " +
                      (params != nullptr ? std::string(params, params_length) : "<null>");
  const zv::codec::JsonIndexedValue indexed = zv::codec::json_rpc_call_params(session);
  if (indexed.valid()) {
    // Counted so that the caller can tell which of the two ways the params were read.
    ++trace.indexed;
    EXPECT_EQ(indexed.value(), params);
  }
  for (const char* key : {"a", "x", "id", "readings"}) {
    for (int32_t index : {-1, 0, 1}) {
      const zv::codec::JsonFound found =
          indexed.valid() ? indexed.find(key, index)
                          : zv::codec::json_find_value(params, key, index);
      event += " " + std::to_string(found.status);
      // A hit is noted as its offset from the start of params and not as a pointer, because the
      // two runs being compared keep their params at different addresses.
      if (found.status == kzv_json_ok) event += "@" + std::to_string(found.value - params);
    }
  }
  trace.events.push_back(event);
}

// Runs one message through a fresh session with buffers of `size` bytes.
Trace trace_of(const std::string& message, uint32_t size) {
  // Declared before the session and passed to the handlers by address, so it outlives every call
  // they make.
  Trace trace;
  ZvJsonRpcHandlers handlers{};
  handlers.request = [](ZvJsonRpcSession* session, const char* id, const char*,
                        const char* params, uint32_t length, void* user) -> int32_t {
    note_call(*static_cast<Trace*>(user), session, id, params, length);
    // Answered, or refused with a standard code or one of the handler's own.
    const size_t turn = static_cast<Trace*>(user)->events.size() % 3;
    if (turn == 0) (void)Zvutil_JsonRpc_SendResult(session, id, "1");
    return turn == 0 ? 0 : turn == 1 ? kzv_jsonrpc_invalid_params : 5;
  };
  handlers.notification = [](ZvJsonRpcSession* session, const char*, const char* params,
                             uint32_t length, void* user) -> int32_t {
    note_call(*static_cast<Trace*>(user), session, nullptr, params, length);
    return kzv_jsonrpc_method_not_found;
  };
  handlers.response = [](ZvJsonRpcSession*, int32_t id, const char* result, uint32_t length,
                         void* user) -> int32_t {
    static_cast<Trace*>(user)->events.push_back("response " + std::to_string(id) + " " +
                                                std::string(result, length));
    return 0;
  };
  handlers.error = [](ZvJsonRpcSession*, const char* id, int32_t code, const char*,
                      const char*, uint32_t, void* user) -> int32_t {
    static_cast<Trace*>(user)->events.push_back("error " + std::string(id ? id : "-") + " " +
                                                std::to_string(code));
    return 0;
  };
  handlers.send = [](ZvJsonRpcSession*, const char* text, uint32_t length, void* user) {
    // Goes into the same list as the handler calls, so a reply sent too early or too late makes
    // two traces differ.
    static_cast<Trace*>(user)->events.push_back("sent " + std::string(text, length));
    return 0;
  };
  handlers.user_data = &trace;
  const ZvJsonRpcReader reader{Zvutil_Json_GetMember};
  std::vector<char> work(size);
  std::vector<char> params(size);
  zv::codec::JsonRpcSessionPtr session(
      Zvutil_JsonRpc_Create(&handlers, &reader, work.data(), params.data(), size));
  Zvutil_JsonRpc_Parse(session.get(), message.c_str(), static_cast<uint32_t>(message.size()));
  return trace;
}

// A plain call is read from one index of the message; the same message with a byte after it
// that the index refuses (and the member reads never look at) is read member by member. On
// random envelopes, with members missing, repeated, of odd kinds or too long for the buffers,
// both readings must make the same calls with the same params and send the same texts.
TEST(JsonRpcSession, CallsReadFromTheIndexAsFromTheMemberReads) {
  // Each row supplies at most one member to a message. Valid versions fill half of the first row,
  // so that many messages get past the version check; the last row adds a repeated id, params or
  // method, or turns the message into a response or an error.
  const char* members[][8] = {
      {R"("jsonrpc":"2.0")", R"("jsonrpc":"2.0")", R"("jsonrpc":"1.0")", R"("jsonrpc":2.0)",
       R"("jsonrpc":"2.0 ")", R"("jsonrpc" : "2.0")", R"("jsonrpc":["2.0"])", R"("jsonrpc":"2.0")"},
      {R"("method":"m")", R"("method":"sensor.update")", R"("method":["m"])", R"("method":5)",
       R"("method":"")", R"("method":"a-method-name-longer-than-a-small-buffer")",
       R"("method":{"a":1})", R"("method" :"m")"},
      {R"("params":{"a":1,"x":[1,2]})", R"("params":[1,{"a":2,"x":3}])", R"("params":"p")",
       R"("params":7)", R"("params":{})", R"("params":{"readings":[{"a":1},{"x":2}],"a":{"a":3}})",
       R"("params":{"id":"x","a":[[1],{"x":0}]})", R"("params":[])"},
      {R"("id":17)", R"("id":"s")", R"("id":null)", R"("id":-1.5e3)", R"("id":[1])",
       R"("id":{"a":1})", R"("id":01)", R"("id":"a-string-id-longer-than-a-small-buffer")"},
      {R"("result":1)", R"("error":{"code":3})", R"("x":[])", R"("id":true)", R"("id":12x)",
       R"("params":null)", R"("method":"n")", "\"id\":\"\xC3\xA9\""},
  };
  // A fixed seed gives the same messages on every run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(17);
  std::uniform_int_distribution<size_t> pick(0, 7);
  // Indexed by a pick from 0 to 7 modulo 5: picks 0, 1, 5 and 6 give no space, 2 and 7 a blank, 3
  // a newline and 4 a tab with a blank.
  const char* spaces[] = {"", "", " ", "\n", "\t "};
  int indexed = 0;
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::string> chosen;
    for (const auto& kind : members) {
      // A row is skipped when the pick is 0, about one time in eight, which yields envelopes with
      // members missing.
      if (pick(random) != 0) chosen.push_back(kind[pick(random)]);
    }
    // Shuffled so that a repeated member can come before or after its twin, which matters if the
    // two readings disagree on which one counts.
    std::shuffle(chosen.begin(), chosen.end(), random);
    std::string message = "{";
    for (size_t n = 0; n < chosen.size(); ++n) {
      message += (n != 0 ? "," : "") + std::string(spaces[pick(random) % std::size(spaces)]) +
                 chosen[n];
    }
    message += "}";
    // The large size holds any of these messages, while 24 bytes are too few for the long method
    // name, the long id and the longer params.
    for (const uint32_t size : {1024u, 24u}) {
      SCOPED_TRACE(testing::Message() << message << " with buffers of " << size);
      const Trace fast = trace_of(message, size);
      const Trace slow = trace_of(message + "\x01", size);
      // Confirms that the added byte really forces the member reads; otherwise both traces could
      // come from the index and the comparison would prove nothing.
      EXPECT_EQ(slow.indexed, 0);
      EXPECT_EQ(fast.events, slow.events);
      indexed += fast.indexed;
    }
    // Stops at the first message that fails, as thousands more would bury the one worth looking
    // at.
    if (testing::Test::HasFailure()) return;
  }
  // Most of the calls with params that are containers came indexed.
  EXPECT_GT(indexed, 300);
}

}  // namespace
