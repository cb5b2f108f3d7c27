#include "base/util/list.h"

namespace {

bool is_linked(const ZvListNode* node) { return node->next != nullptr || node->prev != nullptr; }

void link_after(ZvListNode* position, ZvListNode* node) {
  node->prev = position;
  node->next = position->next;
  position->next->prev = node;
  position->next = node;
}

void unlink(ZvListNode* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
  node->next = nullptr;
  node->prev = nullptr;
}

}  // namespace

// Returns kzv_ok, or kzv_invalid_param for a null head.
ZvStatus Zvutil_List_Init(ZvList* head, ZvListComparator comparator) {
  if (head == nullptr) return kzv_invalid_param;
  head->next = Zvutil_List_HeadNode(head);
  head->prev = Zvutil_List_HeadNode(head);
  head->comparator = comparator;
  return kzv_ok;
}

ZvStatus Zvutil_List_InitNode(ZvListNode* node) {
  if (node == nullptr) return kzv_invalid_param;
  node->next = nullptr;
  node->prev = nullptr;
  return kzv_ok;
}

// Returns kzv_ok, kzv_end_of_list (empty list, null stored) or kzv_invalid_param.
ZvStatus Zvutil_List_GetFirst(const ZvList* head, ZvListNode** out) {
  if (head == nullptr || out == nullptr) return kzv_invalid_param;
  *out = head->next == reinterpret_cast<const ZvListNode*>(head) ? nullptr : head->next;
  return *out == nullptr ? kzv_end_of_list : kzv_ok;
}

ZvStatus Zvutil_List_GetLast(const ZvList* head, ZvListNode** out) {
  if (head == nullptr || out == nullptr) return kzv_invalid_param;
  *out = head->prev == reinterpret_cast<const ZvListNode*>(head) ? nullptr : head->prev;
  return *out == nullptr ? kzv_end_of_list : kzv_ok;
}

// Returns kzv_ok, kzv_end_of_list when the step reaches the head (null stored) or
// kzv_invalid_param for null arguments or an unlinked node.
ZvStatus Zvutil_List_GetNext(const ZvList* head, ZvListNode** inout) {
  if (head == nullptr || inout == nullptr || *inout == nullptr || (*inout)->next == nullptr) {
    return kzv_invalid_param;
  }
  ZvListNode* next = (*inout)->next;
  *inout = next == reinterpret_cast<const ZvListNode*>(head) ? nullptr : next;
  return *inout == nullptr ? kzv_end_of_list : kzv_ok;
}

ZvStatus Zvutil_List_GetPrev(const ZvList* head, ZvListNode** inout) {
  if (head == nullptr || inout == nullptr || *inout == nullptr || (*inout)->prev == nullptr) {
    return kzv_invalid_param;
  }
  ZvListNode* prev = (*inout)->prev;
  *inout = prev == reinterpret_cast<const ZvListNode*>(head) ? nullptr : prev;
  return *inout == nullptr ? kzv_end_of_list : kzv_ok;
}

// Returns kzv_ok, kzv_invalid_param (node already linked) or kzv_corrupt (head not set up).
ZvStatus Zvutil_List_Append(ZvList* head, ZvListNode* node) {
  if (head == nullptr || node == nullptr || is_linked(node)) return kzv_invalid_param;
  if (head->prev == nullptr || head->next == nullptr) return kzv_corrupt;
  link_after(head->prev, node);
  return kzv_ok;
}

// Returns kzv_ok, or kzv_invalid_param when the node is linked or the position is not.
ZvStatus Zvutil_List_InsertAfter(ZvListNode* position, ZvListNode* node) {
  if (position == nullptr || node == nullptr || is_linked(node)) return kzv_invalid_param;
  if (position->next == nullptr || position->prev == nullptr) return kzv_invalid_param;
  link_after(position, node);
  return kzv_ok;
}

// Links the node before the first node that the comparator says it may not follow; without a
// comparator, at the tail. Returns kzv_ok, kzv_invalid_param or kzv_corrupt.
ZvStatus Zvutil_List_InsertSorted(ZvList* head, ZvListNode* node) {
  if (head == nullptr || node == nullptr || is_linked(node)) return kzv_invalid_param;
  if (head->prev == nullptr || head->next == nullptr) return kzv_corrupt;
  ZvListNode* const end = Zvutil_List_HeadNode(head);
  ZvListNode* position = end->prev;  // the tail, unless a node below says otherwise
  if (head->comparator != nullptr) {
    for (ZvListNode* other = end->next; other != end; other = other->next) {
      if (!head->comparator(Zvutil_List_NodeKey(node), Zvutil_List_NodeKey(other))) {
        position = other->prev;
        break;
      }
    }
  }
  link_after(position, node);
  return kzv_ok;
}

// Returns kzv_ok, or kzv_invalid_param when the node is not linked.
ZvStatus Zvutil_List_Remove(ZvListNode* node) {
  if (node == nullptr || node->next == nullptr || node->prev == nullptr) return kzv_invalid_param;
  unlink(node);
  return kzv_ok;
}

// Returns kzv_ok (also when the node already follows the position), or kzv_invalid_param when
// either is not linked or they are the same node.
ZvStatus Zvutil_List_MoveAfter(ZvListNode* position, ZvListNode* node) {
  if (position == nullptr || node == nullptr || position == node) return kzv_invalid_param;
  if (position->next == nullptr || position->prev == nullptr) return kzv_invalid_param;
  if (node->next == nullptr || node->prev == nullptr) return kzv_invalid_param;
  if (position->next == node) return kzv_ok;
  unlink(node);
  link_after(position, node);
  return kzv_ok;
}
