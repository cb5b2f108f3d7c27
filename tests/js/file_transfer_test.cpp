// The file-transfer module on the app-management file-transfer service: the outbox's name
// rule, staging from data and from the app's files, transfers that follow the service's
// progress, and the inbox's new-file notices.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/js/api_fixture.h"
#include "appmgr/filexfer/app_file_transfer.h"
#include "base/fs/vfs.h"
#include "base/vos/thread.h"
#include "js/modules/module_entries.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_filetransfer.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* file_transfer_prelude =
    "var ft = require('file-transfer'); var outbox = ft.outbox;\n"
    "function out(v) { console.log(String(v)); }\n"
    "function show(p) { p.then(function(t) { out(typeof t == 'object' ? t.name + ' ' +\n"
    "  t.readyState : t); }, function(e) { out('rejected ' + e); }); }\n";

// Tests alternate between script bodies and direct calls of the native functions that report
// progress and new files. Both work on one engine, so objects a script left in its globals are
// still there when a native call arrives.
class FileTransfer : public ApiTest {
 protected:
  void SetUp() override { start_engine(true, ZvJsApiVersion{6, 0, 0, {}}); }

  // The body's lines once its promise jobs, and the jobs those queue, have run.
  Lines run_body(const std::string& body) {
    // The position in front of a console line is removed, so expected lines hold just the printed
    // text. Tests that call lines_of directly get the raw lines and must strip or expect the
    // position themselves.
    return without_positions(run_settled(std::string(file_transfer_prelude) + body));
  }

  static std::filesystem::path host(const char* device_path) {
    char path[kzv_vfs_path_size];
    EXPECT_EQ(zv_vfs_map(device_path, path, nullptr), 0) << device_path;
    return path;
  }
};

