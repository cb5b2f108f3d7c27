#pragma once
// The deployed fonts from a copy of the runtime tree (one copy per test suite: the fonts are
// only read), the file system rooted there with the test acting as the system app before its
// directories are set, and a font manager of the test's own, installed and initialised.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/fs/vfs.h"
#include "base/vos/thread.h"
#include "plix/font/font_manager.h"
#include "support/runtime_tree.h"

namespace zv::plix::test {

class FontTree {
 public:
  static const std::string& root() {
    if (s_root.empty()) {
      s_root = zv::test::copy_runtime_tree("zv_fonts");
      EXPECT_FALSE(s_root.empty()) << "the runtime tree is missing: build zv_runtime_tree";
    }
    return s_root;
  }
  static void remove() {
    std::error_code ignored;
    if (!s_root.empty()) std::filesystem::remove_all(s_root, ignored);
    s_root.clear();
  }
  // Enters the tree as the system process with no directories of its own.
  static void enter() {
    zv::fs::vfs_set_main_root(root().c_str());
    zv_vfs_set_overlay_root(nullptr);
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, "", "");
  }

 private:
  static inline std::string s_root;
};

class FontTest : public testing::Test {
 protected:
  static void TearDownTestSuite() { FontTree::remove(); }

  void SetUp() override {
    FontTree::enter();
    start(FontManagerOptions{});
  }
  void TearDown() override {
    m_install.reset();
    m_fonts.reset();
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
  }

  void start(const FontManagerOptions& options) {
    m_install.reset();
    m_fonts = std::make_unique<FontManager>(options);
    m_install = std::make_unique<FontManager::Install>(*m_fonts);
    ASSERT_EQ(Zv_Gui_FontInit(), 0);
  }

  uint32_t key_of(const char* postscript) {
    uint32_t key = 0;
    EXPECT_EQ(Zvpub_Font_FaceFind(postscript, 0, 400, 5, &key), 0) << postscript;
    return key;
  }
  int32_t open(const char* postscript) {
    const int32_t handle = Zvpub_Font_FaceOpen(key_of(postscript));
    EXPECT_GT(handle, 0) << postscript;
    return handle;
  }

  std::unique_ptr<FontManager> m_fonts;
  std::unique_ptr<FontManager::Install> m_install;
};

inline constexpr uint32_t key_enus = 0x656E7573;
inline constexpr uint32_t key_zhcn = 0x7A68636E;

}  // namespace zv::plix::test
