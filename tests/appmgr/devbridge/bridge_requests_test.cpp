// What the developer tools can ask over the bridge, against the fake relay: "initialize",
// every request's answers, install streams of a real bundle, CBOR input and evaluations
// through the read-eval mailbox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "appmgr/bundle/app_bundle_api.h"
#include "base/util/base64.h"
#include "support/appmgr/bridge_fixture.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

// Builds the whole answer text, since the tests compare answers byte for byte and member order
// counts. The message goes in unescaped, so it must not hold quotes or backslashes. The id is raw
// JSON: "2" gives a number, "null" the answer to a request without an id, and a string id must
// bring its own quotes, as in R"("e1")".
std::string error_text(int code, const std::string& message, const std::string& id) {
  return R"({"jsonrpc":"2.0","error":{"code":)" + std::to_string(code) + R"(,"message":")" +
         message + R"("},"id":)" + id + "}";
}

// The result is raw JSON as well: "null" for a plain acknowledgement, or a complete object such as
// {"stream":0}. Like the id, it is pasted in without quoting.
std::string result_text(const std::string& result, const std::string& id) {
  return R"({"jsonrpc":"2.0","result":)" + result + R"(,"id":)" + id + "}";
}

std::string base64_of(const std::string& bytes) {
  // Base64 turns each started group of three bytes into four characters: 10 bytes make 4 groups,
  // so 16 characters, and the 8 spare ones leave the encoder some room.
  std::vector<char> out(4 * ((bytes.size() + 2) / 3) + 8, '\0');
  size_t written = 0;
  EXPECT_EQ(Zvutil_Base64_EncodeAppend(out.data(), out.size(), 0, &written,
                                       reinterpret_cast<const uint8_t*>(bytes.data()),
                                       bytes.size()),
            0);
  // Cut to the count the encoder reported, so that the spare zero bytes never reach a request.
  return std::string(out.data(), written);
}

