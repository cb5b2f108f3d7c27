// Arbitrary text as an app's manifest, through both of the runner's readers. Every path that
// comes out (main script, views, locale blobs) must be a device path in the app's own assets
// whose host file, links resolved, stays in the app's assets folder; the tree holds links that
// lead out of it and one that stays in. Anything else aborts.

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "appmgr/startup/appmgr_context.h"
#include "base/context/base_context.h"
#include "base/fs/vfs.h"
#include "js/runner/js_manifest.h"

namespace {

namespace stdfs = std::filesystem;
namespace js = zv::js;

// The contexts the readers reach (the bridge is asked for its state when a locale is
// missing), built once; the process ends with them.
struct Stack {
  zv::base::Context base;
  zv::host::Context host{base};
  zv::host::Context::Install host_installed{host};
  zv::services::Context services{host};
  zv::services::Context::Install services_installed{services};
  zv::appmgr::Context appmgr{services};
  zv::appmgr::Context::Install appmgr_installed{appmgr};
};

Stack* stack = nullptr;
stdfs::path assets;  // the app's assets folder on the host, links resolved

void write_file(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Aborts unless `device` names a file of the app's own assets on the host.
void expect_confined(const std::string& device) {
  if (!device.starts_with("/mnt/assets/")) std::abort();
  char host[kzv_vfs_path_size];
  if (zv_vfs_map(device.c_str(), host, nullptr) != 0) std::abort();
  std::error_code error;
  const stdfs::path real = stdfs::weakly_canonical(host, error);
  if (error) std::abort();
  const std::string text = real.string();
  const std::string root = assets.string() + "/";
  if (!text.starts_with(root) || text.size() == root.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The file system's root is the working directory: a scratch folder of its own.
  char pattern[] = "/tmp/zv_fuzz_js_manifest_XXXXXX";
  char previous[PATH_MAX];
  if (mkdtemp(pattern) == nullptr || getcwd(previous, sizeof previous) == nullptr) std::abort();
  if (chdir(pattern) != 0) std::abort();
  stack = new Stack();  // NOLINT: lives as long as the process
  zv_vfs_init("apps/5/", "/private/data/");
  if (chdir(previous) != 0) std::abort();

  const stdfs::path root = stdfs::canonical(pattern);
  const stdfs::path app = root / "apps/5/assets";
  write_file(app / "app/index.js", "1;\n");
  write_file(app / "resources/index.view", "<svg/>\n");
  write_file(app / "resources/widget.defs", "<svg/>\n");
  write_file(app / "lang/en.po", "msgid \"a\"\n");
  write_file(root / "apps/6/assets/app/index.js", "2;\n");  // another app's
  write_file(root / "secret.js", "3;\n");
  stdfs::create_directory_symlink("../../..", app / "up");          // the root
  stdfs::create_directory_symlink(root / "apps/6/assets", app / "other");
  stdfs::create_symlink(root / "secret.js", app / "secret.js");
  stdfs::create_directory_symlink("app", app / "inner");             // stays inside
  assets = stdfs::canonical(app);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kzv_js_manifest_max_bytes + 1) return 0;  // larger ones are refused by size alone
  write_file(assets / "manifest.json", std::string(reinterpret_cast<const char*>(data), size));

  js::ManifestApp app;
  std::string reason;
  if (Zv_JsApp_ReadManifestApp(kzv_js_manifest_path, app, reason) == kzv_ok) {
    expect_confined("/mnt/assets/" + app.main);
  } else if (reason.empty()) {
    std::abort();  // a refusal without its reason
  }

  js::ManifestViews views;
  reason.clear();
  if (Zv_JsApp_ReadManifestViews(kzv_js_manifest_path, views, reason) == kzv_ok) {
    expect_confined(views.main_gui);
    expect_confined(views.widgets_gui);
    if (views.entries.size() != views.locales.size() ||
        views.table.count != views.entries.size()) {
      std::abort();
    }
    for (size_t i = 0; i < views.locales.size(); ++i) {
      expect_confined(views.locales[i].path);
      if (views.entries[i].path != views.locales[i].path.c_str()) std::abort();
    }
  } else if (reason.empty()) {
    std::abort();
  }
  return 0;
}
