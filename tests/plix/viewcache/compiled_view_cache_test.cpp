/*
 * Checks the compiled form of a view, a file that a clean parse writes and that a later load can
 * read in place of the markup. Each test works in a copy of the runtime tree, writes markup for
 * one app, calls read_view_store and then looks at the file or the filled store. The file is a
 * 16-byte header of four 32-bit values (magic, schema fingerprint, size of the names, size of the
 * records), followed by the records and then the names. Damaged headers and bodies must lead back
 * to a normal parse.
 */
#include "plix/viewcache/compiled_view_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plix/glue/ui_glue.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/model/tree_queries.h"
#include "support/plix/plix_test_support.h"
#include "support/runtime_tree.h"

namespace zv::plix::test {
namespace {

constexpr const char* clock_view = "/system/apps/clock/main.gui";
// Where the compiled file for clock_view lands, relative to the copied tree. The leading slash of
// the view path becomes a hash sign and the later ones become dashes.
constexpr const char* clock_cache = "apps/clock/assets/cache/#system-apps-clock-main.gui.cache";

// A store as its records and its name strings, for comparing two loads of one view.
struct Store {
  // Records refer to names by offset, so the names are also kept as resolved strings. Equal bytes
  // with a wrong name table would otherwise pass as equal.
  std::vector<uint8_t> records;
  std::vector<std::string> ids;
  bool operator==(const Store&) const = default;
};

// Groups of about 190 element bytes each.
std::string big_view(int groups) {
  // Every id is different, so the name table grows along with the records.
  std::string markup = "<svg id='m'>";
  for (int i = 0; i < groups; ++i) {
    markup += "<g id='g" + std::to_string(i) + "'><rect id='r" + std::to_string(i) +
              "' x='" + std::to_string(i) + "' fill='red'/></g>";
  }
  return markup + "</svg>";
}

// The clock app's area in a copy of the runtime tree, the test acting as the system.
class CompiledViewCache : public testing::Test {
 protected:
  // The app area has to be entered before the context is created. ASSERT ends the setup at the
  // first failure, since the later steps need the earlier ones.
  void SetUp() override {
    m_root = zv::test::copy_runtime_tree("zv_viewcache_");
    ASSERT_FALSE(m_root.empty());
    enter_clock_app_area(m_root);
    m_context = glue_create_context(nullptr);
    ASSERT_NE(m_context, nullptr);
    ASSERT_EQ(context_set_property(m_context, 13, 64), 0);
  }
  void TearDown() override {
    // Views go first, then the handle table and last the context they were created with. The
    // process directories are reset afterwards because they outlive the fixture and would affect
    // the next test. The error code keeps a failed delete from throwing.
    for (svgml* v : m_views) free_view(v);
    if (PlixHandleTable* t = context_get_handles(m_context)) (void)free_handle_table(t);
    (void)glue_destroy_context(m_context);
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, nullptr, nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  std::string host(const std::string& relative) const { return m_root + "/" + relative; }
  // Missing parent folders are created, and an existing file is replaced as a whole.
  void write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(host(relative)).parent_path());
    std::ofstream(host(relative), std::ios::binary) << bytes;
  }
  // A file that does not exist reads as an empty string, so callers that need the file must check
  // the size.
  std::string read(const std::string& relative) const {
    std::ifstream in(host(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write_view(const std::string& markup) const { write("apps/clock/main.gui", markup); }

  // Every call makes a separate view with nothing loaded yet and keeps it for TearDown to free.
  svgml* view(uint32_t flags = 0, const char* path = clock_view) {
    svgml* v = create_view(m_context, path, 348, 250, flags, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
    EXPECT_NE(v, nullptr);
    v->state |= view_mutable;
    m_views.push_back(v);
    return v;
  }

  // The used parts of all buffers are joined into one run, which hides where one buffer ends and
  // the next begins. That is why the number of buffers is checked separately.
  Store store_of(svgml* v) {
    Store out;
    for (const auto& b : v->mem->buffers) {
      out.records.insert(out.records.end(), b->data, b->data + b->length);
    }
    for (ElementOffset at = v->first; at < v->end;) {
      const uint8_t* record = checked_record(v, at);
      if (record == nullptr) break;
      out.ids.push_back(element_id_string(v, at));
      at += load_u16(record + at_length);
    }
    return out;
  }

  std::string m_root;
  HookScope m_hooks;
  PlixContext* m_context = nullptr;
  std::vector<svgml*> m_views;
};

TEST_F(CompiledViewCache, FileNames) {
  // A slash or dot at the start becomes a hash sign, while later slashes, backslashes and colons
  // become dashes. The scheme of a web address and anything from a hash sign on are dropped, so
  // res/x.gui#id and res/x.gui share one file.
  const struct {
    const char* path;
    int with_directory;
    const char* name;
  } cases[] = {
      {"/system/apps/clock/main.gui", 1, "/mnt/cache/#system-apps-clock-main.gui.cache"},
      {"res/x.gui#id", 1, "/mnt/cache/res-x.gui.cache"},
      {"http://host/a.gui", 0, "host-a.gui.cache"},
      {"C:\\v\\a.gui", 0, "C--v-a.gui.cache"},
      {"./a.gui", 0, "#-a.gui.cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    char out[256];
    EXPECT_EQ(cache_file_name(m_context, view(0, c.path), out, sizeof out, c.with_directory), 0);
    EXPECT_STREQ(out, c.name);
  }
  char small[20];
  // A name that does not fit gives 7 and leaves the whole buffer zeroed, so no cut-off name can be
  // used by mistake.
  EXPECT_EQ(cache_file_name(m_context, view(), small, sizeof small, 1), 7);
  EXPECT_EQ(std::string(small, sizeof small), std::string(sizeof small, '\0'));
}

// Every kind of view reads back the store its parse built, records and names alike, and only
// when the cache flag and debug flag 10 are both set.
TEST_F(CompiledViewCache, ParseWritesAndFlaggedLoadReadsTheSameStore) {
  // The last field is the number of buffers expected after loading from the file. The contiguous
  // case holds about 133,000 bytes in one buffer, while the smaller chunked case needs three.
  const struct {
    const char* name;
    std::string markup;
    uint32_t flags;
    uint32_t buffers;
  } cases[] = {
      {"styles and texts",
       "<svg id='m'><style selector='g > .a' fill='red' font-family='x'/>"
       "<symbol id='s'><rect id='r' class='a'/></symbol>"
       "<g id='g' class='a'><text id='t'>hello</text><use id='u' href='#s'/>"
       "<animate attributeName='opacity' to='0.5' dur='1s'/></g><svg id='d' data-size='8'/></svg>",
       0, 1},
      {"contiguous", big_view(700), create_contiguous, 1},
      // About 45,000 bytes: three buffers, no record split.
      {"chunked", big_view(230), 0, 3},
      {"read-only", "<svg id='m'><g id='a'><rect id='b'/></g></svg>", create_read_only, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file of the previous case is removed, so what is read below was written by this parse.
    std::filesystem::remove(host(clock_cache));
    write_view(c.markup);
    svgml* parsed = view(c.flags);
    ASSERT_EQ(read_view_store(parsed, 0), 0);

    const std::string file = read(clock_cache);
    ASSERT_GE(file.size(), 16u);
    EXPECT_EQ(file.substr(0, 8), std::string("\x67\x75\x69\x00\xDB\xC9\xCD\x22", 8));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data());
    EXPECT_EQ(load_u32(bytes + 4), schema_fingerprint());
    const uint32_t names = load_u32(bytes + 8), elements = load_u32(bytes + 12);
    EXPECT_EQ(elements, parsed->end - parsed->first);
    // The sizes add up exactly, with no padding and no trailer after the names.
    EXPECT_EQ(file.size(), 16u + elements + names);
    const Store expected = store_of(parsed);

    // The source is gone: only the compiled file can fill a view now.
    std::filesystem::remove(host("apps/clock/main.gui"));
    // Each of the next two loads has only one of the two switches on. Both therefore go to the
    // markup, which is gone, and fail with 22.
    static_cast<void>(set_debug_flag(m_context, debug_flag_read_cache, 0));
    EXPECT_EQ(read_view_store(view(c.flags), load_from_cache), 22);
    static_cast<void>(set_debug_flag(m_context, debug_flag_read_cache, 1));
    EXPECT_EQ(read_view_store(view(c.flags), 0), 22);
    svgml* cached = view(c.flags);
    ASSERT_EQ(read_view_store(cached, load_from_cache), 0);
    EXPECT_EQ(store_of(cached), expected);
    EXPECT_EQ(cached->mem->buffers.size(), c.buffers);
    // Switched off again so that the next case starts with the flag clear.
    static_cast<void>(set_debug_flag(m_context, debug_flag_read_cache, 0));
  }
}

TEST_F(CompiledViewCache, TheCacheFolderIsCreatedAndNoTemporaryStays) {
  // The folder must be absent beforehand, or the test would not show that the write creates it.
  ASSERT_FALSE(std::filesystem::exists(host("apps/clock/assets")));
  write_view("<svg id='m'/>");
  // One bare root is too small to be worth a file (E must exceed 24) but it is written.
  ASSERT_EQ(read_view_store(view(), 0), 0);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(host("apps/clock/assets/cache"))) {
    names.push_back(e.path().filename().string());
  }
  // Comparing the whole listing also catches a leftover under another name.
  EXPECT_EQ(names, std::vector<std::string>{"#system-apps-clock-main.gui.cache"});
}

TEST_F(CompiledViewCache, AParseWithErrorsWritesNothing) {
  // The unknown attribute does not fail the load, which still returns 0. It only keeps the result
  // from being stored.
  write_view("<svg id='m'><rect id='r' bogus='1'/></svg>");
  ASSERT_EQ(read_view_store(view(), 0), 0);
  EXPECT_FALSE(std::filesystem::exists(host(clock_cache)));
}

// Planted files that must not be used: the view is parsed from its text and the file
// rewritten with what the parse built.
TEST_F(CompiledViewCache, StaleAndDamagedFilesAreParsedAgainAndRewritten) {
  const std::string markup = "<svg id='m'><g id='a'><rect id='b' x='3'/></g><text id='t'>hi</text></svg>";
  write_view(markup);
  ASSERT_EQ(read_view_store(view(), 0), 0);
  const std::string good = read(clock_cache);
  // The record size is the last header value. The names therefore start at 16 plus this number.
  const uint32_t elements = load_u32(reinterpret_cast<const uint8_t*>(good.data()) + 12);
  // Both helpers patch a fresh copy of the good file, so each case carries a single fault.
  const auto with_u32 = [&](size_t at, uint32_t v) {
    std::string s = good;
    store_u32(reinterpret_cast<uint8_t*>(s.data()) + at, v);
    return s;
  };
  const auto with_u16 = [&](size_t at, uint16_t v) {
    std::string s = good;
    store_u16(reinterpret_cast<uint8_t*>(s.data()) + at, v);
    return s;
  };
  // Another view under the same name: valid on its own, so only its text tells it apart.
  std::string other = good;
  // The search starts behind the records so that record bytes cannot match. In the match the
  // letter is the second byte, and swapping one letter for another keeps every size and offset
  // valid.
  const size_t root_name = other.find(std::string("\x01m\0", 3), 16 + elements);
  ASSERT_NE(root_name, std::string::npos);
  other[root_name + 1] = 'z';
  // The cases go from the header through the sizes to the contents. 0x7FFFFFF0 plus the 16 header
  // bytes is 0x80000000, just beyond a signed 32-bit value, and 0xFFFFFF00 is so close to the
  // 32-bit limit that a sum with the other sizes could wrap. The last case keeps the file length
  // and changes only the final byte.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short header", good.substr(0, 10)},
      {"magic", with_u32(0, 0x00697568)},
      {"fingerprint", with_u32(4, schema_fingerprint() ^ 1)},
      {"element size 24", with_u32(12, 24)},
      {"element size past the file", with_u32(12, 0x7FFFFFF0)},
      {"names past the file", with_u32(8, 0xFFFFFF00)},
      {"cut in the names", good.substr(0, good.size() - 2)},
      {"cut in the records", good.substr(0, 16 + elements / 2)},
      {"record size 0", with_u16(16 + at_length, 0)},
      {"parent", with_u32(16 + at_parent, 4)},
      {"name offset off an entry", with_u16(16 + at_id, 5)},
      {"names not terminated", good.substr(0, good.size() - 1) + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(clock_cache, c.bytes);
    // Without this flag the planted file would not be tried at all and the case would prove
    // nothing.
    static_cast<void>(set_debug_flag(m_context, debug_flag_read_cache, 1));
    svgml* v = view();
    ASSERT_EQ(read_view_store(v, load_from_cache), 0);
    // A status of 0 alone would not show that the tree is complete, so a nested element is looked
    // up by its path.
    EXPECT_NE(find_element(v, 0, 0, 0, 0, "a/b"), no_element);
    // The rewritten file equals the first one byte for byte, so equal markup must give an equal
    // file on every write.
    EXPECT_EQ(read(clock_cache), good);
  }
  // A well-formed file is trusted as it stands: the planted view is what loads.
  write(clock_cache, other);
  // The debug flag is still on from the last pass of the loop.
  svgml* v = view();
  ASSERT_EQ(read_view_store(v, load_from_cache), 0);
  // The markup on disk still names the root m, so z can only come from the planted file.
  EXPECT_EQ(element_id_string(v, v->first), std::string("z"));
}

TEST_F(CompiledViewCache, RefusedArguments) {
  write_view("<svg id='m'><g id='a'/></svg>");
  // A load flag of 0x1 is refused although the markup is there and valid.
  EXPECT_EQ(read_view_store(view(), 0x1), 22);
  EXPECT_EQ(read_view_store(nullptr, 0), 22);
  svgml* filled = view();
  ASSERT_EQ(read_view_store(filled, 0), 0);
  // This is the file the load just above wrote. The refused read leaves it open, so it is closed
  // here.
  FILE* file = std::fopen(host(clock_cache).c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(read_compiled_view_file(filled, file), 22);  // already has records
  std::fclose(file);
  // With neither markup nor a compiled file for this path, the load gives the same 22 as a bad
  // argument.
  EXPECT_EQ(read_view_store(view(0, "/system/apps/clock/missing.gui"), 0), 22);
}

}  // namespace
}  // namespace zv::plix::test
