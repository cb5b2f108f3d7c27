// The runner's manifest reader on a real file tree: members of the top-level object only,
// the size limit, the app type and API version, per-locale text blobs, and paths that must
// stay in the app's own assets with links resolved.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "js/exec/js_exec.h"
#include "js/support/asset_paths.h"
#include "js/runner/js_manifest.h"
#include "support/appmgr/appmgr_contexts.h"
#include "support/base/temp_tree.h"

namespace zv::test {
namespace {

// Writes manifests and asset files into a temporary tree and checks what the readers make of them
// through the app's own mount paths. A reader returns 0 and fills its result, or returns 3 and
// gives a reason as text, so the tables compare one or the other. The view reader's result is then
// turned into a descriptor by fill(). The last tests call the path helpers directly, and those on
// plain text need no files at all.
class RunnerManifest : public TempTree {
 protected:
  // The base sets up first, then the script that the manifests name as "main" is written.
  void SetUp() override {
    TempTree::SetUp();
    write_file(asset("app/index.js"), "1;\n");
  }

  // Gives the host's name for a file of app 5. The code under test sees the same file below
  // /mnt/assets, so asset("resources/fr.txt") is reported as /mnt/assets/resources/fr.txt.
  std::string asset(const std::string& relative) const { return host("apps/5/assets/" + relative); }
  void write_manifest(const std::string& text) { write_file(asset("manifest.json"), text); }

