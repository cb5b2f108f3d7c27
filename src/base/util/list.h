#pragma once
// Intrusive circular doubly linked list. A node is embedded in the caller's record; the word
// that follows the node's two pointers in that record is the node's key, which the
// comparator of sorted insertion receives. Callers hold their own locks.

#include <cstdint>

#include "base/status.h"

struct ZvListNode {
  ZvListNode* next;
  ZvListNode* prev;
};

// Answers whether the new key (first argument) may go after the other key.
using ZvListComparator = bool (*)(const void* new_key, const void* other_key);

struct ZvList {
  ZvListNode* next;
  ZvListNode* prev;
  ZvListComparator comparator;
};

// The key that follows the node in its record.
inline const void* Zvutil_List_NodeKey(const ZvListNode* node) { return node + 1; }

ZvStatus Zvutil_List_Init(ZvList* head, ZvListComparator comparator);
ZvStatus Zvutil_List_InitNode(ZvListNode* node);
ZvStatus Zvutil_List_GetFirst(const ZvList* head, ZvListNode** out);
ZvStatus Zvutil_List_GetLast(const ZvList* head, ZvListNode** out);
ZvStatus Zvutil_List_GetNext(const ZvList* head, ZvListNode** inout);
ZvStatus Zvutil_List_GetPrev(const ZvList* head, ZvListNode** inout);
ZvStatus Zvutil_List_Append(ZvList* head, ZvListNode* node);
// `position` may be the head itself (cast through Zvutil_List_HeadNode) to insert at the front.
ZvStatus Zvutil_List_InsertAfter(ZvListNode* position, ZvListNode* node);
ZvStatus Zvutil_List_InsertSorted(ZvList* head, ZvListNode* node);
ZvStatus Zvutil_List_Remove(ZvListNode* node);
ZvStatus Zvutil_List_MoveAfter(ZvListNode* position, ZvListNode* node);

// The head seen as a node (its first two members are the links).
inline ZvListNode* Zvutil_List_HeadNode(ZvList* head) { return reinterpret_cast<ZvListNode*>(head); }