std::string file_text(const fs::path& path) {
  // A file that cannot be opened reads as an empty string rather than an error, so callers have to
  // notice a missing file by its contents or size. Binary mode keeps zip bytes unchanged.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- Minimal CBOR for the tools' side --------------------------------------------------------

std::string cbor_head(uint8_t major, uint64_t value) {
  std::string out;
  // The major type fills the top three bits of the first byte; the low five bits hold either a
  // small value or a code for the length of what follows.
  const auto type = static_cast<char>(major << 5);
  // Values up to 23 fit in the first byte itself: a map (major 5) of 4 members is 0xA0 | 4 = 0xA4.
  if (value < 24) {
    out += static_cast<char>(type | static_cast<char>(value));
  } else if (value < 256) {
    // Code 24 announces one more byte: a text (major 3) of 38 bytes starts 0x78 0x26.
    out += static_cast<char>(type | 24);
    out += static_cast<char>(value);
  } else {
    // Code 25 announces two more bytes, high byte first, which is the largest form here and
    // reaches up to 65535. A byte string (major 2) of 300 bytes starts 0x59 0x01 0x2C.
    out += static_cast<char>(type | 25);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
  }
  return out;
}
// The length counts bytes, not characters, and stands before the contents, as the definite-length
// form requires.
std::string cbor_text(const std::string& text) { return cbor_head(3, text.size()) + text; }
// Differs from cbor_text in the major type alone; raw zip data has to travel this way because a
// text string must be UTF-8.
std::string cbor_bytes(const std::string& bytes) { return cbor_head(2, bytes.size()) + bytes; }
std::string cbor_uint(uint64_t value) { return cbor_head(0, value); }
// Members as already encoded key/value pairs.
std::string cbor_map(const std::vector<std::pair<std::string, std::string>>& members) {
  // The head counts pairs, not items, so it is written from members.size() before any of them.
  // Keys are encoded here but values are taken as they are, which lets a map nest by passing the
  // result of another cbor_map as a value.
  std::string out = cbor_head(5, members.size());
  for (const auto& [key, value] : members) out += cbor_text(key) + value;
  return out;
}

// ---- Neighbours --------------------------------------------------------------------------------

constexpr uint32_t js_app = 5;
// FakeApps finds no UUID for this id and does not count it as a JS app, so it stands for a
// foreground app that evaluations must not reach.
constexpr uint32_t native_app = 9;
// Shown to the tools as 16 upper-case hex digits with leading zeros, "00000000000ABCDE"; the
// expected texts below spell that out by hand.
constexpr uint64_t js_build = 0xABCDE;
// Requests insert this text and the bridge's answers must give it back in the same lower-case
// form.
const char* const js_uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// An app registry that knows a single UUID. Every test that needs an unknown app uses another UUID
// or native_app, and the not-found answer then has to surface as the bridge's own error.
class FakeApps final : public appmgr::BridgeApps {
 public:
  ZvStatus local_id(const ZvUuid& uuid, uint32_t* out) override {
    ZvUuid known{};
    (void)Zvutil_Uuid_FromString(js_uuid, &known);
    // The output is left untouched for an unknown UUID, so a caller has to look at the status
    // first.
    if (!Zvutil_Uuid_Equal(&uuid, &known)) return kzv_not_found;
    *out = js_app;
    return kzv_ok;
  }
  ZvStatus uuid(uint32_t local_id, ZvUuid* out) override {
    // Id 112 yields the same UUID as js_app, although is_js_app() denies it.
    if (local_id != js_app && local_id != 112) return kzv_not_found;
    (void)Zvutil_Uuid_FromString(js_uuid, out);
    return kzv_ok;
  }
  // The app id is ignored: each app has the same build, so a build id in an answer does not tell
  // which app was looked up.
  ZvStatus build_id(uint32_t, uint64_t* out) override {
    *out = js_build;
    return kzv_ok;
  }
  bool is_js_app(uint32_t local_id) override { return local_id == js_app; }
};

// Plays the launcher: it reports the foreground app from fields the test sets and records launches
// and closes for the test to check. The bridge calls it from its own thread as well as from the
// test's thread, hence the atomics for what changes while the bridge runs.
class FakeLauncher final : public appmgr::BridgeLauncher {
 public:
  uint32_t current_app() override {
    // An app that has closed for every thread but the one it ran on.
    if (closed_but_for_its_thread && std::this_thread::get_id() != app_thread) {
      return appmgr::kzv_devbridge_no_app;
    }
    return current.load();
  }
  // Only the foreground app has a queue; any other id gets 0, the value for no queue. This
  // compares with the stored app directly, so closed_but_for_its_thread has no effect here.
  int32_t app_queue(uint32_t app) override { return app == current.load() ? queue : 0; }
  ZvStatus launch(uint32_t app) override {
    // Recorded whatever launch_status says, so a test can check the attempt even when the launch
    // is pending.
    launched.push_back(app);
    return launch_status;
  }
  ZvStatus close(uint32_t app, uint32_t reason) override {
    closed.emplace_back(app, reason);
    return kzv_ok;
  }
  std::atomic<uint32_t> current{appmgr::kzv_devbridge_no_app};
  std::atomic<bool> closed_but_for_its_thread{false};
  // A plain field, so it must be set before closed_but_for_its_thread is: the atomic store of the
  // flag is what makes the id visible to the other thread that reads it.
  std::thread::id app_thread;
  int32_t queue = 0;
  // Set to kzv_pending to act out a launch that has to wait for the foreground app to leave.
  ZvStatus launch_status = kzv_ok;
  // Neither list has a lock. The tests read them after the answer to the request that fills them
  // has arrived.
  std::vector<uint32_t> launched;
  std::vector<std::pair<uint32_t, uint32_t>> closed;
};

// Plays the install pipeline: it keeps a copy of what the bridge staged, then reports whatever
// outcome the test prepared, so the bridge's answers can be tested without installing anything.
class FakeInstaller final : public appmgr::BridgeInstaller {
 public:
  appmgr::InstallOutcome install(ZvAppBundle& bundle) override {
    // The copy has to be taken during the call, because the bridge deletes the staging file once
    // the install is over. Only the file name of bundle.path is used; the folder comes from the
    // test's own tree.
    staged = file_text(BridgeTree::root() / "staging" / fs::path(bundle.path).filename());
    // Counting entries needs an opened archive, so the number shows that the bridge passed on a
    // readable bundle and not just a path.
    entries = Zv_AppBundle_GetEntryCount(&bundle);
    return outcome;
  }
  ZvStatus list_assets(uint32_t, void (*visit)(const appmgr::ManifestEntry&, void*),
                       void* context) override {
    // Entries are visited in vector order before the call returns, and the bridge streams them in
    // that order. The app id is ignored.
    for (const appmgr::ManifestEntry& entry : manifest) visit(entry, context);
    return list_status;
  }
  appmgr::InstallOutcome outcome;
  std::string staged;
  uint32_t entries = 0;
  std::vector<appmgr::ManifestEntry> manifest;
  ZvStatus list_status = kzv_ok;
};

// Puts the three fakes and a real message queue behind the bridge. The test body then plays both
// the tools, through the relay, and the app, by receiving from m_app_queue.
class BridgeRequestsTest : public BridgeTest {
 protected:
  void SetUp() override {
    // The queue must exist before start(), since the launcher fake hands its handle to the bridge
    // as the foreground app's queue.
    m_app_queue = Zv_Vos_MsgQueueCreate("jsapp", 8, 24);
    // A valid handle is above 0, which keeps it apart from the 0 that app_queue() returns for an
    // app without a queue.
    ASSERT_GT(m_app_queue, 0);
    m_launcher.queue = m_app_queue;
    // The bridge gets pointers to members of this fixture, so the fakes have to stay alive until
    // finish() has run.
    start(&m_launcher, &m_apps, &m_installer, nullptr);
  }
  void TearDown() override {
    // finish() comes before the queue is deleted, because the bridge holds a route to that queue
    // through the launcher fake.
    finish();
    (void)Zv_Vos_MsgQueueDelete(m_app_queue);
  }

  FakeApps m_apps;
  FakeLauncher m_launcher;
  FakeInstaller m_installer;
  int32_t m_app_queue = 0;
};

// The full text is compared, so a new, renamed or reordered capability fails here and has to be
// changed on purpose. Initialize is sent by hand instead of through initialize_bridge() because
// its answer is the subject.
TEST_F(BridgeRequestsTest, InitializeAnswersTheCapabilitiesByteForByte) {
  connect_to_relay();
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"initialize","params":{},"id":1})"),
            result_text(
                R"({"device":"Rumel 27.255.1.1207-sim-d2b0f0bc9f","hostKind":"device",)"
                R"("capabilities":{"protocol":{"batchRequest":false,"maxMessageSize":8192,)"
                R"("additionalSerializations":["cbor-definite"]},)"
                R"("io":{"write":true,"additionalEncodings":["none"]},)"
                R"("appHost":{"install":{"sideloadStream":true,"appBundle":true,)"
                R"("companionBundle":false,"partialBundle":true,"appCompatibility":[{)"
                R"("family":"Rumel","version":"255.1.1207-sim-d2b0f0bc9f",)"
                R"("maxAPIVersion":"6.0.0"}]},"launch":{"appComponent":{"canLaunch":true}},)"
                R"("screenshot":{"stream":true,"imageFormats":["P6.sRGB"]},)"
                R"("debug":{"app":{"evalToString":{"supported":true},)"
                R"("heapSnapshot":{"supported":true,"formats":["jerryscript-1"]}}}},)"
                R"("experimental":{"appLifecycle":true}}})",
                "1"));
  // The state is waited for and not read once, as it changes on the bridge's side and need not be
  // visible the moment the answer arrives.
  EXPECT_TRUE(wait_state(kzv_devbridge_initialized));
}

TEST_F(BridgeRequestsTest, InitializeWithARunningJsAppAnnouncesItAfterTheAnswer) {
  // Set before connecting, so that the app is already in the foreground when initialize is
  // handled.
  m_launcher.current = js_app;
  connect_to_relay();
  EXPECT_NE(call(R"({"jsonrpc":"2.0","method":"initialize","params":{},"id":1})")
                .find(R"("result":{"device")"),
            std::string::npos);
  // call() takes the answer and next_sent() the message after it. The announcement is a
  // notification and so has no id member.
  EXPECT_EQ(next_sent(),
            std::string(R"({"jsonrpc":"2.0","method":"experimental.lifecycle.appRunning",)") +
                R"("params":{"uuid":")" + js_uuid + R"(","buildID":"00000000000ABCDE"}})");
}

