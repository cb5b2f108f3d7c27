#pragma once
// A context with a resource cache over a temporary file tree, with the hook doubles installed.

#include <gtest/gtest.h>

#include <string>

#include "plix/cache/resource_cache.h"
#include "plix/glue/ui_glue.h"
#include "support/plix/plix_test_support.h"

namespace zv::plix::test {

class CacheTest : public testing::Test {
 protected:
  void SetUp() override {
    m_context = glue_create_context(nullptr);
    ASSERT_NE(m_context, nullptr);
    m_cache = create_cache(m_context);
    ASSERT_NE(m_cache, nullptr);
    ASSERT_EQ(context_set_cache(m_context, m_cache), 0);
  }
  void TearDown() override {
    // The context takes its cache with it.
    EXPECT_EQ(glue_destroy_context(m_context), 0);
  }

  // Writes a resource file and returns its device path.
  std::string resource(const std::string& name, const std::string& content) {
    m_root.write("Resources/" + name, content);
    return "/Resources/" + name;
  }
  void remove_resource(const std::string& name) {
    std::filesystem::remove(m_root.host("Resources/" + name));
  }
  static std::string text_of(const PlixCacheEntry* entry) {
    return std::string(reinterpret_cast<const char*>(cache_entry_data(entry)),
                       cache_entry_length(entry));
  }
  bool has_message(const std::string& text) const {
    for (const RecordedMessage& m : m_hooks.messages) {
      if (m.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  TempRoot m_root;
  HookScope m_hooks;
  PlixContext* m_context = nullptr;
  PlixCache* m_cache = nullptr;
};

}  // namespace zv::plix::test
