/*
 * Exercises the node tree behind the SMO codec from construction to encoded bytes. Trees are put
 * together node by node or from a format string, read back through getters, name lookups and
 * paths, changed through setters, and then serialised so that one hex string checks the whole
 * structure. A Tree owns its root, and freeing the root frees every node attached below it. Tests
 * that pass CountingHooks also check that no allocation is left live, and use fail_after to make a
 * chosen allocation fail.
 */
#include "base/codec/smo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "support/base/smo_test_util.h"

namespace {

using zv::test::CountingHooks;
using zv::test::serialize;
using zv::test::to_hex;
using zv::test::Tree;

TEST(SmoTree, NodesOfEveryKindAndTheirGetters) {
  CountingHooks counting;
  ZvSmoAllocHooks* hooks = &counting.hooks;
  Tree map(Zv_Smo_CreateObject(hooks));
  // A length of 0 takes the text up to its terminator, while an explicit length cuts it: 2 keeps
  // "he" of "hello".
  ZvSmoNode* text = Zv_Smo_CreateString(hooks, "hello", 0);
  ZvSmoNode* part = Zv_Smo_CreateString(hooks, "hello", 2);
  ZvSmoNode* empty = Zv_Smo_CreateString(hooks, nullptr, 0);
  const uint8_t raw[] = {1, 2, 3};
  ZvSmoNode* bytes = Zv_Smo_CreateBytes(hooks, raw, 3);
  ZvSmoNode* no_bytes = Zv_Smo_CreateBytes(hooks, nullptr, 0);
  ZvSmoNode* integer = Zv_Smo_CreateInteger(hooks, INT64_MIN);
  ZvSmoNode* real = Zv_Smo_CreateDouble(hooks, -2.7);
  ZvSmoNode* symbol = Zv_Smo_CreateSymbol(hooks, ZV_SMO_SYMBOL_TRUE);
  ZvSmoNode* list = Zv_Smo_CreateArray(hooks);
  ZvSmoNode* children[] = {text, part, empty, bytes, no_bytes, integer, real, symbol, list};
  const char* names[] = {"text", "part", "empty", "bytes", "none", "int", "real", "sym", "list"};
  // Each successful add hands the node over to the map, so none of the nine is freed by hand.
  // ASSERT stops the test early, since the checks below rely on all of them being attached.
  for (size_t i = 0; i < 9; ++i) ASSERT_EQ(Zv_Smo_AddChild(map.get(), names[i], 0, children[i]), 0u);

  EXPECT_EQ(Zv_Smo_GetChildCount(map.get()), 9u);
  EXPECT_STREQ(Zv_Smo_GetString(text), "hello");
  EXPECT_STREQ(Zv_Smo_GetString(part), "he");
  EXPECT_STREQ(Zv_Smo_GetString(empty), "");
  // Starts at a value no getter here returns, so the checks below prove that the length is
  // written, including the 0 stored when there are no bytes.
  uint32_t length = 99;
  EXPECT_EQ(std::memcmp(Zv_Smo_GetBytes(bytes, &length), raw, 3), 0);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(Zv_Smo_GetBytes(no_bytes, &length), nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Zv_Smo_GetInteger(integer), INT64_MIN);
  EXPECT_EQ(Zv_Smo_GetInteger(real), -2);  // truncated toward zero
  // INT64_MIN is -2^63, a power of two that a double holds exactly, so comparing for equality is
  // sound.
  EXPECT_EQ(Zv_Smo_GetDouble(integer), -9223372036854775808.0);
  EXPECT_EQ(Zv_Smo_GetSymbol(symbol), ZV_SMO_SYMBOL_TRUE);
  // Getters of another kind.
  EXPECT_EQ(Zv_Smo_GetString(integer), nullptr);
  EXPECT_EQ(Zv_Smo_GetBytes(text, &length), nullptr);
  EXPECT_EQ(Zv_Smo_GetInteger(text), 0);
  EXPECT_EQ(Zv_Smo_GetDouble(symbol), 0.0);
  EXPECT_EQ(Zv_Smo_GetSymbol(text), ZV_SMO_SYMBOL_NULL);
  // Structure.
  EXPECT_EQ(Zv_Smo_GetFirstChild(map.get()), text);
  EXPECT_EQ(Zv_Smo_GetNext(text), part);
  EXPECT_EQ(Zv_Smo_GetParent(list), map.get());
  EXPECT_STREQ(Zv_Smo_GetName(list), "list");
  EXPECT_EQ(Zv_Smo_GetKind(list), ZV_SMO_TYPE_ARRAY);
  EXPECT_EQ(Zv_Smo_FindChild(map.get(), "int"), integer);
  EXPECT_EQ(Zv_Smo_FindChild(map.get(), "in"), nullptr);

  map.reset();
  EXPECT_EQ(counting.live(), 0);  // every node and name went back through the hooks
}

TEST(SmoTree, GetIntegerOfDoublesSaturates) {
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so the getter has
  // to settle these cases before it casts. The last row is 2^53 + 1, which a double cannot hold:
  // the literal is already rounded to 9007199254740992 before the node is created.
  const std::pair<double, int64_t> cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e300, INT64_MAX},
      {-1e300, INT64_MIN},
      {-0.9, 0},
      {9007199254740993.0, 9007199254740992},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    Tree node(Zv_Smo_CreateDouble(nullptr, value));
    EXPECT_EQ(Zv_Smo_GetInteger(node.get()), expected);
  }
}