  AppmgrContexts m_contexts;  // the bridge the locale report asks for its state
};

struct AppCase {
  const char* name;
  const char* manifest;
  int32_t status;
  // Holds the normalised "main" when status is 0, otherwise the exact reason.
  const char* main_or_reason;
  bool clock_face;
  // Compared for accepted manifests alone; rows that are refused leave it empty.
  ZvJsApiVersion version;
};

// The app type is matched exactly: another case or a trailing space is still accepted, but is no
// clock face. A manifest without "apiVersion" counts as 1.0.0 and "*" as 6.0.0, while "5.0" is
// refused for lacking its third part. Members inside nested objects do not stand in for missing
// ones at the top.
TEST_F(RunnerManifest, AppMembersTable) {
  const AppCase cases[] = {
      {"clock face, no version", R"({"main":"app/index.js","appType":"clockface"})", 0,
       "app/index.js", true, {1, 0, 0, {}}},
      {"case differs", R"({"main":"app/index.js","appType":"Clockface"})", 0, "app/index.js",
       false, {1, 0, 0, {}}},
      {"trailing space", R"({"main":"app/index.js","appType":"clockface "})", 0, "app/index.js",
       false, {1, 0, 0, {}}},
      {"star is the runtime's", R"({"main":"app/index.js","appType":"app","apiVersion":"*"})", 0,
       "app/index.js", false, {6, 0, 0, {}}},
      {"folded path", R"({"main":"./app/../app/./index.js","appType":"app"})", 0,
       "app/index.js", false, {1, 0, 0, {}}},
      {"two-part version", R"({"main":"app/index.js","appType":"app","apiVersion":"5.0"})", 3,
       "\"apiVersion\" is not a version", false, {}},
      {"main missing", R"({"appType":"app"})", 3, "\"main\" is missing", false, {}},
      {"main only nested", R"({"x":{"main":"app/index.js"},"appType":"app"})", 3,
       "\"main\" is missing", false, {}},
      {"appType only nested", R"({"main":"app/index.js","i18n":{"appType":"clockface"}})", 3,
       "\"appType\" is missing", false, {}},
      {"climbs out", R"({"main":"../../../etc/passwd","appType":"app"})", 3,
       "\"main\" leads outside the app", false, {}},
      {"another mount", R"({"main":"/private/data/a.js","appType":"app"})", 3,
       "\"main\" leads outside the app", false, {}},
      {"system assets", R"({"main":"/mnt/sysassets/a.js","appType":"app"})", 3,
       "\"main\" leads outside the app", false, {}},
      {"not JSON", R"({"main":)", 3, "\"main\" cannot be read", false, {}},
      // A NUL would cut the name to another file; raw bytes that are no UTF-8 name no file.
      {"NUL inside", R"({"main":"app/index.js\u0000../x","appType":"app"})", 3,
       "\"main\" cannot be read", false, {}},
      {"not UTF-8", "{\"main\":\"app/\xED\xA0\x80.js\",\"appType\":\"app\"}", 3,
       "\"main\" cannot be read", false, {}},
  };
  for (const AppCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_manifest(c.manifest);
    zv::js::ManifestApp app;
    std::string reason;
    // A wrong status ends the test here, so the fields below are not compared after a failed read.
    ASSERT_EQ(Zv_JsApp_ReadManifestApp(kzv_js_manifest_path, app, reason), c.status) << reason;
    if (c.status != 0) {
      EXPECT_EQ(reason, c.main_or_reason);
      continue;
    }
    EXPECT_EQ(app.main, c.main_or_reason);
    EXPECT_EQ(app.clock_face, c.clock_face);
    EXPECT_EQ(app.api_version.major, c.version.major);
    EXPECT_EQ(app.api_version.minor, c.version.minor);
    EXPECT_EQ(app.api_version.patch, c.version.patch);
  }
}

TEST_F(RunnerManifest, ManifestsUpTo1536BytesAreRead) {
  // These members take 39 bytes. For 1536 the closing brace is taken off, 1497 spaces are added
  // and the brace is put back: 38 + 1497 + 1. With one space more the file is over the limit.
  const std::string members = R"({"main":"app/index.js","appType":"app"})";
  for (const size_t size : {size_t{1536}, size_t{1537}}) {
    SCOPED_TRACE(size);
    // Padding inside the object keeps the text valid JSON.
    write_manifest(members.substr(0, members.size() - 1) + std::string(size - members.size(), ' ') +
                   "}");
    // Checks the size on disk, since the boundary means nothing if the file came out a byte off.
    ASSERT_EQ(std::filesystem::file_size(asset("manifest.json")), size);
    zv::js::ManifestApp app;
    std::string reason;
    const int32_t status = Zv_JsApp_ReadManifestApp(kzv_js_manifest_path, app, reason);
    EXPECT_EQ(status, size <= 1536 ? 0 : 3);
    if (size > 1536) {
      EXPECT_EQ(reason, "larger than 1536 bytes");
    }
  }
}

TEST_F(RunnerManifest, ViewsAndLocalesFillTheDescriptor) {
  // The two blobs differ in size, and the larger belongs to the later locale, so largest_size has
  // to be a maximum and not the first entry's size.
  write_file(asset("resources/fr.txt"), std::string(40, 'f'));
  write_file(asset("resources/de.txt"), std::string(90, 'd'));
  write_manifest(R"({"svgMain":"resources/index.gui","svgWidgets":"./resources/w.gui",)"
                 R"("i18n":{"fr_FR":{"resources":"resources/fr.txt"},"it":{"resources":"resources/it.txt"},)"
                 R"("de":{"resources":"resources/de.txt"},"es":{"name":"no texts"}}})");
  zv::js::ManifestViews views;
  std::string reason;
  // The report of a missing blob goes to standard output, so the capture must surround the read.
  testing::internal::CaptureStdout();
  const int32_t status = Zv_JsApp_ReadManifestViews(kzv_js_manifest_path, views, reason);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0) << reason;
  ZvGuiAppDescriptor descriptor{};
  views.fill(descriptor);
  EXPECT_STREQ(descriptor.main_gui, "/mnt/assets/resources/index.gui");
  EXPECT_STREQ(descriptor.widgets_gui, "/mnt/assets/resources/w.gui");
  // The missing blob is reported with its full path and the member's own name, and dropped;
  // a locale without "resources" is skipped.
  EXPECT_NE(out.find("Locale file '/mnt/assets/resources/it.txt' not found for it"),
            std::string::npos)
      << out;
  const ZvGuiAppTranslationTable* table = descriptor.translations;
  ASSERT_NE(table, nullptr);
  // Of four locales, "it" has no file and "es" names none, which leaves fr_FR and de. They keep
  // the manifest's order with no gap between them. The entries are indexed below, so a wrong count
  // must stop the test.
  ASSERT_EQ(table->count, 2u);
  EXPECT_EQ(table->largest_size, 90u);
  // The key is lower-cased and its underscore becomes a hyphen. Building the strings with a length
  // of 6 compares the terminator and padding too; a plain C string comparison would stop at the
  // first NUL.
  EXPECT_EQ(std::string(table->entries[0].locale_key, 6), std::string("fr-fr\0", 6));
  EXPECT_EQ(table->entries[0].size, 40u);
  EXPECT_STREQ(table->entries[0].path, "/mnt/assets/resources/fr.txt");
  EXPECT_EQ(std::string(table->entries[1].locale_key, 6), std::string("de\0\0\0\0", 6));
  EXPECT_STREQ(table->entries[1].path, "/mnt/assets/resources/de.txt");
}

TEST_F(RunnerManifest, BadViewManifestsGiveTheirReason) {
  // In the last row the object of "en" is 150 bytes long: 28 up to the padding, 120 of padding and
  // 2 to close it. That exceeds the 127 bytes allowed, although the manifest as a whole is well
  // within its own limit.
  const struct {
    // A std::string, because the last row is joined at run time and the table must own the result.
    std::string manifest;
    const char* reason;
  } cases[] = {
      {R"({"svgWidgets":"w.gui"})", "\"svgMain\" is missing"},
      {R"({"svgMain":"i.gui"})", "\"svgWidgets\" is missing"},
      {R"({"svgMain":"../2/assets/i.gui","svgWidgets":"w.gui"})",
       "\"svgMain\" leads outside the app"},
      {R"({"svgMain":"i.gui","svgWidgets":"w.gui","i18n":{"en":{"resources":"../../x"}}})",
       "\"resources\" leads outside the app"},
      {R"({"svgMain":"i.gui","svgWidgets":"w.gui","i18n":{"en":{"resources":"a.txt","pad":")" +
           std::string(120, 'x') + R"("}}})",
       "the locale object of en cannot be read (at most 127 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    write_manifest(c.manifest);
    zv::js::ManifestViews views;
    std::string reason;
    EXPECT_EQ(Zv_JsApp_ReadManifestViews(kzv_js_manifest_path, views, reason), 3);
    EXPECT_EQ(reason, c.reason);
  }
  // The loop leaves its last manifest behind; it must go for the read to find no file.
  std::filesystem::remove(asset("manifest.json"));
  zv::js::ManifestViews views;
  std::string reason;
  EXPECT_EQ(Zv_JsApp_ReadManifestViews(kzv_js_manifest_path, views, reason), 3);
  EXPECT_EQ(reason, "the file cannot be read");
}

