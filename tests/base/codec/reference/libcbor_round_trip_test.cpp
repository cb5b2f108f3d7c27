// The SMO CBOR writer and reader against libcbor on generated trees: what we write, libcbor
// reads as the same values; what libcbor writes (with shortest heads, as ours), we read back;
// and both writers produce the same bytes.

#include <cbor.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/codec/smo.h"

namespace {

// Lets a unique_ptr own a tree through its root. unique_ptr does not call the deleter for a null
// pointer.
struct TreeDeleter {
  void operator()(ZvSmoNode* node) const { Zv_Smo_Free(node); }
};
using Tree = std::unique_ptr<ZvSmoNode, TreeDeleter>;

struct ItemDeleter {
  // cbor_decref drops one reference and nulls the pointer it is given once the item is freed; here
  // that is the local copy.
  void operator()(cbor_item_t* item) const { cbor_decref(&item); }
};
using Item = std::unique_ptr<cbor_item_t, ItemDeleter>;

// Draws trees from one seeded engine. The order of the draws is part of the result, so adding or
// moving a pick() changes the trees that every seed stands for.
class Generator {
 public:
  explicit Generator(uint32_t seed) : m_random(seed) {}

  ZvSmoNode* tree(int depth) {
    // From depth 5 on the choice is 2 to 6, which leaves out both containers, so the recursion
    // ends: containers sit at depths 0 to 4 and leaves at 5 at the deepest.
    const int kind = depth >= 5 ? 2 + pick(5) : pick(7);
    switch (kind) {
      case 0: return container(ZV_SMO_TYPE_OBJECT, depth);
      case 1: return container(ZV_SMO_TYPE_ARRAY, depth);
      case 2: return Zv_Smo_CreateInteger(nullptr, integer());
      case 3: return Zv_Smo_CreateDouble(nullptr, real());
      case 4: {
        // An empty text goes in as a null pointer with length 0, so strings created without a text
        // pointer are covered too.
        const std::string t = text();
        return Zv_Smo_CreateString(nullptr, t.empty() ? nullptr : t.c_str(),
                                   static_cast<uint32_t>(t.size()));
      }
      case 5: {
        // Lengths run from 0 to 39, so both the one-byte head (up to 23) and the two-byte head
        // occur.
        std::vector<uint8_t> b(pick(40));
        for (auto& byte : b) byte = static_cast<uint8_t>(pick(256));
        return Zv_Smo_CreateBytes(nullptr, b.data(), static_cast<uint32_t>(b.size()));
      }
      default: return Zv_Smo_CreateSymbol(nullptr, static_cast<uint32_t>(pick(4)));
    }
  }

 private:
  // Both bounds of the distribution are inclusive, so the result is 0 to n - 1 and n must be at
  // least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

  ZvSmoNode* container(ZvSmoKind kind, int depth) {
    ZvSmoNode* node = kind == ZV_SMO_TYPE_OBJECT ? Zv_Smo_CreateObject(nullptr)
                                                 : Zv_Smo_CreateArray(nullptr);
    // Sometimes more than 23 members, for the longer heads.
    const int count = pick(10) == 0 ? 24 + pick(40) : pick(6);
    std::set<std::string> keys;
    for (int i = 0; i < count; ++i) {
      ZvSmoNode* child = tree(depth + 1);
      if (kind == ZV_SMO_TYPE_OBJECT) {
        // No text piece contains a digit, so the index at the end keeps the keys of one object
        // distinct, even when text() repeats or is empty.
        std::string key = text() + std::to_string(i);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_EQ(Zv_Smo_AddChild(node, key.c_str(), 0, child), ZV_SMO_SUCCESS);
      } else {
        EXPECT_EQ(Zv_Smo_AddChild(node, nullptr, 0, child), ZV_SMO_SUCCESS);
      }
    }
    return node;
  }