TEST_F(BridgeRequestsTest, RequestsAnswerTheirErrors) {
  initialize_bridge();
  // Stream 0 is opened first so that some cases below get past the stream check: the write with
  // encoding "hex" names an open stream and is therefore refused for its encoding.
  const std::string stream0 = call(
      R"({"jsonrpc":"2.0","method":"app.install.stream.begin","params":{"componentBundle":"app"},"id":2})");
  ASSERT_EQ(stream0, result_text(R"({"stream":0})", "2"));
  struct Case {
    std::string request;
    std::string answer;
  };
  // Both refusals apply because the launcher fake starts with no foreground app at all.
  const std::string no_eval = "Eval requests are permitted only for sideloaded JS applications.";
  const std::string no_snapshot =
      "Snapshot requests are permitted only for sideloaded JS applications.";
  // The cases share one connection and run in order. Request 18 aborts stream 0 successfully, and
  // request 19 then writes to it and must fail; swapping them would break both. The serialization
  // request has no id, so its error is answered with id null.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","method":"ping","id":3})", result_text("null", "3")},
      {R"({"jsonrpc":"2.0","method":"initialize","id":4})",
       error_text(-32602, "Invalid Params", "4")},
      {R"({"jsonrpc":"2.0","method":"app.uninstall","params":{},"id":5})",
       error_text(-32601, "Method Not Found", "5")},
      {R"({"jsonrpc":"2.0","method":"io.write","params":{"stream":7,"data":"AA=="},"id":6})",
       error_text(-32602, "Invalid Params", "6")},
      {R"({"jsonrpc":"2.0","method":"io.write","params":{"stream":0,"encoding":"hex","data":"00"},"id":7})",
       error_text(-32602, "Invalid Params", "7")},
      {R"({"jsonrpc":"2.0","method":"app.install.stream.begin","params":{"componentBundle":"companion"},"id":8})",
       error_text(-32602, "Invalid Params", "8")},
      {R"({"jsonrpc":"2.0","method":"app.install.stream.abort","params":{"stream":9},"id":9})",
       error_text(-32602, "Invalid Params", "9")},
      {R"({"jsonrpc":"2.0","method":"app.install.stream.finalize","params":{"stream":9},"id":10})",
       error_text(-32602, "Invalid Params", "10")},
      {R"({"jsonrpc":"2.0","method":"app.launchComponent","params":{"component":"watchface","uuid":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},"id":11})",
       error_text(-32602, "Invalid Params", "11")},
      {R"({"jsonrpc":"2.0","method":"app.launchComponent","params":{"component":"app","uuid":"11111111-4b5a-6978-8796-a5b4c3d2e1f0"},"id":12})",
       error_text(-32602, "Invalid Params", "12")},
      {R"({"jsonrpc":"2.0","method":"app.screenshot.stream.capture","params":{"stream":1,"imageFormat":"P6"},"id":13})",
       error_text(-32602, "Invalid Params", "13")},
      {R"({"jsonrpc":"2.0","method":"app.debug.evalToString","params":{"cmd":"1+1"},"id":14})",
       error_text(-1, no_eval, "14")},
      {R"({"jsonrpc":"2.0","method":"app.debug.heapSnapshot.capture","params":{"format":"jerryscript-1","stream":2},"id":15})",
       error_text(-1, no_snapshot, "15")},
      {R"({"jsonrpc":"2.0","method":"app.debug.heapSnapshot.capture","params":{"format":"v8","stream":2},"id":16})",
       error_text(-32602, "Invalid Params", "16")},
      {R"({"jsonrpc":"2.0","method":"app.contents.stream.list","params":{"uuid":"11111111-4b5a-6978-8796-a5b4c3d2e1f0","stream":3},"id":17})",
       error_text(-32602, "Invalid Params", "17")},
      {R"({"jsonrpc":"2.0","method":"protocol.serialization.change","params":{"serialization":"cbor"}})",
       error_text(-32602, "Invalid Params", "null")},
      {R"({"jsonrpc":"2.0","method":"app.install.stream.abort","params":{"stream":0},"id":18})",
       result_text("null", "18")},
      {R"({"jsonrpc":"2.0","method":"io.write","params":{"stream":0,"data":"AA=="},"id":19})",
       error_text(-32602, "Invalid Params", "19")},
  };
  for (const Case& c : cases) {
    // Names the request in a failure message, since every case fails on the same line.
    SCOPED_TRACE(c.request);
    EXPECT_EQ(call(c.request), c.answer);
  }
  // The JSON reader stayed in force after the refused serialization.
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"ping","id":20})"), result_text("null", "20"));
}

TEST_F(BridgeRequestsTest, LaunchWakesTheAppAndClosesTheOneItWaitsBehind) {
  initialize_bridge();
  // With a native app in front and a launch that stays pending, the bridge has to ask the
  // foreground app to close. The test checks that it does so once, for native_app and with reason
  // 5.
  m_launcher.current = native_app;
  m_launcher.launch_status = kzv_pending;
  // A pending launch is answered as a success: the tools get the component, UUID and build at once
  // and do not wait for the app to appear.
  EXPECT_EQ(call(std::string(R"({"jsonrpc":"2.0","method":"app.launchComponent","params":{"component":"app","uuid":")") +
                 js_uuid + R"("},"id":2})"),
            result_text(std::string(R"({"component":"app","uuid":")") + js_uuid +
                            R"(","buildID":"00000000000ABCDE"})",
                        "2"));
  EXPECT_EQ(m_launcher.launched, std::vector<uint32_t>{js_app});
  ASSERT_EQ(m_launcher.closed.size(), 1u);
  EXPECT_EQ(m_launcher.closed[0], std::make_pair(native_app, 5u));
}

// A zip bundle written by Python's zipfile.
std::string make_bundle(const fs::path& path) {
  // Holds three entries, the number the installer fake later counts. main.js is 15 bytes repeated
  // 200 times, 3000 in all, and the icon is 2048 bytes covering every byte value, so the archive
  // has real compressed binary data. The doubled backslash leaves "\n" for Python to interpret.
  const std::string script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
      "z.writestr('manifest.json','{\"uuid\":\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\"}')\n"
      "z.writestr('main.js','console.log(1)\\n'*200)\n"
      "z.writestr('res/icon.bin',bytes(range(256))*8)\n"
      "z.close()\n";
  const fs::path script_path = path.string() + ".py";
  // The unnamed stream is closed at the end of this statement, so the script is complete on disk
  // before Python opens it.
  std::ofstream(script_path) << script;
  EXPECT_EQ(std::system(("/usr/bin/python3 " + script_path.string() + " " + path.string()).c_str()),
            0);
  // If Python failed, the check above reports it and this returns an empty string, as the bundle
  // file is missing.
  return file_text(path);
}