TEST_F(RunnerManifest, LinksAreFollowedBeforeAPathCounts) {
  // Both targets lie outside app 5: one in another app's assets, one outside the apps folder
  // altogether.
  write_file(host("apps/6/assets/secret.js"), "1;\n");
  write_file(host("outside/x.js"), "1;\n");
  namespace fs = std::filesystem;
  fs::create_symlink(host("apps/6/assets/secret.js"), asset("app/other_app.js"));
  fs::create_directory_symlink(host("outside"), asset("lib"));
  fs::create_symlink(asset("app/index.js"), asset("app/alias.js"));
  EXPECT_FALSE(zv::js::asset_path_is_confined("app/other_app.js"));
  EXPECT_FALSE(zv::js::asset_path_is_confined("lib/x.js"));
  // The file does not exist, yet the answer is still no, because the linked folder above it leads
  // outside. A missing file in a real folder of the app, as in the last check, is allowed.
  EXPECT_FALSE(zv::js::asset_path_is_confined("lib/not_there_yet.js"));
  EXPECT_TRUE(zv::js::asset_path_is_confined("app/alias.js"));
  EXPECT_TRUE(zv::js::asset_path_is_confined("app/not_there_yet.js"));
  // The text of this path stays inside the app, so the refusal must come from resolving the link.
  write_manifest(R"({"main":"app/other_app.js","appType":"app"})");
  zv::js::ManifestApp app;
  std::string reason;
  EXPECT_EQ(Zv_JsApp_ReadManifestApp(kzv_js_manifest_path, app, reason), 3);
  EXPECT_EQ(reason, "\"main\" leads outside the app");
}

// Relative paths start from the base: "app/lib" with "../b.js" drops lib and gives app/b.js, while
// "app" with "../../b.js" climbs above the root and is refused. An absolute path must lie below
// /mnt/assets as a whole folder name, so /mnt/assetsX does not match. Paths that name no file,
// such as "." or "a/..", are refused as well.
TEST(RunnerPaths, NormalisingTable) {
  const struct {
    const char* base;
    const char* path;
    const char* expected;  // null: refused
  } cases[] = {
      {"", "app/index.js", "app/index.js"},
      {"", "./app//index.js", "app/index.js"},
      {"app/lib", "./b.js", "app/lib/b.js"},
      {"app/lib", "../b.js", "app/b.js"},
      {"app", "../../b.js", nullptr},
      {"", "/mnt/assets/app/x.js", "app/x.js"},
      {"", "/mnt/assetsX/app/x.js", nullptr},
      {"", "/mnt/cache/x", nullptr},
      {"", "", nullptr},
      {"app", ".", nullptr},
      {"", "a/..", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.path);
    const auto got = zv::js::normalise_asset_path(c.base, c.path);
    if (c.expected == nullptr) {
      // The message is evaluated only when the check fails, which is when there is a value to
      // read.
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.expected);
    }
  }
}

// A main script keeps just its file name, so app/index.js loses its folder. A module keeps its
// path as written, with each slash turned into "#", so a leading "./" becomes ".#".
TEST(RunnerPaths, SnapshotNames) {
  EXPECT_EQ(zv::js::snapshot_path_for_main("app/index.js"), "/mnt/cache/index.js.snapshot");
  EXPECT_EQ(zv::js::snapshot_path_for_main("main.js"), "/mnt/cache/main.js.snapshot");
  EXPECT_EQ(zv::js::snapshot_path_for_module("./lib/util.js"),
            "/mnt/cache/.#lib#util.js.snapshot");
  // The module path has 124 characters. Its last 107 are kept, which with 11 for the folder and 9
  // for ".snapshot" makes a full path of 127. Cutting at the front preserves the file name.
  const std::string long_path = std::string(100, 'a') + "/" + std::string(20, 'b') + ".js";
  EXPECT_EQ(zv::js::snapshot_path_for_module(long_path),
            "/mnt/cache/" + std::string(83, 'a') + "#" + std::string(20, 'b') + ".js.snapshot");
}

}  // namespace
}  // namespace zv::test
