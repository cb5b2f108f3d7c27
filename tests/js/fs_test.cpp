// The fs module on a real temporary tree: whole-file writes and reads in each encoding, the
// five descriptors and their bounds, stat, listing, and the confinement of every path a
// script names to the app's own private data and resources (links and shared rows included).

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/js/api_fixture.h"
#include "base/fs/vfs.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

// attempt makes each call one printed line, either its value or the error's name and message, so a
// throw does not stop the rest of the body.
constexpr const char* fs_prelude =
    "var fs = require('fs');\n"
    "function out(v) { console.log(String(v)); }\n"
    "function attempt(f) { try { out(f()); } catch (e) { out(e.name + ': ' + e.message); } }\n";

// Scripts act through the fs module, while put and content reach the same files from the host. A
// test can therefore prepare input, or check what was really stored, without relying on the calls
// it is testing.
class Fs : public ApiTest {
 protected:
  void SetUp() override { start_engine(true, ZvJsApiVersion{6, 0, 0, {}}); }

  Lines run_body(const std::string& body) {
    // The fs calls used here are synchronous, so a plain run is enough and no promise jobs have to
    // settle first.
    return without_positions(run(std::string(fs_prelude) + body));
  }

  // The host file behind a device path of the app.
  static std::filesystem::path host(const char* device_path) {
    char path[kzv_vfs_path_size];
    EXPECT_EQ(zv_vfs_map(device_path, path, nullptr), 0) << device_path;
    return path;
  }
  static void put(const char* device_path, const std::string& content) {
    const std::filesystem::path file = host(device_path);
    // Opening an output stream does not create missing folders, so they are made first. Binary
    // mode keeps the bytes and the length exactly as given.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  // A file that cannot be opened gives an empty string, so comparing with "" would not tell a
  // missing file from an empty one.
  static std::string content(const char* device_path) {
    std::ifstream in(host(device_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(Fs, WholeFilesGoOutAndComeBackInEveryEncoding) {
  EXPECT_EQ(run_body("fs.writeFileSync('/private/data/t.txt', 'hi', 'utf-8');\n"
                     "out(fs.readFileSync('/private/data/t.txt', 'utf-8'));"),
            Lines{"hi"});
  EXPECT_EQ(content("/private/data/t.txt"), "hi");
  // Relative names land in /private/data, as the host checks below confirm. Each value must come
  // back as its own kind: json and cbor restore objects, an ArrayBuffer stored as cbor returns as
  // an ArrayBuffer of 2 bytes, and a read without an encoding gives the raw bytes.
  EXPECT_EQ(run_body("fs.writeFileSync('a.txt', 'plain', 'ascii');\n"
                     "out(fs.readFileSync('a.txt', 'ascii'));\n"
                     "fs.writeFileSync('j.json', {k: [1, 'v']}, 'json');\n"
                     "out(JSON.stringify(fs.readFileSync('j.json', 'json')));\n"
                     "fs.writeFileSync('c.cbor', {n: 1.5, s: 'x', a: [1, {b: null}]}, 'cbor');\n"
                     "out(JSON.stringify(fs.readFileSync('c.cbor', 'cbor')));\n"
                     "fs.writeFileSync('b.cbor', new Uint8Array([1, 2]).buffer, 'cbor');\n"
                     "var b = fs.readFileSync('b.cbor', 'cbor');\n"
                     "out(b instanceof ArrayBuffer && b.byteLength == 2);\n"
                     "fs.writeFileSync('raw.bin', new Uint8Array([0, 255, 7]));\n"
                     "out(new Uint8Array(fs.readFileSync('raw.bin')).join());"),
            (Lines{"plain", "{\"k\":[1,\"v\"]}", "{\"n\":1.5,\"s\":\"x\",\"a\":[1,{\"b\":null}]}",
                   "true", "0,255,7"}));
  EXPECT_EQ(content("/private/data/j.json"), "{\"k\":[1,\"v\"]}");
  // In CBOR, A3 opens a map of three pairs (n, s and a) and 61 starts a text of one byte, here the
  // key n. This shows that the file holds real CBOR and not some other form that merely reads
  // back.
  EXPECT_EQ(content("/private/data/c.cbor").substr(0, 3), "\xA3\x61n");
}

TEST_F(Fs, ReadsAndWritesReportTheirEdges) {
  put("/private/data/empty", "");
  // The length is passed because a plain C string would end at the zero byte. The file has 5
  // bytes: reading it as utf-8 stops at the zero and gives "ab", while stat below still reports 5.
  put("/private/data/nul", std::string("ab\0cd", 5));
  // 82 announces an array of two items but only one follows, so decoding runs out of input.
  put("/private/data/bad.cbor", "\x82\x01");
  // Encoding names are case-sensitive: utf-8 is accepted, UTF-8 is not. An unknown encoding is a
  // TypeError when reading but a plain Error when writing. Writing a string without an encoding
  // fails too, since the value must then be a buffer or a view. The attempt on s.txt prints one
  // line because its second write throws.
  EXPECT_EQ(run_body("attempt(function() { return fs.readFileSync('empty').byteLength; });\n"
                     "attempt(function() { return fs.readFileSync('nul', 'utf-8'); });\n"
                     "attempt(function() { return fs.readFileSync('nul', 'UTF-8'); });\n"
                     "attempt(function() { return fs.readFileSync('/private/data/none'); });\n"
                     "attempt(function() { return fs.readFileSync('bad.cbor', 'cbor'); });\n"
                     "attempt(function() { fs.writeFileSync('s.txt', 'old', 'utf-8');\n"
                     "  fs.writeFileSync('s.txt', 5, 'utf-8'); });\n"
                     "attempt(function() { fs.writeFileSync('e.txt', 'x', 'latin1'); });\n"
                     "attempt(function() { fs.writeFileSync('e.txt', 'x'); });\n"
                     "attempt(function() { return fs.statSync('/private/data/none'); });\n"
                     "var st = fs.statSync('nul'); out(st.size + ' ' + (st.mtime instanceof Date));"),
            (Lines{"0", "ab", "TypeError: Argument at index 2 is invalid: Invalid encoding",
                   "Error: Couldn't find file: /private/data/none",
                   "Error: Failed to deserialize CBOR file: bad.cbor",
                   "Error: Argument not a string", "Error: Invalid encoding",
                   "TypeError: Value is not an ArrayBuffer or ArrayBufferView",
                   "Error: Couldn't stat file: /private/data/none", "5 true"}));
  // The value is checked before the file is touched: the failed write left it as it was.
  EXPECT_EQ(content("/private/data/s.txt"), "old");
}

TEST_F(Fs, AFileTheHeapCouldNeverHoldIsRefusedBeforeAnythingIsAllocated) {
  // Sparse: the heap's size (and a file past 4 GiB, whose size the port saturates) costs no
  // disk, and reading a byte of it would be the fault.
  const std::filesystem::path heap_sized = host("/private/data/heap");
  std::ofstream(heap_sized, std::ios::binary) << "";
  // A file as large as the whole heap can never fit into it, whatever is free at the moment.
  std::filesystem::resize_file(heap_sized, engine().heap()->limit());
  const std::filesystem::path past = host("/private/data/past");
  std::ofstream(past, std::ios::binary) << "";
  // The size is 4294967299 bytes. Cut to 32 bits it would become 3, and a huge file would pass for
  // a tiny one that fits easily.
  std::filesystem::resize_file(past, (uintmax_t{1} << 32) + 3);
  put("/private/data/fits", std::string(1000, 'f'));
  const size_t used = engine().heap()->used();
  // Each of the two files is read once as text and once as a buffer, which gives the four equal
  // errors. The 1000-byte file read afterwards shows that the engine still works after the
  // refusals.
  EXPECT_EQ(run_body("['heap', 'past'].forEach(function(name) {\n"
                     "  attempt(function() { return fs.readFileSync(name, 'utf-8'); });\n"
                     "  attempt(function() { return fs.readFileSync(name); });\n"
                     "});\n"
                     "out(fs.readFileSync('fits', 'ascii').length);"),
            (Lines{"RangeError: Out of memory: Couldn't create buffer",
                   "RangeError: Out of memory: Couldn't create buffer",
                   "RangeError: Out of memory: Couldn't create buffer",
                   "RangeError: Out of memory: Couldn't create buffer", "1000"}));
  EXPECT_FALSE(m_js.port().fatal());
  // Four refused reads and one small one may move the heap's use by less than 64 KiB, so a buffer
  // left behind by a refusal would show up here.
  EXPECT_LT(engine().heap()->used(), used + 64 * 1024);
}

TEST_F(Fs, NamesThatCannotNameAFileAreRefusedWithEachCallsError) {
  // This file exists under the name that remains when the later names are cut at their zero
  // character. If a call used the cut name, it would overwrite, read, move, open or delete this
  // file, and the last line of the script would no longer be "kept".
  put("/private/data/kept", "kept");
  EXPECT_EQ(run_body("var names = ['/private/data/a\\u0000/../x', '/private/data/kept\\u0000x',\n"
                     "             '/private/data/\\ud800'];\n"
                     "names.forEach(function(name) {\n"
                     "  attempt(function() { fs.writeFileSync(name, 'v', 'utf-8'); });\n"
                     "  attempt(function() { return fs.readFileSync(name, 'utf-8'); });\n"
                     "  attempt(function() { return fs.existsSync(name); });\n"
                     "});\n"
                     "attempt(function() { fs.unlinkSync('/private/data/kept\\u0000'); });\n"
                     "attempt(function() { fs.renameSync('/private/data/kept\\u0000', 'x'); });\n"
                     "attempt(function() {\n"
                     "  return fs.openSync('/private/data/kept\\u0000', 'r');\n"
                     "});\n"
                     "out(fs.readFileSync('kept', 'utf-8'));"),
            (Lines{"Error: Couldn't open file: /private/data/a",
                   "Error: Couldn't find file: /private/data/a", "false",
                   "Error: Couldn't open file: /private/data/kept",
                   "Error: Couldn't find file: /private/data/kept", "false",
                   "Error: Couldn't open file: /private/data/\xED\xA0\x80",
                   "Error: Couldn't find file: /private/data/\xED\xA0\x80", "false",
                   "Error: Couldn't open file: /private/data/kept",
                   "Error: Couldn't rename file: /private/data/kept",
                   "Error: Couldn't open file: /private/data/kept", "kept"}));
  // The first name would create a if it were cut at the zero character, and x if its ".." were
  // resolved. The refused rename would also have produced x.
  EXPECT_FALSE(std::filesystem::exists(host("/private/data/a")));
  EXPECT_FALSE(std::filesystem::exists(host("/private/data/x")));
}

TEST_F(Fs, AWholeFileIsRenamedIntoPlaceAndNothingBesideItStays) {
  put("/private/data/w.txt", "old");
  EXPECT_EQ(run_body("fs.writeFileSync('/private/data/w.txt', 'new', 'utf-8');\n"
                     "out(fs.readFileSync('/private/data/w.txt', 'utf-8'));"),
            Lines{"new"});
  std::vector<std::string> names;
  // Lists the folder from the host side, so a temporary file left over from the write would appear
  // as a second name.
  for (const auto& entry : std::filesystem::directory_iterator(host("/private/data/"))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"w.txt"});
}

TEST_F(Fs, FiveDescriptorsWithBoundsAndModes) {
  // Each byte is the digit of its own position, so what a read returns also tells where it
  // started.
  put("/private/data/ten", "0123456789");
  // Descriptors run from 0 to 4 and a sixth open fails. Closing 7, which is not open, does
  // nothing, and closing 2 makes 2 available again. The buffer has 10 bytes: offset 10 leaves no
  // room, 2 + 9 = 11 goes past the end, and offset 9 without a length reads the 1 byte that
  // remains. Length 3 from position 6 gives 678. Mode rw opens the file but writes 0 bytes, while
  // r+ creates the file made and writes 2.
  EXPECT_EQ(
      run_body("var fds = [];\n"
               "for (var i = 0; i < 5; i++) fds.push(fs.openSync('ten', 'r'));\n"
               "out(fds.join());\n"
               "attempt(function() { return fs.openSync('ten', 'r'); });\n"
               "fs.closeSync(7); fs.closeSync(2);\n"
               "out(fs.openSync('ten', 'r'));\n"
               "for (var i = 0; i < 5; i++) fs.closeSync(i);\n"
               "attempt(function() { return fs.openSync('ten', 'x'); });\n"
               "attempt(function() { return fs.openSync('ten', 'r+bb'); });\n"
               "attempt(function() { return fs.readSync(3, new ArrayBuffer(1)); });\n"
               "var fd = fs.openSync('ten', 'r'); var buf = new ArrayBuffer(10);\n"
               "attempt(function() { return fs.readSync(fd, buf, 10); });\n"
               "attempt(function() { return fs.readSync(fd, buf, 2, 9); });\n"
               "attempt(function() { return fs.readSync(fd, buf, 0, -1); });\n"
               "attempt(function() { return fs.readSync(fd, 'text'); });\n"
               "out(fs.readSync(fd, buf, 9));\n"
               "out(fs.readSync(fd, new ArrayBuffer(0)));\n"
               "out(fs.readSync(fd, buf, 0, 3, 6) + ' ' + String.fromCharCode.apply(null,\n"
               "  new Uint8Array(buf, 0, 3)));\n"
               "fs.closeSync(fd);\n"
               "var ro = fs.openSync('ten', 'rw');\n"
               "out(fs.writeSync(ro, new Uint8Array([65]).buffer)); fs.closeSync(ro);\n"
               "var rw = fs.openSync('made', 'r+');\n"
               "out(fs.writeSync(rw, new Uint8Array([104, 105]).buffer)); fs.closeSync(rw);"),
      (Lines{"0,1,2,3,4", "Error: No available fd slots", "2",
             "Error: Couldn't open file: ten", "Error: Couldn't open file: ten",
             "Error: Bad fd",
             "Error: Length + Offset extends beyond bounds of buffer",
             "Error: Length + Offset extends beyond bounds of buffer",
             "Error: Length + Offset extends beyond bounds of buffer",
             "TypeError: Argument at index 1 is not a ArrayBuffer", "1", "0", "3 678", "0",
             "2"}));
  // The write through the rw descriptor returned 0, and the file must indeed be unchanged.
  EXPECT_EQ(content("/private/data/ten"), "0123456789");
  EXPECT_EQ(content("/private/data/made"), "hi");
}

TEST_F(Fs, ListsDirectoriesAndTestsExistence) {
  put("/private/data/d/one", "1");
  put("/private/data/d/two", "2");
  // The names are sorted because a directory has no fixed listing order. Calling next after the
  // end is allowed and gives undefined again, while calling it on a foreign object throws.
  EXPECT_EQ(run_body("var it = fs.listDirSync('/private/data/d/'); var names = [];\n"
                     "for (var r = it.next(); !r.done; r = it.next()) names.push(r.value);\n"
                     "out(names.sort().join()); out(it.next().value);\n"
                     "attempt(function() { return it.next.call({}); });\n"
                     "out(fs.existsSync('d/one') + ' ' + fs.existsSync('d/three'));"),
            (Lines{"one,two", "undefined", "Error: failed to get dir_iter_obj", "true false"}));
}

TEST_F(Fs, ScriptPathsStayInTheAppsOwnAreas) {
  // The content is 8 bytes long, the size the stat row below expects.
  put("/mnt/assets/resources/r.txt", "resource");
  put("/mnt/assets/manifest.json", "{}");
  put("/private/data/in.txt", "inside");
  // Links: one to a file of the app's own, one out to the system's files.
  std::filesystem::create_directories(host("/mnt/sysassets/"));
  // The forbidden targets really exist, so a refusal in the table comes from the confinement and
  // not from a missing file.
  std::ofstream(host("/mnt/sysassets/secret.txt")) << "system";
  // The links are made on the host and point to host paths. Their text alone looks harmless to a
  // check on device paths, so the refusals show that the link's target counts.
  std::filesystem::create_symlink(host("/private/data/in.txt"), host("/private/data/link_in"));
  std::filesystem::create_symlink(host("/mnt/sysassets/secret.txt"),
                                  host("/private/data/link_out"));
  std::filesystem::create_directory_symlink(host("/mnt/sysassets/"),
                                            host("/private/data/dir_out"));
  // With the cache folder in place, the write and the rename that aim at it could succeed if the
  // path check let them through.
  std::filesystem::create_directories(host("/mnt/cache/"));
  // The shared rows below the roots lead to the system's files, which exist.
  std::filesystem::create_directories(host("/private/data/Resources/fonts/"));
  std::ofstream(host("/private/data/Resources/fonts/x.ttf")) << "font";
  std::filesystem::create_directories(host("/mnt/assets/Resources/shared/"));
  std::ofstream(host("/mnt/assets/Resources/shared/x")) << "shared";

  // Refused paths give the same errors as files that are not there, and existsSync says false for
  // a file that exists. A relative name missing from private data is tried again under
  // /mnt/assets, so resources/r.txt is found by read and stat, but unlink does not retry.
  // /private/database begins with the same letters as /private/data, so a root must match as a
  // whole folder name. The Resources rows differ from the permitted resources folder by their
  // capital letter.
  const struct {
    const char* name;
    const char* call;
    const char* shown;
  } cases[] = {
      {"own file", "fs.readFileSync('/private/data/in.txt', 'utf-8')", "inside"},
      {"link to own file", "fs.readFileSync('link_in', 'utf-8')", "inside"},
      {"resource by its path", "fs.readFileSync('/mnt/assets/resources/r.txt', 'utf-8')",
       "resource"},
      {"relative resource through the assets retry", "fs.readFileSync('resources/r.txt', 'ascii')",
       "resource"},
      {"stat through the retry", "fs.statSync('resources/r.txt').size", "8"},
      {"link out", "fs.readFileSync('link_out', 'utf-8')",
       "Error: Couldn't find file: link_out"},
      {"folder link out", "fs.readFileSync('/private/data/dir_out/secret.txt', 'utf-8')",
       "Error: Couldn't find file: /private/data/dir_out/secret.txt"},
      {"write through a folder link out", "fs.writeFileSync('dir_out/new.txt', 'x', 'utf-8')",
       "Error: Couldn't open file: dir_out/new.txt"},
      {"sibling of the root", "fs.writeFileSync('/private/database', 'x', 'utf-8')",
       "Error: Couldn't open file: /private/database"},
      {"climbing out to the cache",
       "fs.writeFileSync('/private/data/../../mnt/cache/index.js.snapshot', 'x', 'utf-8')",
       "Error: Couldn't open file: /private/data/../../mnt/cache/index.js.snapshot"},
      {"assets outside resources", "fs.readFileSync('/mnt/assets/manifest.json', 'utf-8')",
       "Error: Couldn't find file: /mnt/assets/manifest.json"},
      {"write into resources", "fs.writeFileSync('/mnt/assets/resources/w.txt', 'x', 'utf-8')",
       "Error: Couldn't open file: /mnt/assets/resources/w.txt"},
      {"shared fonts row", "fs.statSync('/private/data/Resources/fonts/x.ttf')",
       "Error: Couldn't stat file: /private/data/Resources/fonts/x.ttf"},
      {"shared fonts row, relative", "fs.readFileSync('Resources/fonts/x.ttf', 'utf-8')",
       "Error: Couldn't find file: Resources/fonts/x.ttf"},
      {"shared fonts listing", "fs.listDirSync('/private/data/Resources/fonts')",
       "Error: opendir failed for: \"/private/data/Resources/fonts\""},
      {"shared assets row", "fs.statSync('/mnt/assets/Resources/shared/x')",
       "Error: Couldn't stat file: /mnt/assets/Resources/shared/x"},
      {"system assets", "fs.listDirSync('/mnt/sysassets/')",
       "Error: opendir failed for: \"/mnt/sysassets/\""},
      {"assets listing", "fs.listDirSync('/mnt/assets/')",
       "Error: opendir failed for: \"/mnt/assets/\""},
      {"unlink does not fall back", "fs.unlinkSync('resources/r.txt')",
       "Error: Couldn't open file: resources/r.txt"},
      {"rename out", "fs.renameSync('in.txt', '/mnt/cache/in.txt')",
       "Error: Couldn't rename file: in.txt"},
      {"exists outside", "fs.existsSync('/mnt/sysassets/secret.txt')", "false"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Each call runs in a body of its own inside attempt, so a row gives exactly one line, whether
    // value or error. Rows share the tree, so a call that wrongly succeeded could also disturb
    // later ones.
    EXPECT_EQ(run_body(std::string("attempt(function() { return ") + row.call + "; });"),
              Lines{row.shown});
  }
  // An error message alone does not prove that nothing was written, so the targets are checked on
  // the host. The last check shows that the refused rename left its source in place.
  EXPECT_FALSE(std::filesystem::exists(host("/mnt/cache/index.js.snapshot")));
  EXPECT_FALSE(std::filesystem::exists(host("/mnt/sysassets/new.txt")));
  EXPECT_FALSE(std::filesystem::exists(host("/mnt/assets/resources/w.txt")));
  EXPECT_TRUE(std::filesystem::exists(host("/private/data/in.txt")));
}

TEST_F(Fs, OlderAppsLackTheNewerMethods) {
  // SetUp has already started an engine for version 6, so it is replaced by one for version 1.0.0
  // before any script runs.
  restart_engine(ZvJsApiVersion{1, 0, 0, {}});
  // typeof gives "undefined" for a missing method instead of throwing. The last part shows that
  // for this version a second require returns a different object from the one the prelude stored
  // in fs.
  EXPECT_EQ(run_body("out(typeof fs.listDirSync + ' ' + typeof fs.existsSync + ' ' +\n"
                     "  typeof fs.readFileSync + ' ' + (require('fs') !== fs));"),
            Lines{"undefined undefined function true"});
}

}  // namespace
}  // namespace zv::test