TEST(SmoTree, AddChildRefusals) {
  Tree array(Zv_Smo_CreateArray(nullptr));
  Tree map(Zv_Smo_CreateObject(nullptr));
  Tree leaf(Zv_Smo_CreateInteger(nullptr, 1));
  // A refused add leaves the node with the caller, which is why the same child can be offered
  // again. It is refused with a name under an array and under a leaf, accepted by the map, and
  // then refused by the array because it already has a parent.
  ZvSmoNode* child = Zv_Smo_CreateInteger(nullptr, 2);
  EXPECT_EQ(Zv_Smo_AddChild(array.get(), "k", 0, child), ZV_SMO_INVALID_ARGUMENT);
  EXPECT_EQ(Zv_Smo_AddChild(leaf.get(), nullptr, 0, child), ZV_SMO_INVALID_ARGUMENT);
  ASSERT_EQ(Zv_Smo_AddChild(map.get(), "k", 0, child), ZV_SMO_SUCCESS);
  EXPECT_EQ(Zv_Smo_AddChild(array.get(), nullptr, 0, child), ZV_SMO_INVALID_ARGUMENT);
  // A node cannot become a child inside its own tree.
  ZvSmoNode* inner = Zv_Smo_CreateArray(nullptr);
  ASSERT_EQ(Zv_Smo_AddChild(array.get(), nullptr, 0, inner), ZV_SMO_SUCCESS);
  EXPECT_EQ(Zv_Smo_AddChild(inner, nullptr, 0, array.get()), ZV_SMO_INVALID_ARGUMENT);
  EXPECT_EQ(Zv_Smo_AddChild(array.get(), nullptr, 0, array.get()), ZV_SMO_INVALID_ARGUMENT);
  EXPECT_EQ(Zv_Smo_AddChild(nullptr, nullptr, 0, leaf.get()), ZV_SMO_INVALID_ARGUMENT);
  // A key of explicit length is cut there.
  ZvSmoNode* named = Zv_Smo_CreateInteger(nullptr, 3);
  ASSERT_EQ(Zv_Smo_AddChild(map.get(), "abcdef", 3, named), ZV_SMO_SUCCESS);
  EXPECT_STREQ(Zv_Smo_GetName(named), "abc");

  CountingHooks failing;
  // One allocation succeeds, the node itself; the next one, the copy of the name "key", fails.
  failing.fail_after = 1;
  ZvSmoNode* orphan = Zv_Smo_CreateInteger(&failing.hooks, 4);
  EXPECT_EQ(Zv_Smo_AddChild(map.get(), "key", 0, orphan), ZV_SMO_NO_MEMORY);
  EXPECT_EQ(Zv_Smo_GetParent(orphan), nullptr);
  // The failed add did not take the node, so the map will not free it and the test must.
  Zv_Smo_Free(orphan);
  EXPECT_EQ(failing.live(), 0);
}

