#pragma once
// A fake app framework for the view loader and the view stack: a library context with its
// resource cache in the clock app's area of a copied runtime tree, a placeholder bottom view
// (the framework's) whose application handler every view inherits, the loop record with real
// event dispatch, and doubles for the input processing and the renderer: a view's load makes
// it shown and take input, a close starts a transition. Every call reaches the fixture's log,
// one line per call ("load main.gui", "close a.gui", "app activate l.gui go").

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs/vfs.h"
#include "base/vos/thread.h"
#include "plix/cache/resource_cache.h"
#include "plix/dispatch/dispatch_hooks.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/tree_queries.h"
#include "plix/viewload/view_loader.h"
#include "plix/viewload/view_runtime.h"
#include "plix/viewload/view_stack.h"
#include "support/plix/plix_test_support.h"
#include "support/runtime_tree.h"

namespace zv::plix::test {

inline constexpr const char* app_dir = "/system/apps/clock/";

class ViewFixture : public testing::Test {
 protected:
  void SetUp() override {
    m_root = zv::test::copy_runtime_tree("zv_viewload_");
    ASSERT_FALSE(m_root.empty());
    enter_clock_app_area(m_root);
    m_context = glue_create_context(nullptr);
    ASSERT_NE(m_context, nullptr);
    ASSERT_EQ(context_set_property(m_context, 13, 64), 0);
    PlixCache* cache = create_cache(m_context);
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(context_set_cache(m_context, cache), 0);
    m_loop = std::make_unique<PlixLoop>();
    m_loop->context = m_context;
    ASSERT_EQ(context_set_loop(m_context, m_loop.get()), 0);
    s_current = this;
    install_doubles();
    m_bottom = create_view(m_context, "", 348, 250, 0, nullptr,
                           reinterpret_cast<PlixViewFunction>(&app_handler), nullptr, nullptr,
                           nullptr);
    ASSERT_NE(m_bottom, nullptr);
  }

  void TearDown() override {
    while (svgml* bottom = context_get_view_list(m_context)) free_view(bottom);
    if (PlixHandleTable* t = context_get_handles(m_context)) (void)free_handle_table(t);
    if (PlixCache* cache = context_get_cache(m_context)) (void)destroy_cache(cache);
    (void)context_set_loop(m_context, nullptr);
    (void)glue_destroy_context(m_context);
    set_view_render_hooks(ViewRenderHooks{});
    set_dispatch_hooks(DispatchHooks{});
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
  std::unique_ptr<PlixLoop> m_loop;
  svgml* m_bottom = nullptr;
  // The record of the last setvalue the application received.
  std::vector<int32_t> m_value_record;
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

  static int app_handler(svgml* view, ElementOffset element, void*, uint32_t, uint32_t,
                         int32_t code, intptr_t length, intptr_t argument, void* data) {
    std::string line = "app " + event_word(code) + " " + name_of(view) + " " +
                       element_id_string(view, element);
    if (code == 48) {
      line += " " + std::to_string(length) + " " + std::to_string(argument) + " " +
              std::to_string(reinterpret_cast<uintptr_t>(data));
    }
    if (code == 56) {
      const auto* record = static_cast<const int32_t*>(data);
      s_current->m_value_record = {static_cast<int32_t>(length), static_cast<int32_t>(argument), record[0], record[1], record[2], record[3]};
    }
    s_current->m_log.push_back(line);
    return 0;
  }

  static void install_doubles() {
    DispatchHooks dispatch{};
    dispatch.deliver_input = [](svgml* view, ElementOffset, uint32_t, uint32_t, int32_t code,
                                intptr_t, intptr_t, void*, int) -> int {
      s_current->m_log.push_back(event_word(code) + " " + name_of(view));
      if (code == 35) {
        view->state |= view_shown | view_takes_input;
        return s_current->m_load_result;
      }
      return 0;
    };
    dispatch.request_unload_view = request_unload_view;
    set_dispatch_hooks(dispatch);
    ViewRenderHooks render{};
    render.start_close = [](svgml* view, uint32_t) -> int {
      s_current->m_log.push_back("close " + name_of(view));
      return 0;
    };
    set_view_render_hooks(render);
  }
};

}  // namespace zv::plix::test
