/*
 * Tests an intrusive doubly linked list, whose links live inside the caller's own items. The
 * fixture prepares one list and five unlinked items; a test links some of them and then reads the
 * keys forwards, backwards or both. Reading backwards matters because the prev links are separate
 * from the next links and could be wrong on their own. Refused calls are checked for leaving the
 * lists as they were.
 */
#include "base/util/list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// node must stay the first member: item_of turns a node's address straight into the item's
// address.
struct Item {
  ZvListNode node;
  int key;
};

// Valid only for a node inside an Item, so not for the list's head node.
Item& item_of(ZvListNode* node) { return *reinterpret_cast<Item*>(node); }

// GetNext reads the current position from node and replaces it with the next. The loop ends on any
// status but kzv_ok, so an error shows up as missing keys.
std::vector<int> keys(const ZvList& list) {
  std::vector<int> out;
  ZvListNode* node = nullptr;
  for (ZvStatus s = Zvutil_List_GetFirst(&list, &node); s == kzv_ok;
       s = Zvutil_List_GetNext(&list, &node)) {
    out.push_back(item_of(node).key);
  }
  return out;
}

std::vector<int> keys_backwards(const ZvList& list) {
  std::vector<int> out;
  ZvListNode* node = nullptr;
  for (ZvStatus s = Zvutil_List_GetLast(&list, &node); s == kzv_ok;
       s = Zvutil_List_GetPrev(&list, &node)) {
    out.push_back(item_of(node).key);
  }
  return out;
}

// Gets pointers to the keys, not to the nodes. Equality must count as true: it sends a new key
// past its equals, so equal keys stay in insertion order.
bool at_least(const void* new_key, const void* other_key) {
  return *static_cast<const int*>(new_key) >= *static_cast<const int*>(other_key);
}

class List : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Zvutil_List_Init(&m_list, &at_least), kzv_ok);
    for (Item& item : m_items) ASSERT_EQ(Zvutil_List_InitNode(&item.node), kzv_ok);
  }
  ZvList m_list{};
  // Each key is the index plus one, so m_items[2] shows up as 3 in the key lists.
  Item m_items[5] = {{{}, 1}, {{}, 2}, {{}, 3}, {{}, 4}, {{}, 5}};
};

TEST_F(List, EmptyListGivesEndOfListAndNull) {
  // Starts non-null so that a null afterwards must come from the call.
  ZvListNode* node = &m_items[0].node;
  EXPECT_EQ(Zvutil_List_GetFirst(&m_list, &node), kzv_end_of_list);
  EXPECT_EQ(node, nullptr);
  node = &m_items[0].node;
  EXPECT_EQ(Zvutil_List_GetLast(&m_list, &node), kzv_end_of_list);
  EXPECT_EQ(node, nullptr);
}