TEST_F(BridgeRequestsTest, InstallStreamStagesARealBundleAndAnswersTheInstall) {
  const std::string bundle = make_bundle(BridgeTree::root() / "app.zip");
  // Stops the test early if no bundle was made, because an empty one would make the comparison of
  // the staged file meaningless.
  ASSERT_GT(bundle.size(), 100u);
  ZvUuid uuid{};
  ASSERT_EQ(Zvutil_Uuid_FromString(js_uuid, &uuid), 1);
  // The UUID and build in the finalize answer come from this outcome and not from FakeApps, so the
  // build differs from js_build to tell the two sources apart.
  m_installer.outcome = {true, nullptr, uuid, 0x1234ABCD5678EF00ull, false};
  initialize_bridge();
  ASSERT_EQ(call(R"({"jsonrpc":"2.0","method":"app.install.stream.begin","params":{"componentBundle":"app"},"id":2})"),
            result_text(R"({"stream":0})", "2"));
  // The first part as base64 text, the rest as raw bytes once the tools speak CBOR.
  const size_t split = bundle.size() / 3;
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"io.write","params":{"stream":0,"encoding":"base64","data":")" +
                 base64_of(bundle.substr(0, split)) + R"("},"id":3})"),
            result_text("null", "3"));
  // Sent without an id, so a success brings no answer to wait for. The very next frame is already
  // CBOR, which means the change must take effect before another message is read.
  ASSERT_TRUE(m_relay.send_text(
      R"({"jsonrpc":"2.0","method":"protocol.serialization.change","params":{"serialization":"cbor-definite"}})"));
  // With encoding "none" the data is a CBOR byte string, so the zip bytes travel without base64.
  // In JSON the same encoding would carry text.
  const std::string write = cbor_map(
      {{"jsonrpc", cbor_text("2.0")},
       {"method", cbor_text("io.write")},
       {"params", cbor_map({{"stream", cbor_uint(0)},
                            {"encoding", cbor_text("none")},
                            {"data", cbor_bytes(bundle.substr(split))}})},
       {"id", cbor_uint(4)}});
  ASSERT_TRUE(m_relay.send_frame(2, true, write));
  // Only the tools' side changes its format: the answers are still compared as JSON text.
  EXPECT_EQ(next_answer(), result_text("null", "4"));
  const std::string finalize = cbor_map({{"jsonrpc", cbor_text("2.0")},
                                         {"method", cbor_text("app.install.stream.finalize")},
                                         {"params", cbor_map({{"stream", cbor_uint(0)}})},
                                         {"id", cbor_uint(5)}});
  ASSERT_TRUE(m_relay.send_frame(2, true, finalize));
  EXPECT_EQ(next_answer(),
            result_text(std::string(R"({"app":{"uuid":")") + js_uuid +
                            R"(","buildID":"1234ABCD5678EF00"},"components":["app"],"installType":"full"})",
                        "5"));
  // Equality of the whole file proves that the base64 part and the raw part were both decoded
  // exactly and appended in order.
  EXPECT_EQ(m_installer.staged, bundle);
  EXPECT_EQ(m_installer.entries, 3u);
  // The staging file goes with its install; the stream counter goes on within a connection.
  const std::string begin = cbor_map({{"jsonrpc", cbor_text("2.0")},
                                      {"method", cbor_text("app.install.stream.begin")},
                                      {"params", cbor_map({{"componentBundle", cbor_text("app")}})},
                                      {"id", cbor_uint(6)}});
  ASSERT_TRUE(m_relay.send_frame(2, true, begin));
  EXPECT_EQ(next_answer(), result_text(R"({"stream":1})", "6"));
  // A stream's staging file is named after its id, so tmp0 belonged to the finished install and
  // must be gone, whatever the new stream 1 has created.
  EXPECT_FALSE(fs::exists(BridgeTree::root() / "staging" / "app_install.tmp0"));
}

TEST_F(BridgeRequestsTest, FailedInstallsAnswerTheirMessageAndLeaveNoStagingFile) {
  initialize_bridge();
  // The three helpers wrap one request each, with the request id chosen by the caller so that
  // every answer can be matched to its question.
  const auto begin = [&](int id) {
    return call(R"({"jsonrpc":"2.0","method":"app.install.stream.begin","params":{"componentBundle":"app"},"id":)" +
                std::to_string(id) + "}");
  };
  const auto write = [&](int stream, const std::string& bytes, int id) {
    return call(R"({"jsonrpc":"2.0","method":"io.write","params":{"stream":)" +
                std::to_string(stream) + R"(,"data":")" + base64_of(bytes) + R"("},"id":)" +
                std::to_string(id) + "}");
  };
  const auto finalize = [&](int stream, int id) {
    return call(R"({"jsonrpc":"2.0","method":"app.install.stream.finalize","params":{"stream":)" +
                std::to_string(stream) + R"(},"id":)" + std::to_string(id) + "}");
  };
  // Not a zip.
  ASSERT_EQ(begin(2), result_text(R"({"stream":0})", "2"));
  // A second upload while one is open is accepted, with a warning to the tools.
  ASSERT_EQ(begin(3), result_text(R"({"stream":1})", "3"));
  ASSERT_EQ(write(0, "not a zip at all", 4), result_text("null", "4"));
  // A file that is no archive gives the general internal error with code -32603; a refusal by the
  // installer, further down, has code -1 and its own text.
  EXPECT_EQ(finalize(0, 5), error_text(-32603, "Internal Error", "5"));
  EXPECT_FALSE(fs::exists(BridgeTree::root() / "staging" / "app_install.tmp0"));
  // The pipeline refuses the bundle with its own message.
  m_installer.outcome.installed = false;
  m_installer.outcome.message = "Application bundle too large; reduce size and try again.";
  // This bundle is a valid zip, so the failure can only come from the outcome prepared in the
  // installer fake.
  const std::string bundle = make_bundle(BridgeTree::root() / "big.zip");
  // Stream 1 was opened before stream 0 failed and still accepts data: one upload's failure does
  // not end another.
  ASSERT_EQ(write(1, bundle, 6), result_text("null", "6"));
  EXPECT_EQ(finalize(1, 7),
            error_text(-1, "Application bundle too large; reduce size and try again.", "7"));
  // One more request is answered before the file is looked for, which also shows that a refused
  // install leaves the connection usable.
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"ping","id":8})"), result_text("null", "8"));
  EXPECT_FALSE(fs::exists(BridgeTree::root() / "staging" / "app_install.tmp1"));
  // A finalized stream takes no more data.
  EXPECT_EQ(write(1, "x", 9), error_text(-32602, "Invalid Params", "9"));
}

