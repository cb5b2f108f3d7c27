/*
 * Turns two compile-time path macros into strings, each built once on first call.
 */
#include "support/test_paths.h"

namespace zv::test {

const std::string& source_dir() {
  static const std::string dir = ZV_SOURCE_DIR;
  return dir;
}

const std::string& binary_dir() {
  static const std::string dir = ZV_BINARY_DIR;
  return dir;
}

}  // namespace zv::test