TEST(SmoTree, FreeOfAChildUnlinksIt) {
  Tree tree(Zv_Smo_Build(nullptr, "[iii]", 1, 2, 3));
  ZvSmoNode* middle = Zv_Smo_GetNext(Zv_Smo_GetFirstChild(tree.get()));
  Zv_Smo_Free(middle);
  // 82 opens an array of two, followed by 01 and 03: the neighbours of the freed node are linked
  // to each other.
  EXPECT_EQ(to_hex(serialize(tree.get())), "820103");
  // Freeing the first child makes its successor the first, so the same call made twice empties the
  // array; 80 is an array of no items.
  Zv_Smo_Free(Zv_Smo_GetFirstChild(tree.get()));
  Zv_Smo_Free(Zv_Smo_GetFirstChild(tree.get()));
  EXPECT_EQ(to_hex(serialize(tree.get())), "80");
}

TEST(SmoTree, SettersReplaceANodeThatOutgrowsItsBlock) {
  CountingHooks counting;
  // Keys run up to "=" and need no separator, so this reads as a = "abc", b = [1] and c = the 2
  // bytes of "xy". The b format letter takes two arguments, a pointer and a length.
  Tree tree(Zv_Smo_Build(&counting.hooks, "{a=sb=[i]c=b}", "abc", 1, "xy", 2u));
  ZvSmoNode* a = Zv_Smo_FindChild(tree.get(), "a");
  // Shorter: in place.
  EXPECT_EQ(Zv_Smo_SetString(a, "z", 0), a);
  EXPECT_STREQ(Zv_Smo_GetString(a), "z");
  // Longer than the current text: a new node in the same place, name kept.
  ZvSmoNode* grown = Zv_Smo_SetString(a, "a much longer text", 0);
  ASSERT_NE(grown, nullptr);
  EXPECT_STREQ(Zv_Smo_GetName(grown), "a");
  EXPECT_EQ(Zv_Smo_GetFirstChild(tree.get()), grown);
  EXPECT_EQ(Zv_Smo_GetParent(grown), tree.get());
  EXPECT_EQ(Zv_Smo_GetNext(grown), Zv_Smo_FindChild(tree.get(), "b"));
  ZvSmoNode* c = Zv_Smo_FindChild(tree.get(), "c");
  const uint8_t more[] = {9, 8, 7, 6};
  ZvSmoNode* c2 = Zv_Smo_SetBytes(c, more, 4);
  ASSERT_NE(c2, nullptr);
  // c was the last child, so the parent's last_child has to move to the replacement as well as the
  // sibling links.
  EXPECT_EQ(tree->last_child, c2);
  // Other kinds come back unchanged.
  ZvSmoNode* b = Zv_Smo_FindChild(tree.get(), "b");
  EXPECT_EQ(Zv_Smo_SetString(b, "x", 0), b);
  EXPECT_EQ(Zv_Smo_SetInteger(Zv_Smo_GetFirstChild(b), 42), Zv_Smo_GetFirstChild(b));
  // a3 is a map of three. 72 is a text of 18 bytes (0x60 + 18), 81182a is the array holding 42,
  // and 44 is a byte string of 4.
  EXPECT_EQ(to_hex(serialize(tree.get())),
            "a3" "6161" "72" "61206d756368206c6f6e6765722074657874"
            "6162" "81182a" "6163" "4409080706");
  // A grown node that cannot be allocated leaves the old one intact.
  counting.fail_after = counting.allocations;
  EXPECT_EQ(Zv_Smo_SetString(grown, "an even longer text than before", 0), nullptr);
  EXPECT_STREQ(Zv_Smo_GetString(Zv_Smo_FindChild(tree.get(), "a")), "a much longer text");
  counting.fail_after = -1;
  tree.reset();
  EXPECT_EQ(counting.live(), 0);
}