TEST_F(BridgeRequestsTest, EvaluationTravelsThroughTheMailboxToTheAppAndBack) {
  m_launcher.current = js_app;
  initialize_bridge();
  // Longer than the mailbox takes, to show the cut made on the way to the app.
  const std::string command(200, 'x');
  // Sent with send_text() and not call(), because the answer comes only after this test, playing
  // the app, has delivered a result. The id is a string here, so its quotes must survive into the
  // answer.
  ASSERT_TRUE(m_relay.send_text(R"({"jsonrpc":"2.0","method":"app.debug.evalToString","params":{"cmd":")" +
                                command + R"("},"id":"e1"})"));
  // The app's thread: message 93 with the id copy, the command from the mailbox.
  ZvVosQueueMsg message{};
  // The message arrives from the bridge's thread, so the receive waits for it, with a limit that
  // keeps a lost message from hanging the test.
  ASSERT_EQ(vos::receive(m_app_queue, 10000, message), kzv_ok);
  EXPECT_EQ(message.type, kzv_msg_js_repl);
  char* id_copy = nullptr;
  ASSERT_EQ(message.payload_length, sizeof id_copy);
  // The payload is the pointer itself, not the text it points to, and is copied out bytewise
  // because the payload is a plain buffer. The app does not need to read it: it hands the pointer
  // back with the result, and that ties the result to its request.
  std::memcpy(&id_copy, message.payload, sizeof id_copy);
  char taken[appmgr::JsRepl::command_size] = {};
  m_repl.get_command(taken);
  // Of the 200 characters sent the app sees the first 127; the bridge shortens a long command and
  // does not refuse it.
  EXPECT_EQ(std::string(taken), command.substr(0, 127));
  // A second request while the first is pending is refused.
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"app.debug.evalToString","params":{"cmd":"2"},"id":2})"),
            error_text(-1, "Concurrent eval requests are not supported.", "2"));
  // The app gives the mailbox back before it reports. Until then it counts as held and no further
  // command can be placed in it.
  m_repl.release();
  ASSERT_EQ(m_bridge->eval_result(true, "42", id_copy), kzv_ok);
  EXPECT_EQ(next_answer(), result_text(R"({"success":true,"value":"42"})", R"("e1")"));
  // A result must come with a value exactly when it is a success.
  EXPECT_EQ(m_bridge->eval_result(true, nullptr, nullptr), kzv_invalid_param);
}

TEST_F(BridgeRequestsTest, EvaluationOfAnAppThatClosesIsAnsweredAndTheNextOneMayStart) {
  m_launcher.current = js_app;
  initialize_bridge();
  // Must be taken here, since next_sent() returns messages in order and would otherwise give this
  // one where appClosed is expected. Tests that use only call() and next_answer() can leave it
  // unread.
  EXPECT_NE(next_sent().find("experimental.lifecycle.appRunning"), std::string::npos);
  ASSERT_TRUE(m_relay.send_text(R"({"jsonrpc":"2.0","method":"app.debug.evalToString","params":{"cmd":"1"},"id":"e1"})"));
  ZvVosQueueMsg message{};
  // The message is received but its id copy is never returned, which is how an app that dies
  // during an evaluation looks to the bridge.
  ASSERT_EQ(vos::receive(m_app_queue, 10000, message), kzv_ok);
  // The app closes without answering; the switcher gives the mailbox back.
  m_repl.release();
  // The close has two effects, checked in turn: the pending request "e1" gets an error, so the
  // tools do not wait forever, and the lifecycle notification goes out.
  ASSERT_EQ(m_bridge->app_lifecycle(js_app, kzv_devbridge_app_closed), kzv_ok);
  EXPECT_EQ(next_answer(), error_text(-1, "Eval request failed - the app closed.", R"("e1")"));
  EXPECT_NE(next_sent().find("experimental.lifecycle.appClosed"), std::string::npos);
  // Another app closing does not end an evaluation it was not sent.
  ASSERT_TRUE(m_relay.send_text(R"({"jsonrpc":"2.0","method":"app.debug.evalToString","params":{"cmd":"2"},"id":"e2"})"));
  // That this message arrives at all shows that the closed app's evaluation no longer blocks a new
  // one.
  ASSERT_EQ(vos::receive(m_app_queue, 10000, message), kzv_ok);
  char* id_copy = nullptr;
  ASSERT_EQ(message.payload_length, sizeof id_copy);
  std::memcpy(&id_copy, message.payload, sizeof id_copy);
  // "e2" was sent to js_app, so the close of native_app must leave it pending; the success answer
  // below would be an error if it did not.
  ASSERT_EQ(m_bridge->app_lifecycle(native_app, kzv_devbridge_app_closed), kzv_ok);
  m_repl.release();
  ASSERT_EQ(m_bridge->eval_result(true, "2", id_copy), kzv_ok);
  EXPECT_EQ(next_answer(), result_text(R"({"success":true,"value":"2"})", R"("e2")"));
}

TEST_F(BridgeRequestsTest, EvaluationIsRefusedWhileAnotherProducerHoldsTheMailbox) {
  m_launcher.current = js_app;
  initialize_bridge();
  // The bridge has no evaluation of its own pending here; the mailbox alone is busy. The tools get
  // the same refusal as for two requests of their own.
  ASSERT_EQ(m_repl.acquire(kzv_wait_forever), kzv_ok);  // a console prompt's command
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"app.debug.evalToString","params":{"cmd":"1"},"id":2})"),
            error_text(-1, "Concurrent eval requests are not supported.", "2"));
  // Released before the next check, so that the refusal there can come only from the kind of app
  // in the foreground.
  m_repl.release();
  // A native app in the foreground is no place for JavaScript.
  m_launcher.current = native_app;
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"app.debug.evalToString","params":{"cmd":"1"},"id":3})"),
            error_text(-1, "Eval requests are permitted only for sideloaded JS applications.", "3"));
}

TEST_F(BridgeRequestsTest, ConsoleLinesCarryTheirTimeSinceInitializeAndPosition) {
  m_launcher.current = js_app;
  initialize_bridge();
  EXPECT_NE(next_sent().find("experimental.lifecycle.appRunning"), std::string::npos);
  // The clock is the fixture's and moves only when told to, which is why the timestamp can be
  // compared exactly: 5007 ms after initialize is sent as 5.007 seconds.
  m_clock.ms += 5007;
  const ZvDevBridgeConsoleMessage line{0, "main.js", 3, 14, 2, "careful"};
  ASSERT_EQ(m_bridge->console_message(line), kzv_ok);
  EXPECT_EQ(next_sent(),
            std::string(R"({"jsonrpc":"2.0","method":"console.message","params":{"timestamp":5.007,)") +
                R"("emittedBy":{"uuid":")" + js_uuid +
                R"(","buildID":"00000000000ABCDE","component":"app"},"fromHost":false,)"
                R"("position":{"source":"app:///main.js","line":3,"column":14},"kind":"warn",)"
                R"("message":["careful"]}})");
  // A stack is passed as three parallel arrays, with index i of each describing one frame, so all
  // of them need as many elements as the count says.
  const char* sources[] = {"a.js", "b.js"};
  const int32_t lines[] = {1, 2};
  const int32_t columns[] = {5, 6};
  // The first 2 is the kind, which reads "exception" here although 2 means "warn" for a console
  // line; the second 2 is the number of frames.
  const ZvDevBridgeTraceMessage trace{2, "boom", 2, sources, lines, columns};
  ASSERT_EQ(m_bridge->trace_message(trace), kzv_ok);
  const std::string sent = next_sent();
  EXPECT_NE(sent.find(R"("method":"console.traceMessage")"), std::string::npos) << sent;
  EXPECT_NE(sent.find(R"("kind":"exception","message":["boom"],"stack":[{"source":"app:///a.js","line":1,"column":5},{"source":"app:///b.js","line":2,"column":6}]})"),
            std::string::npos)
      << sent;
  ASSERT_EQ(m_bridge->app_lifecycle(js_app, kzv_devbridge_app_closed), kzv_ok);
  EXPECT_EQ(next_sent(),
            std::string(R"({"jsonrpc":"2.0","method":"experimental.lifecycle.appClosed",)") +
                R"("params":{"uuid":")" + js_uuid + R"(","buildID":"00000000000ABCDE"}})");
}

