/*
 * Finds the built runtime tree beside the binaries and clones it into a new temporary folder,
 * turning a failed step into an empty string.
 */
#include "support/runtime_tree.h"

#include <filesystem>
#include <system_error>

#include "support/sim_process.h"
#include "support/test_paths.h"

namespace zv::test {

std::string runtime_tree_path() { return binary_dir() + "/runtime"; }

std::string copy_runtime_tree(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(runtime_tree_path(), error)) return {};
  const std::string target = make_temp_dir(prefix);
  if (target.empty()) return {};
  fs::copy(runtime_tree_path(), target, fs::copy_options::recursive, error);
  if (error) {
    // The caller gets no path on failure, so the partial copy has to be deleted here.
    fs::remove_all(target, error);
    return {};
  }
  return target;
}

}  // namespace zv::test