  int64_t integer() {
    // Values around every head boundary, of both signs.
    static constexpr int64_t edges[] = {0,      23,         24,         255,       256,
                                        65535,  65536,      4294967295, 4294967296, INT64_MAX};
    const int64_t edge = edges[pick(10)];
    const int offset = pick(3) - 1;  // one below, at, or one above the edge
    // The two end edges are clamped: INT64_MAX never goes up and 0 never goes down, so value is
    // never negative. Edge 255 with offset 1 gives 256.
    const int64_t value = edge == INT64_MAX ? edge - (offset < 0 ? 1 : 0)
                          : edge == 0       ? edge + (offset > 0 ? 1 : 0)
                                            : edge + offset;
    // -1 - value mirrors the value onto the negative integers with the same head size: 256 becomes
    // -257, and INT64_MAX becomes INT64_MIN without overflow.
    return pick(2) == 0 ? value : -1 - value;
  }

  double real() {
    // NaN is not among these. The values are later compared by their bits, which tells -0.0 from
    // 0.0.
    static const double specials[] = {0.0, -0.0, 1.5, -4.1, 1e300,
                                      std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::denorm_min()};
    if (pick(3) == 0) return specials[pick(7)];
    return std::uniform_real_distribution<double>(-1e6, 1e6)(m_random);
  }

  std::string text() {
    // The pieces include UTF-8 sequences of two, three and four bytes, and characters that text
    // formats escape. None holds a zero byte, which matters because to_libcbor passes texts as
    // terminated strings.
    static const char* pieces[] = {"a", "zv", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                   " ", "\"", "\\", "\x01", "long text piece "};
    std::string t;
    for (int i = pick(6); i > 0; --i) t += pieces[pick(10)];
    return t;
  }

