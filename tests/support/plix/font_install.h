#pragma once
// Deployed faces (Open Sans Regular and Bold unless the test names others) copied from the runtime tree into a test's
// own tree, and a font manager of the test's own over them, started as the GUI shell starts
// it (English fallbacks).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "plix/font/font_manager.h"
#include "support/runtime_tree.h"

namespace zv::plix::test {

class FontInstall {
 public:
  // root: the test tree whose Resources/fonts/ receives the faces; files: the catalogue
  // ("./Resources/fonts/<name>", names of the runtime tree, kept alive by the caller).
  void start(const std::string& root, std::span<const char* const> files = s_files) {
    const std::filesystem::path fonts = std::filesystem::path(root) / "Resources/fonts";
    std::filesystem::create_directories(fonts);
    for (const char* file : files) {
      const std::string name = std::filesystem::path(file).filename().string();
      std::filesystem::copy_file(zv::test::runtime_tree_path() + "/Resources/fonts/" + name,
                                 fonts / name);
    }
    m_fonts = std::make_unique<FontManager>(FontManagerOptions{kzv_font_pool_size_default, files});
    m_install = std::make_unique<FontManager::Install>(*m_fonts);
    ASSERT_EQ(Zv_Gui_FontInit(), 0);
    ASSERT_EQ(Zv_Gui_FontSetLanguage(0x656E7573), 0);
  }
  void stop() {
    m_install.reset();
    m_fonts.reset();
  }

 private:
  static inline const char* const s_files[] = {"./Resources/fonts/OpenSans-Bold.ttf",
                                               "./Resources/fonts/OpenSans-Regular.ttf"};
  std::unique_ptr<FontManager> m_fonts;
  std::unique_ptr<FontManager::Install> m_install;
};

}  // namespace zv::plix::test