TEST_F(FileTransfer, OutboxNamesFollowTheRule) {
  // The two lengths lie on either side of the limit: 64 is still accepted, 65 is refused.
  const std::string name64(64, 'n');
  const std::string name65(65, 'n');
  // A refused name prints two lines, the reason and then the rejection that show reports; an
  // accepted one prints just the transfer. Two dots are refused at the start of a name but not
  // inside it, so a..b passes and ..x fails. The number in brackets is the character's decimal
  // code: 32 for the space, 47 for the slash.
  const struct {
    std::string name;
    Lines printed;
  } cases[] = {
      {name64, {name64 + " pending"}},
      {"a..b", {"a..b pending"}},
      {".hidden", {".hidden pending"}},
      {"x!#$%&'()-@^_`{}~+,.;=[]", {"x!#$%&'()-@^_`{}~+,.;=[] pending"}},
      {name65, {"Filename length must be between 1 and 64", "rejected Invalid filename"}},
      {"", {"Filename length must be between 1 and 64", "rejected Invalid filename"}},
      {".", {"Filename cannot be '.'", "rejected Invalid filename"}},
      {"..", {"Filename cannot start with '..'", "rejected Invalid filename"}},
      {"..x", {"Filename cannot start with '..'", "rejected Invalid filename"}},
      {"a b", {"Invalid character in filename:[32]", "rejected Invalid filename"}},
      {"a/b", {"Invalid character in filename:[47]", "rejected Invalid filename"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::string quoted;
    for (const char c : row.name) {
      // The name goes into a single-quoted script literal, so a quote or backslash needs a
      // backslash before it. Otherwise the row with &'( would end its literal early and fail as a
      // syntax error.
      if (c == '\'' || c == '\\') quoted += '\\';
      quoted += c;
    }
    EXPECT_EQ(run_body("show(outbox.enqueue('" + quoted + "', new ArrayBuffer(3)));"),
              row.printed);
  }
}

TEST_F(FileTransfer, EnqueuedTransfersFollowTheServicesProgress) {
  std::ofstream(host("/private/data/photo.txt")) << "photo";
  std::filesystem::create_directories(host("/mnt/assets/"));
  std::ofstream(host("/mnt/assets/manifest.json")) << "{}";
  EXPECT_EQ(run_body("var kept = [];\n"
                     "function keep(p) { return p.then(function(t) { kept.push(t); return t; }); }\n"
                     "show(keep(outbox.enqueue('a.txt', 'hello', {encoding: 'utf-8'})));\n"
                     "show(keep(outbox.enqueueFile('/private/data/photo.txt')));\n"
                     "show(outbox.enqueueFile('/mnt/assets/manifest.json'));\n"
                     "show(outbox.enqueueFile('/private/data/photo.txt', 'bad name'));\n"
                     "try { outbox.enqueue('b', 1, 5); } catch (e) { out(e.name); }\n"
                     "try { outbox.enqueue('b', 1, {encoding: 7}); } catch (e) { out(e.message); }\n"
                     "show(outbox.enqueue('c.txt', 7, {encoding: 'utf-8'}));"),
            (Lines{"Invalid character in filename:[32]", "TypeError", "'encoding' is not a string",
                   "Unhandled Error: Argument not a string", "  at app/index.js:13:1",
                   "rejected Invalid source file path", "rejected Invalid destination filename",
                   "rejected Failed to write data to file for transfer", "a.txt pending",
                   "photo.txt pending"}));
  // The source file stays; the outbox's own copy is gone once staged.
  EXPECT_TRUE(std::filesystem::exists(host("/private/data/photo.txt")));
  EXPECT_FALSE(std::filesystem::exists(host("/outgoing/pending/a.txt")));
  // kept is a global of the previous body, so the handlers go on the same transfer objects the
  // outbox handed out. They must be set before the native calls below, or the changes would print
  // nothing.
  EXPECT_EQ(run_body("kept.forEach(function(t) {\n"
                     "  t.onchange = function() { out('change ' + t.name + ' ' + t.readyState); };\n"
                     "});\n"
                     "outbox.enumerate().then(function(list) { out(list.length); });"),
            Lines{"2"});
  // The service reports: the first in progress then done, the second cancelled.
  std::vector<std::string> lines = lines_of([] {
    ZvBramoportOutboundFile* files = nullptr;
    // The caller owns the result: each name is freed on its own, then the array. Ids are looked up
    // by name, so the test does not depend on the order of the list.
    const uint32_t count = Zv_Bramoport_FileTransfer_EnumerateOutbound(&files);
    uint16_t a = 0;
    uint16_t photo = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (std::string(files[i].name) == "a.txt") a = files[i].file_id;
      if (std::string(files[i].name) == "photo.txt") photo = files[i].file_id;
      Zv_Bramoport_Free(files[i].name);
    }
    Zv_Bramoport_Free(files);
    // The count is asserted after everything is freed, so a failure leaks nothing. A failed
    // assertion returns from this lambda only, before any state is reported for an id that was not
    // found.
    ASSERT_EQ(count, 2u);
    const uint32_t in_progress = 1, done = 2, cancelled = 3;
    Zv_JsApi_FileTransfer_OnOutboundState(a, in_progress);
    Zv_JsApi_FileTransfer_OnOutboundState(a, done);
    Zv_JsApi_FileTransfer_OnOutboundState(a, cancelled);  // left the list: nothing
    Zv_JsApi_FileTransfer_OnOutboundState(photo, cancelled);
  });
  // Cuts the position off each raw line, up to and including the "> " that ends it.
  for (std::string& line : lines) line = line.substr(line.find("> ") + 2);
  EXPECT_EQ(lines, (Lines{"change a.txt transferring", "change a.txt transferred",
                          "change photo.txt canceled"}));
  // The count is printed last because enumerate answers through a promise, while the two lines
  // after it run at once. Finished transfers leave the list, yet the objects the script kept still
  // give their final state.
  EXPECT_EQ(run_body("outbox.enumerate().then(function(list) { out(list.length); });\n"
                     "out(kept[0].readyState + ' ' + kept[1].readyState);\n"
                     "try { kept[0].options; } catch (e) { out(e.message); }"),
            (Lines{"transferred canceled", "no options available", "0"}));
}

TEST_F(FileTransfer, CancelUnstagesButTheStateWaitsForTheService) {
  // Right after cancel the script still sees a pending transfer and a list of one, while the
  // native list below is already empty. The two views differ until the service reports a state.
  EXPECT_EQ(run_body("var t; outbox.enqueue('c.bin', new Uint8Array([1]).buffer).then(function(x) {\n"
                     "  t = x; t.cancel(); out(t.readyState);\n"
                     "  return outbox.enumerate(); }).then(function(l) { out(l.length); });"),
            (Lines{"pending", "1"}));
  std::vector<std::string> lines = lines_of([] {
    ZvBramoportOutboundFile* files = nullptr;
    EXPECT_EQ(Zv_Bramoport_FileTransfer_EnumerateOutbound(&files), 0u);
    Zv_Bramoport_Free(files);
  });
  EXPECT_TRUE(lines.empty());
}

TEST_F(FileTransfer, LoadingTheModuleEmptiesTheOutboxFolderAndOddProgressIsIgnored) {
  restart_engine(ZvJsApiVersion{6, 0, 0, {}});
  const std::filesystem::path left = host("/outgoing/pending/left.txt");
  std::filesystem::create_directories(left.parent_path());
  // The file has to be planted before run_body, whose prelude requires the module and so triggers
  // the emptying. The body itself only needs to show that the module loaded.
  std::ofstream(left) << "from an earlier run";
  EXPECT_EQ(run_body("out(typeof outbox.enqueue);"), Lines{"function"});
  EXPECT_FALSE(std::filesystem::exists(left));
  // A state outside the service's values changes nothing and ends nothing.
  EXPECT_EQ(lines_of([] {
              const uint32_t payload[2] = {9, 1};
              Zv_JsApi_FileTransfer_HandleProgress(payload);
            }),
            Lines{});
  EXPECT_FALSE(m_js.port().fatal());
}

TEST_F(FileTransfer, NewFilesReachTheInboxOnceTheModuleIsLoaded) {
  restart_engine(ZvJsApiVersion{6, 0, 0, {}});
  // A notice before the first require waits for it.
  EXPECT_EQ(lines_of([] { Zv_JsApi_FileTransfer_OnNewFile(); }), Lines{});
  // The notice that waited prints nothing here, even though this script sets a handler. Only the
  // notice sent afterwards reaches both the handler and the listener, in that order.
  EXPECT_EQ(run_body("ft.inbox.onnewfile = function() { out('handler'); };\n"
                     "ft.inbox.addEventListener('newfile', function(e) { out('listener ' + e.type); });\n"
                     "out(ft.inbox.nextFile()); out(ft.default === ft.inbox);"),
            (Lines{"undefined", "true"}));
  EXPECT_EQ(lines_of([] { Zv_JsApi_FileTransfer_OnNewFile(); }),
            (Lines{"app/index.js:2:1> handler", "app/index.js:2:1> listener newfile"}));
}

TEST_F(FileTransfer, ReceivedFilesAreSavedOnlyUnderAPlainName) {
  // The service's view of the app's folder: what the companion sent lands in "transfer".
  const auto receive = [&](const char* name, const char* content) {
    const std::string device = "/system/approot/" + std::to_string(Zv_Vos_ProcessGetCurrentId()) +
                               "/transfer/" + name;
    const std::filesystem::path file = host(device.c_str());
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << content;
    ASSERT_EQ(Zvpub_AppFileTransfer_CompleteInbound(device.c_str(), Zv_Vos_ProcessGetCurrentId()),
              kzv_ok);
  };
  // A refused save still uses up the received file. After two failures the next call returns
  // third.txt, not first.txt, and the one after it finds nothing left.
  receive("first.txt", "one");
  EXPECT_EQ(run_body("try { ft.inbox.nextFile('../../mnt/cache/x'); } catch (e) { out(e.message); }"),
            Lines{"Couldn't write file: ../../mnt/cache/x"});
  receive("second.txt", "two");
  EXPECT_EQ(run_body("try { ft.inbox.nextFile('..'); } catch (e) { out(e.message); }"),
            Lines{"Couldn't write file: .."});
  receive("third.txt", "three");
  // The call returns the name the file was sent under, while the file itself is stored in the
  // private data folder under the name passed in.
  EXPECT_EQ(run_body("out(ft.inbox.nextFile('kept.txt')); out(ft.inbox.nextFile());"),
            (Lines{"third.txt", "undefined"}));
  std::ifstream in(host("/private/data/kept.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "three");
  // From /private/data the first refused name would climb two levels and end at exactly this path.
  EXPECT_FALSE(std::filesystem::exists(host("/mnt/cache/x")));
}

}  // namespace
}  // namespace zv::test