TEST_F(BridgeRequestsTest, ALineOfAnAppThatClosedBeforeTheBridgeSentItStillNamesTheApp) {
  m_launcher.current = js_app;
  initialize_bridge();
  EXPECT_NE(next_sent().find("experimental.lifecycle.appRunning"), std::string::npos);
  // The app's last words (a bad manifest) are queued on its own thread; by the time the bridge
  // thread sends them the launcher no longer has it in the foreground.
  m_launcher.app_thread = std::this_thread::get_id();
  m_launcher.closed_but_for_its_thread = true;
  // Without a source there is no position to report. The app must be looked up while this call
  // runs on the app's thread; looked up at sending time, it would be missing from emittedBy.
  const ZvDevBridgeConsoleMessage line{0, nullptr, 0, 0, 3, "Invalid manifest: x"};
  ASSERT_EQ(m_bridge->console_message(line), kzv_ok);
  const std::string emitted_by = std::string(R"("emittedBy":{"uuid":")") + js_uuid + R"(")";
  const std::string sent = next_sent();
  EXPECT_NE(sent.find(emitted_by), std::string::npos) << sent;
  EXPECT_NE(sent.find(R"("message":["Invalid manifest: x"])"), std::string::npos) << sent;
  const char* sources[] = {"a.js"};
  const int32_t lines[] = {1};
  const int32_t columns[] = {2};
  // Traces follow the same rule as console lines, so the app is checked for them separately.
  ASSERT_EQ(m_bridge->trace_message({2, "boom", 1, sources, lines, columns}), kzv_ok);
  EXPECT_NE(next_sent().find(emitted_by), std::string::npos);
}

TEST_F(BridgeRequestsTest, ConsoleLinesBeforeInitializeAreRefused) {
  connect_to_relay();
  const ZvDevBridgeConsoleMessage line{0, nullptr, 0, 0, 0, "early"};
  // Connected is not enough: nothing may be sent to the tools on the app's behalf until they have
  // initialized. The refusal comes straight from the call, so nothing is waited for.
  EXPECT_EQ(m_bridge->console_message(line), kzv_wrong_state);
  EXPECT_EQ(m_bridge->heap_snapshot_ready(true, 1), kzv_wrong_state);
  // This call reports its refusal as kzv_error, unlike the two above.
  EXPECT_EQ(m_bridge->app_lifecycle(js_app, 3), kzv_error);
}

TEST_F(BridgeRequestsTest, ContentsListStreamsTheManifestAsJson) {
  appmgr::ManifestEntry entry{};
  // The quotes in the name are there to test escaping, which happens twice on the way: once in the
  // manifest's JSON and again when that JSON becomes a string inside io.write.
  std::snprintf(entry.name, sizeof entry.name, "res/\"icon\".png");
  // Gives the hash bytes 0 to 31, which read as "000102...1e1f": two lower-case digits per byte,
  // with leading zeros kept.
  for (uint8_t i = 0; i < 32; ++i) entry.sha256[i] = i;
  m_installer.manifest = {entry, entry};
  // The second entry is a copy with the same hash and differs only by name, so the output must
  // show both files in manifest order.
  std::snprintf(m_installer.manifest[1].name, sizeof entry.name, "main.js");
  connect_to_relay();
  // Asking for "none" makes the bridge send the list as readable text; without it the data would
  // arrive as base64.
  ASSERT_NE(call(R"({"jsonrpc":"2.0","method":"initialize","params":{"additionalEncodings":["none"]},"id":1})")
                .find("result"),
            std::string::npos);
  // The answer is only an acknowledgement. The list itself follows as io.write requests from the
  // bridge on the stream number the tools chose.
  EXPECT_EQ(call(std::string(R"({"jsonrpc":"2.0","method":"app.contents.stream.list","params":{"uuid":")") +
                 js_uuid + R"(","stream":4},"id":2})"),
            result_text("null", "2"));
  const std::string hash = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  const std::string write = next_sent();
  // The bridge's own request has an id that this test does not prescribe, so the text is cut just
  // before it. A quote in the name appears as \\\" here: \" in the inner JSON, with both
  // characters escaped again.
  EXPECT_EQ(write.substr(0, write.find(R"(,"id":)")),
            R"({"jsonrpc":"2.0","method":"io.write","params":{"stream":4,"encoding":"none","data":")"
            R"({\"files\":{\"res/\\\"icon\\\".png\":{\"sha256\":\")" + hash +
                R"(\"},\"main.js\":{\"sha256\":\")" + hash + R"(\"}}}"})");
  const std::string end = next_sent();
  EXPECT_NE(end.find(R"("method":"app.contents.stream.finalize","params":{"stream":4})"),
            std::string::npos)
      << end;
}

