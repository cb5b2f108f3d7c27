#pragma once
// The runtime tree that the build lays out (build/runtime: the string tables and the other
// files the watch reads) and fresh copies of it, so that a test never writes into the
// build's own tree and no test sees another's state.

#include <string>

namespace zv::test {

// The built runtime tree's folder.
std::string runtime_tree_path();

// Copies the runtime tree into a new temporary folder (files copied, links followed) and
// returns that folder; empty when the tree is missing or the copy failed. The caller may
// remove the folder.
std::string copy_runtime_tree(const std::string& prefix);

}  // namespace zv::test
