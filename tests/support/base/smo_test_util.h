#pragma once
// Helpers for the SMO tests: allocator hooks that count (and can fail), hex texts and
// serialising a tree into a vector.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/codec/smo.h"

namespace zv::test {

// The hooks record comes first, so the callbacks find the counters behind it.
struct CountingHooks {
  ZvSmoAllocHooks hooks{&CountingHooks::alloc, &CountingHooks::release};
  int allocations = 0;
  int frees = 0;
  int fail_after = -1;  // allocations that succeed before they start failing; -1 never

  static void* alloc(ZvSmoAllocHooks* hooks, size_t size) {
    auto* self = reinterpret_cast<CountingHooks*>(hooks);
    if (self->fail_after >= 0 && self->allocations >= self->fail_after) return nullptr;
    ++self->allocations;
    return std::malloc(size);
  }
  static void release(ZvSmoAllocHooks* hooks, void* block) {
    ++reinterpret_cast<CountingHooks*>(hooks)->frees;
    std::free(block);
  }
  int live() const { return allocations - frees; }
};

inline std::vector<uint8_t> from_hex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    while (i < hex.size() && hex[i] == ' ') ++i;
    if (i + 1 >= hex.size()) break;
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

inline std::string to_hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// The tree's CBOR bytes, measured first and then written.
inline std::vector<uint8_t> serialize(const ZvSmoNode* tree) {
  uint32_t size = 0;
  EXPECT_EQ(Zv_Smo_Serialize(tree, ZV_SMO_FORMAT_CBOR, nullptr, &size), ZV_SMO_SUCCESS);
  std::vector<uint8_t> bytes(size);
  uint32_t written = size;
  EXPECT_EQ(Zv_Smo_Serialize(tree, ZV_SMO_FORMAT_CBOR, bytes.data(), &written), ZV_SMO_SUCCESS);
  EXPECT_EQ(written, size);
  return bytes;
}

// Owns a tree in a test.
struct TreeDeleter {
  void operator()(ZvSmoNode* node) const { Zv_Smo_Free(node); }
};
using Tree = std::unique_ptr<ZvSmoNode, TreeDeleter>;

}  // namespace zv::test
