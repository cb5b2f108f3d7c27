/*
 * Reads the app's own files under /mnt/assets/, turns a text into a thrown Error, and derives the
 * name a script's snapshot is cached under. Both file functions refuse a path that is not confined
 * to the assets before they touch the file system.
 */
#include "js/exec/js_exec.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "base/fs/vfs.h"
#include "js/support/asset_paths.h"

namespace zv::js {

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

constexpr std::string_view cache_root = "/mnt/cache/";

}  // namespace

// The size from fstat decides how much is read, so a short read answers false with `out` already
// resized. An empty file succeeds with an empty string.
bool read_asset(const std::string& relative, std::string& out) {
  if (!asset_path_is_confined(relative)) return false;
  const std::string device = "/mnt/assets/" + relative;
  std::unique_ptr<FILE, FileCloser> file(zv_vfs_fopen_checked(device.c_str(), "rb"));
  struct stat status {};
  if (!file || zv_vfs_fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  out.resize(static_cast<size_t>(status.st_size));
  return std::fread(out.data(), 1, out.size(), file.get()) == out.size();
}

bool asset_file_exists(const std::string& relative) {
  if (!asset_path_is_confined(relative)) return false;
  const std::string device = "/mnt/assets/" + relative;
  struct stat status {};
  return zv_vfs_stat_checked(device.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

JsValue throw_error(JSContext* context, const std::string& message) {
  JSValue error = JS_NewError(context);
  (void)JS_DefinePropertyValueStr(context, error, "message",
                                  JS_NewStringLen(context, message.data(), message.size()),
                                  JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
  // JS_Throw takes over the reference to `error`, so it is not freed here.
  return JsValue(context, JS_Throw(context, error));
}

std::string snapshot_path_for_main(std::string_view path) {
  // Paths are relative to the assets ("index.js", "app/index.js"): the base name counts.
  const size_t slash = path.find_last_of('/');
  // "index.js" and "app/index.js" both give "/mnt/cache/index.js.snapshot".
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (base.empty()) base = "index.js";
  return std::string(cache_root) + std::string(base) + ".snapshot";
}

std::string snapshot_path_for_module(std::string_view path) {
  // The tail is kept because it holds the file name: "./app/util.js" gives
  // "/mnt/cache/.#app#util.js.snapshot".
  if (path.size() > 107) path = path.substr(path.size() - 107);
  std::string name(path);
  for (char& c : name) {
    if (c == '/') c = '#';
  }
  return std::string(cache_root) + name + ".snapshot";
}

}  // namespace zv::js