TEST_F(List, AppendedNodesAreVisitedInOrderBothWays) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Zvutil_List_Append(&m_list, &m_items[i].node), kzv_ok);
  EXPECT_EQ(keys(m_list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(keys_backwards(m_list), (std::vector<int>{3, 2, 1}));
  ZvListNode* node = &m_items[0].node;
  EXPECT_EQ(Zvutil_List_GetNext(&m_list, &node), kzv_ok);
  EXPECT_EQ(Zvutil_List_GetNext(&m_list, &node), kzv_ok);
  EXPECT_EQ(node, &m_items[2].node);
  EXPECT_EQ(Zvutil_List_GetNext(&m_list, &node), kzv_end_of_list);
  EXPECT_EQ(node, nullptr);
}

TEST_F(List, LinkedNodesAreRefusedAndBothListsStayUnchanged) {
  ZvList other{};
  ASSERT_EQ(Zvutil_List_Init(&other, nullptr), kzv_ok);
  ASSERT_EQ(Zvutil_List_Append(&m_list, &m_items[0].node), kzv_ok);
  ASSERT_EQ(Zvutil_List_Append(&m_list, &m_items[1].node), kzv_ok);
  // A linked node is refused whether it is offered to another list or to its own.
  EXPECT_EQ(Zvutil_List_Append(&other, &m_items[0].node), kzv_invalid_param);
  EXPECT_EQ(Zvutil_List_Append(&m_list, &m_items[1].node), kzv_invalid_param);
  EXPECT_EQ(Zvutil_List_InsertAfter(&m_items[1].node, &m_items[0].node), kzv_invalid_param);
  EXPECT_EQ(Zvutil_List_InsertSorted(&m_list, &m_items[0].node), kzv_invalid_param);
  EXPECT_EQ(keys(m_list), (std::vector<int>{1, 2}));
  EXPECT_TRUE(keys(other).empty());
  EXPECT_EQ(Zvutil_List_Remove(&m_items[4].node), kzv_invalid_param) << "not linked";

  ZvList broken{};  // never initialised: its links are null
  EXPECT_EQ(Zvutil_List_Append(&broken, &m_items[4].node), kzv_corrupt);
  EXPECT_EQ(m_items[4].node.next, nullptr);
}

TEST_F(List, SortedInsertionKeepsEqualKeysInInsertionOrder) {
  Item three{{}, 3};
  Item one{{}, 1};
  Item two_a{{}, 2};
  Item two_b{{}, 2};
  for (Item* item : {&three, &one, &two_a, &two_b}) {
    ASSERT_EQ(Zvutil_List_InitNode(&item->node), kzv_ok);
    ASSERT_EQ(Zvutil_List_InsertSorted(&m_list, &item->node), kzv_ok);
  }
  EXPECT_EQ(keys(m_list), (std::vector<int>{1, 2, 2, 3}));
  ZvListNode* node = nullptr;
  ASSERT_EQ(Zvutil_List_GetFirst(&m_list, &node), kzv_ok);
  ASSERT_EQ(Zvutil_List_GetNext(&m_list, &node), kzv_ok);
  // The keys alone cannot tell the two 2s apart, so the addresses are compared.
  EXPECT_EQ(node, &two_a.node);
  ASSERT_EQ(Zvutil_List_GetNext(&m_list, &node), kzv_ok);
  EXPECT_EQ(node, &two_b.node);
}

TEST_F(List, InsertAfterTheHeadPutsAtTheFrontRemoveAndMoveRelink) {
  ASSERT_EQ(Zvutil_List_Append(&m_list, &m_items[1].node), kzv_ok);
  ASSERT_EQ(Zvutil_List_InsertAfter(Zvutil_List_HeadNode(&m_list), &m_items[0].node), kzv_ok);
  ASSERT_EQ(Zvutil_List_InsertAfter(&m_items[1].node, &m_items[2].node), kzv_ok);
  EXPECT_EQ(keys(m_list), (std::vector<int>{1, 2, 3}));

  // The second argument moves behind the first: key 1 goes after key 3, and 1, 2, 3 becomes 2, 3,
  // 1.
  EXPECT_EQ(Zvutil_List_MoveAfter(&m_items[2].node, &m_items[0].node), kzv_ok);
  EXPECT_EQ(keys(m_list), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(Zvutil_List_MoveAfter(&m_items[2].node, &m_items[0].node), kzv_ok) << "already there";
  EXPECT_EQ(keys(m_list), (std::vector<int>{2, 3, 1}));
  // Both nodes must be linked. m_items[4] is in no list, so it is refused as the position and as
  // the node to move.
  EXPECT_EQ(Zvutil_List_MoveAfter(&m_items[4].node, &m_items[0].node), kzv_invalid_param);
  EXPECT_EQ(Zvutil_List_MoveAfter(&m_items[0].node, &m_items[4].node), kzv_invalid_param);

  EXPECT_EQ(Zvutil_List_Remove(&m_items[2].node), kzv_ok);
  EXPECT_EQ(m_items[2].node.next, nullptr);
  EXPECT_EQ(m_items[2].node.prev, nullptr);
  EXPECT_EQ(keys(m_list), (std::vector<int>{2, 1}));
  EXPECT_EQ(keys_backwards(m_list), (std::vector<int>{1, 2}));
}

}  // namespace
