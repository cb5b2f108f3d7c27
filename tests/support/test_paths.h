#pragma once
// The checkout's top folder and the build folder, for tests that reach fixtures, ../shared
// beside the checkout or the built simulator. They are compiled into one small file only, so
// that the other test files' compile lines hold no path of this clone and another clone's
// build takes their objects from the compiler cache.

#include <string>

namespace zv::test {

// The top folder of the checkout (the one holding src/ and tests/).
const std::string& source_dir();

// The build folder (the one holding velqor-sim and runtime/).
const std::string& binary_dir();

}  // namespace zv::test