  std::mt19937 m_random;
};

std::vector<uint8_t> ours(const ZvSmoNode* tree) {
  // The first call has no buffer and measures; the second takes the measured size as the room it
  // may fill.
  uint32_t size = 0;
  EXPECT_EQ(Zv_Smo_Serialize(tree, ZV_SMO_FORMAT_CBOR, nullptr, &size), ZV_SMO_SUCCESS);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(Zv_Smo_Serialize(tree, ZV_SMO_FORMAT_CBOR, bytes.data(), &size), ZV_SMO_SUCCESS);
  return bytes;
}

// The same tree as libcbor items, with the shortest head for each integer.
cbor_item_t* to_libcbor(const ZvSmoNode* node) {
  // The caller owns one reference to the item returned. The recursion hands that reference on to
  // the parent container.
  switch (Zv_Smo_GetKind(node)) {
    case ZV_SMO_TYPE_OBJECT: {
      cbor_item_t* map = cbor_new_definite_map(Zv_Smo_GetChildCount(node));
      for (const ZvSmoNode* c = Zv_Smo_GetFirstChild(node); c != nullptr; c = Zv_Smo_GetNext(c)) {
        // Adding to a map takes a reference of its own, so cbor_move gives up the one from
        // building; without it keys and values would leak. The add returns false once the definite
        // map is full.
        EXPECT_TRUE(cbor_map_add(map, cbor_pair{cbor_move(cbor_build_string(Zv_Smo_GetName(c))),
                                                cbor_move(to_libcbor(c))}));
      }
      return map;
    }
    case ZV_SMO_TYPE_ARRAY: {
      cbor_item_t* array = cbor_new_definite_array(Zv_Smo_GetChildCount(node));
      for (const ZvSmoNode* c = Zv_Smo_GetFirstChild(node); c != nullptr; c = Zv_Smo_GetNext(c)) {
        EXPECT_TRUE(cbor_array_push(array, cbor_move(to_libcbor(c))));
      }
      return array;
    }
    // cbor_build_string measures up to the terminator, so GetString must give a terminated string
    // here, for an empty text too.
    case ZV_SMO_TYPE_STRING: return cbor_build_string(Zv_Smo_GetString(node));
    case ZV_SMO_TYPE_BYTES: {
      uint32_t length = 0;
      const uint8_t* data = Zv_Smo_GetBytes(node, &length);
      return cbor_build_bytestring(data, length);
    }
    case ZV_SMO_TYPE_INTEGER: {
      const int64_t value = Zv_Smo_GetInteger(node);
      // For a negative value CBOR stores -1 - value, which is the bitwise complement: -257 gives
      // 256 and so a 16-bit head. Complementing the unsigned form also works for INT64_MIN.
      const uint64_t n = value >= 0 ? static_cast<uint64_t>(value) : ~static_cast<uint64_t>(value);
      const bool negative = value < 0;
      // Values up to 23 need no case of their own, as libcbor puts an 8-bit integer that small
      // into the head byte itself.
      if (n <= 0xFF) return negative ? cbor_build_negint8(static_cast<uint8_t>(n))
                                     : cbor_build_uint8(static_cast<uint8_t>(n));
      if (n <= 0xFFFF) return negative ? cbor_build_negint16(static_cast<uint16_t>(n))
                                       : cbor_build_uint16(static_cast<uint16_t>(n));
      if (n <= 0xFFFFFFFF) return negative ? cbor_build_negint32(static_cast<uint32_t>(n))
                                           : cbor_build_uint32(static_cast<uint32_t>(n));
      return negative ? cbor_build_negint64(n) : cbor_build_uint64(n);
    }
    case ZV_SMO_TYPE_DOUBLE: return cbor_build_float8(Zv_Smo_GetDouble(node));
    case ZV_SMO_TYPE_SYMBOL:
      switch (Zv_Smo_GetSymbol(node)) {
        case ZV_SMO_SYMBOL_FALSE: return cbor_build_bool(false);
        case ZV_SMO_SYMBOL_TRUE: return cbor_build_bool(true);
        case ZV_SMO_SYMBOL_NULL: return cbor_new_null();
        default: return cbor_new_undef();
      }
  }
  return nullptr;
}

// libcbor's reading of our bytes holds the same values as the tree.
void expect_same(const cbor_item_t* item, const ZvSmoNode* node) {
  // A failed ASSERT leaves just the current call; the calls above it carry on with their next
  // child.
  switch (Zv_Smo_GetKind(node)) {
    case ZV_SMO_TYPE_OBJECT: {
      ASSERT_TRUE(cbor_isa_map(item));
      // The counts must agree before the walk, since the children drive the loop and index into
      // the pairs.
      ASSERT_EQ(cbor_map_size(item), Zv_Smo_GetChildCount(node));
      const cbor_pair* pairs = cbor_map_handle(item);
      size_t i = 0;
      // Both sides advance in step, so the order of the members is checked as well as their
      // values.
      for (const ZvSmoNode* c = Zv_Smo_GetFirstChild(node); c != nullptr; c = Zv_Smo_GetNext(c), ++i) {
        ASSERT_TRUE(cbor_isa_string(pairs[i].key));
        // libcbor's text is not terminated, so it is taken by its length in bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cbor_string_handle(pairs[i].key)),
                              cbor_string_length(pairs[i].key)),
                  Zv_Smo_GetName(c));
        expect_same(pairs[i].value, c);
      }
      return;
    }
    case ZV_SMO_TYPE_ARRAY: {
      ASSERT_TRUE(cbor_isa_array(item));
      ASSERT_EQ(cbor_array_size(item), Zv_Smo_GetChildCount(node));
      cbor_item_t** elements = cbor_array_handle(item);
      size_t i = 0;
      for (const ZvSmoNode* c = Zv_Smo_GetFirstChild(node); c != nullptr; c = Zv_Smo_GetNext(c), ++i) {
        expect_same(elements[i], c);
      }
      return;
    }
    case ZV_SMO_TYPE_STRING:
      ASSERT_TRUE(cbor_isa_string(item));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(cbor_string_handle(item)),
                            cbor_string_length(item)),
                Zv_Smo_GetString(node));
      return;
    case ZV_SMO_TYPE_BYTES: {
      ASSERT_TRUE(cbor_isa_bytestring(item));
      uint32_t length = 0;
      const uint8_t* data = Zv_Smo_GetBytes(node, &length);
      ASSERT_EQ(cbor_bytestring_length(item), length);
      // With length 0 the pointers may be null, and memcmp must not be given null even for zero
      // bytes.
      if (length != 0) {
        EXPECT_EQ(std::memcmp(cbor_bytestring_handle(item), data, length), 0);
      }
      return;
    }
    case ZV_SMO_TYPE_INTEGER: {
      const int64_t value = Zv_Smo_GetInteger(node);
      if (value >= 0) {
        ASSERT_TRUE(cbor_isa_uint(item));
        EXPECT_EQ(cbor_get_int(item), static_cast<uint64_t>(value));
      } else {
        ASSERT_TRUE(cbor_isa_negint(item));
        // cbor_get_int gives the stored number, not the signed value: for -25 it is 24.
        EXPECT_EQ(cbor_get_int(item), ~static_cast<uint64_t>(value));
      }
      return;
    }
    case ZV_SMO_TYPE_DOUBLE: {
      ASSERT_TRUE(cbor_isa_float_ctrl(item));
      // The width must be known to be 64 bits before cbor_float_get_float8 may read the item.
      ASSERT_EQ(cbor_float_get_width(item), CBOR_FLOAT_64);
      const double a = cbor_float_get_float8(item);
      const double b = Zv_Smo_GetDouble(node);
      // Comparing the bits keeps -0.0 and 0.0 apart, which == would not.
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
      return;
    }
    case ZV_SMO_TYPE_SYMBOL:
      ASSERT_TRUE(cbor_isa_float_ctrl(item));
      // CBOR numbers false, true, null and undefined 20 to 23, and the symbol codes 0 to 3 follow
      // the same order.
      EXPECT_EQ(cbor_ctrl_value(item), 20 + Zv_Smo_GetSymbol(node));
      return;
  }
  FAIL() << "unknown kind";
}

