#pragma once
// A fresh host directory per test that becomes the file system's main root, with the calling
// (main) thread acting as a chosen process.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/fs/vfs.h"
#include "base/vos/thread.h"

namespace zv::test {

inline std::string make_temp_dir(const char* tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / tag).string() + ".XXXXXX";
  char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  char resolved[PATH_MAX];
  return realpath(pattern.c_str(), resolved) != nullptr ? std::string(resolved) : pattern;
}

// While alive, writes that would make a file larger than `bytes` fail (the disk-full case):
// the host cuts them short and then refuses them with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_old_limit);
    rlimit limit = m_old_limit;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old_limit);
    std::signal(SIGXFSZ, m_old_handler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_old_limit{};
  void (*m_old_handler)(int) = nullptr;
};

class TempTree : public testing::Test {
 protected:
  void SetUp() override {
    m_root = make_temp_dir("zv_vfs");
    zv::fs::vfs_set_main_root(m_root.c_str());
    zv_vfs_set_overlay_root(nullptr);
    act_as(5);
  }
  void TearDown() override {
    zv_vfs_set_overlay_root(nullptr);
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
    for (const std::string& extra : m_extra_dirs) std::filesystem::remove_all(extra, ignored);
  }

  // The main thread runs as `process` with the per-app directories an app thread gets.
  void act_as(ZvProcessId process) {
    Zv_Vos_ProcessSetDefaultId(process);
    const std::string app_root = "apps/" + std::to_string(process) + "/";
    zv::fs::vfs_set_process_dirs(process, app_root.c_str(), "/private/data/");
  }

  std::string extra_dir(const char* tag) {
    m_extra_dirs.push_back(make_temp_dir(tag));
    return m_extra_dirs.back();
  }

  std::string host(const std::string& relative) const { return m_root + "/" + relative; }

  static void write_file(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string m_root;
  std::vector<std::string> m_extra_dirs;
};

}  // namespace zv::test
