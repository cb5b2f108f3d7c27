#pragma once
// A fake app framework for the view loader and the view stack: a library context with its
// resource cache in the clock app's area of a copied runtime tree, a placeholder bottom view
// (the framework's), and run-time hooks that act as the event loop and the renderer would
// for the stack: a view's load makes it shown and take input, a close starts a transition.
// Every call reaches the fixture's log, one line per call ("load main.gui", "close a.gui").

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs/vfs.h"
#include "base/vos/thread.h"
#include "plix/cache/resource_cache.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/tree_queries.h"
#include "plix/viewload/view_loader.h"
#include "plix/viewload/view_runtime.h"
#include "plix/viewload/view_stack.h"
#include "support/plix_test_support.h"
#include "support/runtime_tree.h"

namespace zv::plix::test {

inline constexpr const char* app_dir = "/system/apps/clock/";

class ViewFixture : public testing::Test {
 protected:
  void SetUp() override {
    m_root = zv::test::copy_runtime_tree("zv_viewload_");
    ASSERT_FALSE(m_root.empty());
    zv::fs::vfs_set_main_root(m_root.c_str());
    zv_vfs_set_overlay_root(nullptr);
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, "apps/clock/", "/private/data/");
    m_context = glue_create_context(nullptr);
    ASSERT_NE(m_context, nullptr);
    ASSERT_EQ(context_set_property(m_context, 13, 64), 0);
    PlixCache* cache = create_cache(m_context);
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(context_set_cache(m_context, cache), 0);
    s_current = this;
    set_view_runtime_hooks(fake_hooks());
    m_bottom = create_view(m_context, "", 348, 250, 0, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
    ASSERT_NE(m_bottom, nullptr);
  }

  void TearDown() override {
    while (svgml* bottom = context_get_view_list(m_context)) free_view(bottom);
    if (PlixHandleTable* t = context_get_handles(m_context)) (void)free_handle_table(t);
    if (PlixCache* cache = context_get_cache(m_context)) (void)destroy_cache(cache);
    (void)glue_destroy_context(m_context);
    set_view_runtime_hooks(ViewRuntimeHooks{});
    s_current = nullptr;
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, nullptr, nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  // A file of the app's area, by its name below "/system/apps/clock/".
  void write(const std::string& name, const std::string& text) const {
    const std::filesystem::path path = m_root + "/apps/clock/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string device(const std::string& name) { return app_dir + name; }

  // Opens a file relative to the bottom view the way apps do.
  svgml* load(const std::string& name, uint32_t flags = 0) {
    const int status = load_view_relative(m_bottom, nullptr, nullptr, nullptr,
                                          device(name).c_str(), flags);
    EXPECT_EQ(status, 0) << name;
    return top_view(m_context);
  }

  // The names of the views from the bottom up (the bottom's own is empty and left out).
  std::vector<std::string> stack() const {
    std::vector<std::string> names;
    for (svgml* at = context_get_view_list(m_context); at != nullptr; at = at->up) {
      if (at != m_bottom) names.push_back(name_of(at));
    }
    return names;
  }
  static std::string name_of(const svgml* view) {
    const std::string path = view->mem->path;
    return path.substr(path.rfind('/') + 1);
  }
  svgml* view_named(const std::string& name) const {
    for (svgml* at = context_get_view_list(m_context); at != nullptr; at = at->up) {
      if (name_of(at) == name) return at;
    }
    return nullptr;
  }
  bool logged(const std::string& line) const {
    return std::find(m_log.begin(), m_log.end(), line) != m_log.end();
  }
  bool reported(const std::string& text) const {
    for (const auto& m : m_hooks.messages) {
      if (m.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::string m_root;
  HookScope m_hooks;
  PlixContext* m_context = nullptr;
  svgml* m_bottom = nullptr;
  std::vector<std::string> m_log;
  // What the fake input processing returns for a load event.
  int m_load_result = 0;

 private:
  static inline ViewFixture* s_current = nullptr;

  static std::string event_word(int32_t code) {
    switch (code) {
      case 17: return "activate";
      case 35: return "load";
      case 36: return "unload";
      case 37: return "reload";
      case 48: return "error";
      default: return std::to_string(code);
    }
  }

  static ViewRuntimeHooks fake_hooks() {
    ViewRuntimeHooks h{};
    h.view_input = [](svgml* view, ElementOffset, ElementOffset target, uint32_t, uint32_t,
                      int32_t code, int32_t length, int32_t argument, void* data) -> int {
      std::string line = event_word(code) + " " + name_of(view);
      if (code == 48) {
        line += " " + std::to_string(length) + " " + std::to_string(argument) + " " +
                std::to_string(reinterpret_cast<uintptr_t>(data));
        EXPECT_EQ(target, application_endpoint);
      }
      s_current->m_log.push_back(line);
      if (code == 35) {
        view->state |= view_shown | view_takes_input;
        return s_current->m_load_result;
      }
      return 0;
    };
    h.send_event = [](svgml* view, ElementOffset source, ElementOffset target, uint32_t,
                      uint32_t, int32_t code, int32_t, int32_t, void*) -> int {
      s_current->m_log.push_back("send " + event_word(code) + " " + name_of(view) + " " +
                                 element_id_string(view, source) + " -> " +
                                 element_id_string(view, target));
      return 0;
    };
    h.post_event = [](svgml* view, ElementOffset source, ElementOffset target, uint32_t,
                      uint32_t, int32_t code, int32_t, int32_t, void*) -> int {
      s_current->m_log.push_back("post " + event_word(code) + " " + name_of(view) + " " +
                                 element_id_string(view, source) + " -> " +
                                 element_id_string(view, target));
      return 0;
    };
    h.start_close = [](svgml* view, uint32_t) -> int {
      s_current->m_log.push_back("close " + name_of(view));
      return 0;
    };
    h.cancel_timers = [](svgml* view) { s_current->m_log.push_back("timers " + name_of(view)); };
    h.cancel_frame_callbacks = [](svgml* view) {
      s_current->m_log.push_back("frames " + name_of(view));
    };
    return h;
  }
};

}  // namespace zv::plix::test
