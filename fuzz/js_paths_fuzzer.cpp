// Names and paths as scripts hand them to the file-transfer and file modules: an outbox name
// that passes the rule is a plain name (no separator, not "." or "..", 1 to 64 bytes), and a
// path that passes the confinement leads, links resolved, into the app's own private data or
// assets and nowhere else. Nothing may abort or make a sanitizer report.

#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "appmgr/startup/appmgr_context.h"
#include "base/context/base_context.h"
#include "base/fs/vfs.h"
#include "base/vos/msg_queue.h"
#include "js_app_stack.h"
#include "host/support/device_support.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_filetransfer.h"
#include "js/port/bramoport_fs.h"
#include "js/startup/js_context.h"
#include "plix/glue/ui_glue.h"

namespace {

using namespace zv;

using Stack = fuzz::JsAppStack;

Stack* stack = nullptr;
std::string own_data;
std::string own_assets;

bool inside(const std::string& path, const std::string& root) {
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

// The host file, links resolved through the longest existing prefix.
std::string resolved_host(const char* device_path) {
  char host[kzv_vfs_path_size];
  if (zv_vfs_map(device_path, host, nullptr) != 0) return {};
  std::string existing = host;
  std::string rest;
  while (!existing.empty()) {
    char resolved[PATH_MAX];
    if (realpath(existing.c_str(), resolved) != nullptr) return std::string(resolved) + rest;
    const size_t slash = existing.find_last_of('/');
    if (slash == std::string::npos) return {};
    rest = existing.substr(slash) + rest;
    existing.erase(slash);
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  stack = fuzz::make_in_scratch_folder("js_paths", [] {
    // A few real files and links for paths to meet: the app's own, and ways out.
    std::filesystem::create_directories("apps/112/private/data/d");
    std::filesystem::create_directories("apps/112/assets/resources");
    std::filesystem::create_directories("Resources/fonts");
    std::ofstream("apps/112/private/data/d/f") << "f";
    std::ofstream("Resources/fonts/x.ttf") << "x";
    std::error_code ignored;
    std::filesystem::create_directory_symlink("../../../../Resources", "apps/112/private/data/out",
                                              ignored);
    std::filesystem::create_symlink("d/f", "apps/112/private/data/in", ignored);
    char root[PATH_MAX];
    if (realpath(".", root) == nullptr) std::abort();
    own_data = std::string(root) + "/apps/112/private/data";
    own_assets = std::string(root) + "/apps/112/assets";
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* name = text.c_str();
  uint8_t byte = 0;
  if (Zv_Bramoport_FileTransfer_CheckName(name, &byte) == kzv_name_ok) {
    const size_t length = std::strlen(name);
    if (length == 0 || length > kzv_filetransfer_max_name || std::strchr(name, '/') != nullptr ||
        std::strchr(name, '\\') != nullptr || std::strcmp(name, ".") == 0 ||
        std::strncmp(name, "..", 2) == 0) {
      std::abort();
    }
  }
  if (Zv_Bramoport_Fs_IsConfinedPath(name)) {
    const std::string host = resolved_host(name);
    if (!inside(host, own_data) && !inside(host, own_assets)) std::abort();
  }
  return 0;
}