TEST(SmoTree, SymbolsAndNumbersAreSetInPlace) {
  Tree tree(Zv_Smo_Build(nullptr, "[fTi]", 1.0, 5));
  ZvSmoNode* real = Zv_Smo_GetFirstChild(tree.get());
  ZvSmoNode* symbol = Zv_Smo_GetNext(real);
  EXPECT_EQ(Zv_Smo_SetDouble(real, 2.5), real);
  EXPECT_EQ(Zv_Smo_SetSymbol(symbol, ZV_SMO_SYMBOL_UNDEFINED), symbol);
  // A setter of the wrong kind still returns the node, so the return value does not tell whether
  // anything was set; the symbol read back below is still UNDEFINED.
  EXPECT_EQ(Zv_Smo_SetDouble(symbol, 1.0), symbol);
  EXPECT_EQ(Zv_Smo_GetDouble(real), 2.5);
  EXPECT_EQ(Zv_Smo_GetSymbol(symbol), ZV_SMO_SYMBOL_UNDEFINED);
}

TEST(SmoLookup, PathTable) {
  // Builds b = [5, 6], cd = 7, a = {b = [0, 1, 2, 3, {x = "deep"}]} and .d = 8. The values are
  // distinct, so the hex in the table shows which node a path selected.
  Tree tree(Zv_Smo_Build(nullptr, "{b=[ii]cd=ia={b=[iiii{x=s}]}.d=i}", 5, 6, 7, 0, 1, 2, 3, "deep",
                         8));
  struct Case {
    const char* path;
    const char* expected;  // hex of the selected node, or null
  };
  // An index counts children by position in maps as well as arrays: in "a[0][1]", [0] picks a's
  // first child, its array b, and [1] picks the 1 in it. The index of twenty nines exceeds 64 bits
  // and must find nothing instead of wrapping round to a valid position.
  const Case cases[] = {
      {"b[1]", "06"},
      {"b[0]", "05"},
      {"b[2]", nullptr},
      {"c", nullptr},  // names match whole, not by prefix
      {"cd", "07"},
      {"a.b[3]", "03"},
      {"a.b[4].x", "6464656570"},
      {"a.b[x]", nullptr},
      {"a.b[", nullptr},
      {"a.b[]", nullptr},
      {"a.[0]", "8500010203a161786464656570"},  // by position, named or not
      {"a[0][1]", "01"},
      {"[0]", "820506"},
      {"[1]", "07"},
      {".d", "08"},   // a leading dot belongs to the name
      {"zz", nullptr},
      {"b[1].q", nullptr},  // a leaf has no children
      {"a..b", nullptr},
      {"b[99999999999999999999]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ZvSmoNode* node = Zv_Smo_Lookup(tree.get(), c.path);
    if (c.expected == nullptr) {
      EXPECT_EQ(node, nullptr);
    } else {
      ASSERT_NE(node, nullptr);
      // Serialise the node alone (its name is not written for a root walk).
      EXPECT_EQ(to_hex(serialize(node)), c.expected);
    }
  }
  EXPECT_EQ(Zv_Smo_Lookup(tree.get(), ""), tree.get());
  Tree leaf(Zv_Smo_CreateInteger(nullptr, 1));
  EXPECT_EQ(Zv_Smo_Lookup(leaf.get(), ""), nullptr);
  EXPECT_EQ(Zv_Smo_Lookup(nullptr, "a"), nullptr);
}

TEST(SmoBuild, FormatTable) {
  const uint8_t raw[] = {0xDE, 0xAD};
  struct Case {
    const char* name;
    ZvSmoNode* tree;
    const char* expected;  // hex, or null for no tree
  };
  const Case cases[] = {
      // The comma is part of the second key.
      {"comma", Zv_Smo_Build(nullptr, "{n=i,s=s}", 5, "x"), "a2616e05622c736178"},
      {"every kind", Zv_Smo_Build(nullptr, "[s b i I f T F N U {} []]", "t", raw, 2u, -1,
                                  int64_t{1} << 40, 0.5),
       "8b6174 42dead 20 1b0000010000000000 fb3fe0000000000000 f5 f4 f6 f7 a0 80"},
      {"key from argument", Zv_Smo_Build(nullptr, "{=i=s}", "first", 1, "second", "v"),
       "a2 656669727374 01 667365636f6e64 6176"},
      {"nested", Zv_Smo_Build(nullptr, "{a={b=[i{c=T}]}}", 1), "a16161a161628201a16163f5"},
      {"scalar root", Zv_Smo_Build(nullptr, "i", 23), "17"},
      {"mismatched close", Zv_Smo_Build(nullptr, "[i}", 1), nullptr},
      {"close at top", Zv_Smo_Build(nullptr, "i]", 1), nullptr},
      {"second root", Zv_Smo_Build(nullptr, "ii", 1, 2), nullptr},
      {"key without =", Zv_Smo_Build(nullptr, "{ai}", 1), nullptr},
      {"left open", Zv_Smo_Build(nullptr, "[[i]", 1), nullptr},
      {"empty", Zv_Smo_Build(nullptr, ""), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes ownership before any check, so a failed expectation does not leak the tree.
    Tree tree(c.tree);
    if (c.expected == nullptr) {
      EXPECT_EQ(tree, nullptr);
    } else {
      ASSERT_NE(tree, nullptr);
      std::string expected(c.expected);
      // Spaces in the expected hex only separate the items for the reader; to_hex writes none.
      std::erase(expected, ' ');
      EXPECT_EQ(to_hex(serialize(tree.get())), expected);
    }
  }
}

TEST(SmoBuild, FailuresFreeEverythingBuilt) {
  CountingHooks counting;
  // The outer map is never closed, so the build fails only at the end of the format, when both
  // texts, the array and the names already exist.
  EXPECT_EQ(Zv_Smo_Build(&counting.hooks, "{a=[ss]b=i", "x", "y", 1), nullptr);
  EXPECT_EQ(counting.live(), 0);
  // Without this, a build that gave up before allocating would pass the check above too.
  EXPECT_GT(counting.allocations, 0);
}

TEST(SmoBuild, ValuesThatCannotBeAllocatedAreSkipped) {
  CountingHooks counting;
  counting.fail_after = 2;  // the map and the first text only
  Tree tree(Zv_Smo_Build(&counting.hooks, "{a=s}", "x"));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(Zv_Smo_GetChildCount(tree.get()), 0u);  // the name could not be copied
  tree.reset();
  // The text was created but could not be attached without its name, so the build itself has to
  // free it.
  EXPECT_EQ(counting.live(), 0);

  // A container that cannot be allocated is skipped with everything inside it.
  CountingHooks only_root;
  // Only the outer array is allocated. The inner brackets must still be paired while skipping, or
  // the inner "]" would close the root and the rest of the format would make the build fail. The
  // text after them fails to allocate as well, which leaves 80.
  only_root.fail_after = 1;
  Tree root(Zv_Smo_Build(&only_root.hooks, "[[ii]s]", 1, 2, "t"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(to_hex(serialize(root.get())), "80");
  root.reset();
  EXPECT_EQ(only_root.live(), 0);
}

// Trees far deeper than any stack could recurse over are written and freed without
// recursion.
TEST(SmoTree, DeepTreesAreWalkedWithoutRecursion) {
  constexpr int depth = 200000;
  Tree root(Zv_Smo_CreateArray(nullptr));
  ZvSmoNode* current = root.get();
  for (int i = 0; i < depth; ++i) {
    ZvSmoNode* child = Zv_Smo_CreateArray(nullptr);
    ASSERT_EQ(Zv_Smo_AddChild(current, nullptr, 0, child), ZV_SMO_SUCCESS);
    current = child;
  }
  uint32_t size = 0;
  // With no buffer the call only reports the size needed. Each array takes one byte, 81 for the
  // 200000 that hold a child and 80 for the innermost, hence depth + 1.
  ASSERT_EQ(Zv_Smo_Serialize(root.get(), ZV_SMO_FORMAT_CBOR, nullptr, &size), ZV_SMO_SUCCESS);
  EXPECT_EQ(size, static_cast<uint32_t>(depth + 1));
  root.reset();
}

}  // namespace
