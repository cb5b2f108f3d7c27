#pragma once
// A singly linked list of records whose first member is the link to the next one (none at
// the end); a list is a pointer to its first record. Timers and animation frames keep their
// requests in it.

#include <cstdint>

struct ZvJsListNode {
  ZvJsListNode* next;
};

// compare(existing, new node): negative, zero or positive.
typedef int (*ZvJsListCompare)(const ZvJsListNode* existing, const ZvJsListNode* node);
typedef bool (*ZvJsListPredicate)(const ZvJsListNode* node, void* data);
// Called with each node; false stops the walk.
typedef bool (*ZvJsListVisit)(ZvJsListNode* node, void* data);

void Zv_JsAPI_List_Prepend(ZvJsListNode** list, ZvJsListNode* node);
// Links `node` after the last node reachable from `from`.
void Zv_JsAPI_List_Append(ZvJsListNode* from, ZvJsListNode* node);
// Before the first node for which compare(existing, node) is negative (ascending) or positive
// (descending); at the end otherwise, so equal keys keep their order of insertion.
void Zv_JsAPI_List_InsertSorted(ZvJsListNode** list, ZvJsListNode* node,
                                ZvJsListCompare compare, bool ascending);
// Unlinks the node when it is in the list and clears its link.
void Zv_JsAPI_List_Remove(ZvJsListNode** list, ZvJsListNode* node);
uint32_t Zv_JsAPI_List_Count(const ZvJsListNode* node);
ZvJsListNode* Zv_JsAPI_List_Next(const ZvJsListNode* node);
ZvJsListNode* Zv_JsAPI_List_Nth(ZvJsListNode* node, uint32_t n);
ZvJsListNode* Zv_JsAPI_List_Find(ZvJsListNode* node, ZvJsListPredicate predicate, void* data);
// Visits from `node` on, taking each node's link before its call (the call may unlink and
// free it); stops after the first call that answers false. The last call's answer (true for
// an empty list).
bool Zv_JsAPI_List_ForEach(ZvJsListNode* node, ZvJsListVisit visit, void* data);