TEST_F(BridgeRequestsTest, HeapSnapshotStreamsTheAppsFileAndFreesItsSlot) {
  m_launcher.current = js_app;
  initialize_bridge();
  EXPECT_NE(next_sent().find("experimental.lifecycle.appRunning"), std::string::npos);
  // The snapshot is read from the app's own cache folder, found by app id: apps/5/assets/cache.
  const fs::path folder = BridgeTree::root() / "apps" / std::to_string(js_app) / "assets" / "cache";
  fs::create_directories(folder);
  // Nine bytes that start with 0xA1, so they are not valid text and a transfer that treated them
  // as text would show. The escapes end where they should because neither "x" nor a space is a hex
  // digit.
  const std::string snapshot = "\xa1\x61x\x01 heap";
  std::ofstream(folder / "heapsnapshot.cbor", std::ios::binary) << snapshot;
  const auto capture = [&](int id) {
    // The stream number is sent as the string "3" on purpose: the bridge accepts it and uses the
    // plain number 3 in its own messages.
    return call(R"({"jsonrpc":"2.0","method":"app.debug.heapSnapshot.capture","params":{"format":"jerryscript-1","stream":"3"},"id":)" +
                std::to_string(id) + "}");
  };
  // Plays the app's side: takes the request from the queue and returns the handle that the ready
  // notice must carry. It uses EXPECT because ASSERT cannot be used in a lambda that returns a
  // value.
  const auto handle_sent = [&] {
    ZvVosQueueMsg message{};
    EXPECT_EQ(vos::receive(m_app_queue, 10000, message), kzv_ok);
    EXPECT_EQ(message.type, kzv_msg_js_heap_snapshot);
    uint32_t handle = 0;
    EXPECT_EQ(message.payload_length, sizeof handle);
    std::memcpy(&handle, message.payload, sizeof handle);
    return handle;
  };
  ASSERT_EQ(capture(2), result_text("null", "2"));
  const uint32_t handle = handle_sent();
  // The slot is taken from the accepted capture until its ready notice, so a second capture in
  // between is refused and not queued.
  EXPECT_EQ(capture(3), error_text(-1, "Concurrent snapshot requests are not supported.", "3"));
  // The app only reports that the file is written; the bridge then reads it and sends the
  // contents, followed by a finalize.
  ASSERT_EQ(m_bridge->heap_snapshot_ready(true, handle), kzv_ok);
  const std::string write = next_sent();
  EXPECT_NE(write.find(R"("params":{"stream":3,"encoding":"base64","data":")" + base64_of(snapshot) + "\"}"),
            std::string::npos)
      << write;
  EXPECT_NE(next_sent().find(R"("method":"app.debug.heapSnapshot.finalize","params":{"stream":3})"),
            std::string::npos);
  // A snapshot the app could not write ends in an abort, and the slot is free again.
  ASSERT_EQ(capture(4), result_text("null", "4"));
  // With false nothing is read, though the old file is still there: the next message is already
  // the abort, with no io.write before it.
  ASSERT_EQ(m_bridge->heap_snapshot_ready(false, handle_sent()), kzv_ok);
  EXPECT_NE(next_sent().find(R"("method":"app.debug.heapSnapshot.abort","params":{"stream":3})"),
            std::string::npos);
  // A ready notice refused after a disconnect still frees the slot for the next connection.
  ASSERT_EQ(capture(5), result_text("null", "5"));
  const uint32_t dropped = handle_sent();
  ASSERT_EQ(m_bridge->disconnect(), kzv_ok);
  ASSERT_TRUE(wait_state(kzv_devbridge_disconnected));
  // The notice is refused since there is nobody to send to, but the call still has to release the
  // slot. The capture at the end of the test would fail otherwise.
  EXPECT_EQ(m_bridge->heap_snapshot_ready(true, dropped), kzv_wrong_state);
  // The fixture's first connection was made for the test; this one is played by hand, and the
  // relay has to accept, read the request and accept the upgrade in that order.
  ASSERT_EQ(m_bridge->connect(), kzv_ok);
  ASSERT_TRUE(m_relay.accept(watchdog));
  ASSERT_TRUE(m_relay.read_request(watchdog));
  ASSERT_TRUE(m_relay.accept_upgrade());
  ASSERT_TRUE(wait_state(kzv_devbridge_connected));
  ASSERT_NE(call(R"({"jsonrpc":"2.0","method":"initialize","params":{},"id":6})").find("result"),
            std::string::npos);
  ASSERT_TRUE(wait_state(kzv_devbridge_initialized));
  EXPECT_EQ(capture(7), result_text("null", "7"));
}

TEST_F(BridgeRequestsTest, InitializeTakesEncodingsOnlyFromAnArray) {
  connect_to_relay();
  struct Case {
    const char* encodings;
    bool none;  // whether the next text stream goes unencoded
  };
  // Each value is raw JSON. The object that contains an array comes after the one accepted case,
  // so it also shows that every initialize replaces the earlier choice and does not add to it.
  const Case cases[] = {
      {R"("none")", false}, {"5", false},   {"{}", false},
      {"true", false},      {"null", false}, {R"(["none"])", true},
      {R"({"none":["none"]})", false},
  };
  // Each case uses two ids, one for initialize and one for the list: 1 and 2 for the first, 3 and
  // 4 for the second.
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encodings);
    EXPECT_NE(call(R"({"jsonrpc":"2.0","method":"initialize","params":{"additionalEncodings":)" +
                   std::string(c.encodings) + R"(},"id":)" + std::to_string(id) + "}")
                  .find(R"("result":{"device")"),
              std::string::npos);
    ++id;
    EXPECT_EQ(call(std::string(R"({"jsonrpc":"2.0","method":"app.contents.stream.list","params":{"uuid":")") +
                   js_uuid + R"(","stream":4},"id":)" + std::to_string(id) + "}"),
              result_text("null", std::to_string(id)));
    ++id;
    const std::string write = next_sent();
    // The installer fake has no entries, so the whole list is {"files":{}}. This check and the
    // next are opposites: exactly one of the plain and base64 forms must appear.
    EXPECT_EQ(write.find(R"("encoding":"none","data":"{\"files\":{}}")") != std::string::npos,
              c.none)
        << write;
    EXPECT_EQ(write.find(R"("data":"eyJmaWxlcyI6e319")") != std::string::npos, !c.none) << write;
    // Also takes the finalize off the line, so that next_sent() in the next case gets that case's
    // own write.
    EXPECT_NE(next_sent().find("app.contents.stream.finalize"), std::string::npos);
  }
}

TEST_F(BridgeRequestsTest, StreamIdsGoOnUntilADisconnectLeavesNoStream) {
  initialize_bridge();
  const auto begin = [&](int id) {
    return call(R"({"jsonrpc":"2.0","method":"app.install.stream.begin","params":{"componentBundle":"app"},"id":)" +
                std::to_string(id) + "}");
  };
  ASSERT_EQ(begin(2), result_text(R"({"stream":0})", "2"));
  ASSERT_EQ(call(R"({"jsonrpc":"2.0","method":"app.install.stream.abort","params":{"stream":0},"id":3})"),
            result_text("null", "3"));
  // A late write for the aborted upload must not land in the next one.
  ASSERT_EQ(begin(4), result_text(R"({"stream":1})", "4"));
  // "QUJD" is base64 for "ABC", valid data, so the refusal is due to the stream number alone.
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"io.write","params":{"stream":0,"data":"QUJD"},"id":5})"),
            error_text(-32602, "Invalid Params", "5"));
  // An empty file shows that the late write did not reach the new upload. The name's suffix is the
  // stream id, hence tmp1.
  EXPECT_EQ(fs::file_size(BridgeTree::root() / "staging" / "app_install.tmp1"), 0u);
  // A disconnect drops the open upload; the next connection counts from 0 again.
  ASSERT_EQ(m_bridge->disconnect(), kzv_ok);
  ASSERT_TRUE(wait_state(kzv_devbridge_disconnected));
  EXPECT_FALSE(fs::exists(BridgeTree::root() / "staging" / "app_install.tmp1"));
  ASSERT_EQ(m_bridge->connect(), kzv_ok);
  ASSERT_TRUE(m_relay.accept(watchdog));
  ASSERT_TRUE(m_relay.read_request(watchdog));
  ASSERT_TRUE(m_relay.accept_upgrade());
  ASSERT_TRUE(wait_state(kzv_devbridge_connected));
  // Works without a new initialize, so an install stream needs only a connection.
  EXPECT_EQ(begin(6), result_text(R"({"stream":0})", "6"));
}