TEST(LibcborRoundTrip, GeneratedTreesAgreeBothWays) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    // Names the seed in a failure, which is enough to generate that tree again.
    SCOPED_TRACE(seed);
    Generator generator(seed);
    Tree tree(generator.tree(0));
    const std::vector<uint8_t> bytes = ours(tree.get());

    // libcbor reads our bytes whole, as the same values.
    cbor_load_result result{};
    Item loaded(cbor_load(bytes.data(), bytes.size(), &result));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(result.error.code, CBOR_ERR_NONE);
    // Equal only if our bytes are one complete item with nothing left over.
    EXPECT_EQ(result.read, bytes.size());
    expect_same(loaded.get(), tree.get());

    // libcbor writes the same tree to the same bytes.
    Item built(to_libcbor(tree.get()));
    unsigned char* theirs = nullptr;
    size_t capacity = 0;
    const size_t length = cbor_serialize_alloc(built.get(), &theirs, &capacity);
    // The buffer comes from libcbor's allocator, so it is copied and freed before the comparison.
    const std::vector<uint8_t> their_bytes(theirs, theirs + length);
    std::free(theirs);
    EXPECT_EQ(their_bytes, bytes);

    // And we read their bytes back to the same tree.
    ZvSmoNode* root = nullptr;
    ASSERT_EQ(Zv_Smo_Parse(nullptr, nullptr, ZV_SMO_FORMAT_CBOR, their_bytes.data(),
                           static_cast<uint32_t>(their_bytes.size()), &root),
              ZV_SMO_SUCCESS);
    Tree parsed(root);
    // Trees are compared through their bytes: writing the parsed tree must give our first output
    // again.
    EXPECT_EQ(ours(parsed.get()), bytes);
  }
}

}  // namespace
