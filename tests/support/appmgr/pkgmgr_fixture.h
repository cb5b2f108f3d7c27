#pragma once
// A fresh device tree per test with bundles written by Python's zipfile under /system/apps,
// and readers of what an install left on disk. Each test has its own contexts, installed for
// the C calls: the base's (whose file system's root is the tree), the host's, the services' and
// app management's.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "appmgr/bundle/app_bundle_api.h"
#include "support/appmgr/appmgr_contexts.h"
#include "base/fs/vfs.h"
#include "support/base/temp_tree.h"
#include "support/appmgr/zip_fixture.h"

namespace zv::appmgr {

class PkgMgrFixture : public test::TempTree {
 protected:
  void SetUp() override {
    test::TempTree::SetUp();
    act_as(kzv_app_id_system);
    std::filesystem::create_directories(host("apps"));
    std::filesystem::create_directories(host("Resources"));  // the key/value stores
  }
  void TearDown() override {
    (void)Zv_AppBundle_Close(&m_bundle);
    test::TempTree::TearDown();
  }

  // Writes the entries as a bundle and opens it.
  void open_bundle(const std::vector<Entry>& entries, const char* file = "up.zip") {
    (void)Zv_AppBundle_Close(&m_bundle);
    m_path = std::string("/system/apps/") + file;
    write_zip(host(std::string("apps/") + file), entries);
    ASSERT_EQ(Zv_AppBundle_Open(m_path.c_str(), &m_bundle), kzv_ok);
  }

  std::string asset(uint32_t id, const std::string& name) const {
    return host("apps/" + std::to_string(id) + "/assets/" + name);
  }

  // Every regular file under `folder`, relative to it, sorted.
  static std::vector<std::string> files_under(const std::string& folder) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) {
        out.push_back(std::filesystem::relative(entry.path(), folder).string());
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  ZvAppBundle m_bundle{};
  std::string m_path;

 private:
  // Built before SetUp, so the tree becomes the root of this base context's file system.
  test::AppmgrContexts m_contexts;
};

}  // namespace zv::appmgr