TEST_F(BridgeRequestsTest, OpenUploadsAreFewAndSilentOnesAreDropped) {
  initialize_bridge();
  const auto begin = [&](int id) {
    return call(R"({"jsonrpc":"2.0","method":"app.install.stream.begin","params":{"componentBundle":"app"},"id":)" +
                std::to_string(id) + "}");
  };
  const auto write = [&](int stream, int id) {
    return call(R"({"jsonrpc":"2.0","method":"io.write","params":{"stream":)" +
                std::to_string(stream) + R"(,"data":"QUJD"},"id":)" + std::to_string(id) + "}");
  };
  // Four uploads may be open at once. They take ids 0 to 3, and the requests 10 to 13.
  for (int stream = 0; stream < 4; ++stream) {
    ASSERT_EQ(begin(10 + stream), result_text(R"({"stream":)" + std::to_string(stream) + "}",
                                              std::to_string(10 + stream)));
  }
  EXPECT_EQ(begin(20), error_text(-1, "Too many installations in progress.", "20"));
  // Streams 0 to 2 fall silent for two minutes; stream 3 keeps writing.
  m_clock.ms += 60000;
  ASSERT_EQ(write(3, 21), result_text("null", "21"));
  m_clock.ms += 60001;
  // The silent uploads are dropped before the limit is applied, or this request would be refused
  // like number 20. The id goes on to 4 although lower ones are free again.
  EXPECT_EQ(begin(22), result_text(R"({"stream":4})", "22"));
  for (int stream = 0; stream < 3; ++stream) {
    SCOPED_TRACE(stream);
    EXPECT_EQ(write(stream, 30 + stream), error_text(-32602, "Invalid Params", std::to_string(30 + stream)));
    EXPECT_FALSE(fs::exists(BridgeTree::root() / "staging" / ("app_install.tmp" + std::to_string(stream))));
  }
  // Stream 3 outlived the others, so the drop goes by each stream's own silence and not by the
  // order of opening.
  EXPECT_EQ(write(3, 40), result_text("null", "40"));
}

TEST_F(BridgeRequestsTest, WriteWhoseDataIsNotAStringIsRefused) {
  initialize_bridge();
  ASSERT_EQ(call(R"({"jsonrpc":"2.0","method":"app.install.stream.begin","params":{"componentBundle":"app"},"id":2})"),
            result_text(R"({"stream":0})", "2"));
  // Raw JSON values of every type but a string. The array holds valid base64, to show that its
  // element is not picked out.
  const char* values[] = {"5", "{}", R"(["QUJD"])", "null", "true"};
  int id = 3;
  for (const char* value : values) {
    // Both encodings are tried, as each handles the data in its own way and each has to refuse a
    // value that is not a string. That makes ten requests, with ids 3 to 12.
    for (const char* encoding : {"base64", "none"}) {
      SCOPED_TRACE(std::string(value) + " " + encoding);
      EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"io.write","params":{"stream":0,"encoding":")" +
                     std::string(encoding) + R"(","data":)" + value + R"(},"id":)" +
                     std::to_string(id) + "}"),
                error_text(-32602, "Invalid Params", std::to_string(id)));
      ++id;
    }
  }
  // After ten refusals the stream is still open and takes proper data: a malformed write costs the
  // tools that request, not the upload.
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"io.write","params":{"stream":0,"encoding":"none","data":"abc"},"id":50})"),
            result_text("null", "50"));
  ASSERT_EQ(call(R"({"jsonrpc":"2.0","method":"app.install.stream.abort","params":{"stream":0},"id":51})"),
            result_text("null", "51"));
}

// The largest upload taken, made small so that the test passes it quickly.
class SmallUploadTest : public BridgeRequestsTest {
 protected:
  // Set in the constructor because SetUp() already starts the bridge, and a limit changed in the
  // test body would come too late.
  SmallUploadTest() { m_max_upload = 10; }
};

TEST_F(SmallUploadTest, UploadPastTheLargestBundleIsDroppedWithItsFile) {
  initialize_bridge();
  ASSERT_EQ(call(R"({"jsonrpc":"2.0","method":"app.install.stream.begin","params":{"componentBundle":"app"},"id":2})"),
            result_text(R"({"stream":0})", "2"));
  const auto write = [&](const std::string& bytes, int id) {
    return call(R"({"jsonrpc":"2.0","method":"io.write","params":{"stream":0,"data":")" +
                base64_of(bytes) + R"("},"id":)" + std::to_string(id) + "}");
  };
  // Six bytes and then four reach the limit of 10 exactly and are accepted; the single byte after
  // them is the first one too many. The count runs over all writes of the stream and concerns
  // decoded bytes, not base64 characters.
  ASSERT_EQ(write("123456", 3), result_text("null", "3"));
  ASSERT_EQ(write("7890", 4), result_text("null", "4"));  // exactly the limit
  EXPECT_EQ(write("x", 5),
            error_text(-1, "Application bundle too large; reduce size and try again.", "5"));
  EXPECT_FALSE(fs::exists(BridgeTree::root() / "staging" / "app_install.tmp0"));
  // The first write past the limit gets the explanation. The stream is then gone, so a repeat is
  // answered like a write to any unknown stream.
  EXPECT_EQ(write("x", 6), error_text(-32602, "Invalid Params", "6"));
}

// Uploads that a kill interrupted left their staging files behind.
class LeftoverUploadTest : public BridgeRequestsTest {
 protected:
  // The files are made in the constructor, which runs before SetUp() starts the bridge, so they
  // are already there when it looks for leftovers.
  LeftoverUploadTest() {
    const fs::path staging = BridgeTree::root() / "staging";
    fs::create_directories(staging);
    std::ofstream(staging / "app_install.tmp0") << std::string(4096, 'x');
    // The number 17 is far beyond the uploads that can be open at once, so the cleanup cannot
    // simply try the first few names.
    std::ofstream(staging / "app_install.tmp17") << "part";
    // Has no upload name and must survive: the cleanup goes by file name and does not empty the
    // folder.
    std::ofstream(staging / "keep.zip") << "not an upload";
  }
};

TEST_F(LeftoverUploadTest, StartDeletesTheStagingFilesOfInterruptedUploads) {
  // Nothing is connected or requested here, because the start in SetUp() alone has to do the
  // cleanup.
  const fs::path staging = BridgeTree::root() / "staging";
  EXPECT_FALSE(fs::exists(staging / "app_install.tmp0"));
  EXPECT_FALSE(fs::exists(staging / "app_install.tmp17"));
  EXPECT_TRUE(fs::exists(staging / "keep.zip"));
}

}  // namespace
}  // namespace zv::test
