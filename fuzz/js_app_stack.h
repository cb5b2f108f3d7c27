#pragma once
// The contexts below the JavaScript framework and one app's engine with the API installed,
// for the fuzz targets that run script values: built once, the process ends with them.

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "appmgr/startup/appmgr_context.h"
#include "base/context/base_context.h"
#include "base/fs/vfs.h"
#include "base/vos/msg_queue.h"
#include "js/port/bramoport.h"
#include "js/startup/js_context.h"
#include "plix/glue/ui_glue.h"

namespace zv::fuzz {

// The app framework as far as the API needs it: the app's queue, where the backing timer of
// the JavaScript timers posts.
class QueueOnly final : public js::AppFramework {
 public:
  int32_t queue = 0;
  int32_t app_queue(ZvGuiAppContext*) override { return queue; }
  ZvStatus exit_app(ZvGuiAppContext*) override { return kzv_ok; }
  int32_t settings_handle(ZvGuiAppContext*) override { return 0; }
  const char* launch_arguments(ZvGuiAppContext*, uint32_t* out_kind) override {
    *out_kind = 0;
    return nullptr;
  }
  ZvStatus invalidate_window(PlixContext*, uint32_t) override { return kzv_ok; }
  ZvStatus aod_state(bool* out_active) override {
    *out_active = false;
    return kzv_ok;
  }
  ZvStatus launcher_request(js::LauncherRequest, uint32_t, uint32_t) override { return kzv_ok; }
};

// The contexts below the JavaScript framework and the engine, built once; the process ends
// with them.
struct JsAppStack {
  base::Context base;
  host::Context host{base};
  host::Context::Install host_installed{host};
  services::Context services{host};
  services::Context::Install services_installed{services};
  appmgr::Context appmgr{services};
  appmgr::Context::Install appmgr_installed{appmgr};
  QueueOnly framework;
  js::Context js{appmgr.bridge(), &framework, js::EngineSettings{}};
  js::Context::Install js_installed{js};
  int app_record = 0;

  JsAppStack() {
    framework.queue = Zv_Vos_MsgQueueCreate("appq6f", 8, sizeof(void*));
    ZvJContextInitOptions options{};
    options.app_context = reinterpret_cast<ZvGuiAppContext*>(&app_record);
    options.ui_context = glue_create_context(nullptr);  // the port allocates from its memory
    options.api_version = ZvJsApiVersion{6, 0, 0, {}};
    Zv_JContext_Create(&options);
    if (js.port().fatal() || !js.engine().live()) std::abort();
  }
};

// Builds the stack for app 112 with the file system's root in a scratch folder of its own
// ("/tmp/zv_fuzz_<name>_…"), the working directory while it is built and while `prepare` runs,
// then goes back to where it was. The stack lives as long as the process.
template <typename Prepare>
JsAppStack* make_in_scratch_folder(const char* name, Prepare prepare) {
  std::string pattern = std::string("/tmp/zv_fuzz_") + name + "_XXXXXX";
  char previous[PATH_MAX];
  if (mkdtemp(pattern.data()) == nullptr || getcwd(previous, sizeof previous) == nullptr) {
    std::abort();
  }
  if (chdir(pattern.c_str()) != 0) std::abort();
  auto* stack = new JsAppStack();  // NOLINT: lives as long as the process
  zv_vfs_init("apps/112/", "/private/data/");
  prepare();
  if (chdir(previous) != 0) std::abort();
  return stack;
}

inline JsAppStack* make_in_scratch_folder(const char* name) {
  return make_in_scratch_folder(name, [] {});
}

}  // namespace zv::fuzz
