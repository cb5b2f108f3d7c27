/*
 * Edits and walks a singly linked list in place, using pointers to links where the first node may
 * change so that it needs no case of its own; allocating and freeing nodes is left to the caller.
 */
#include "js/api/api_list.h"

void Zv_JsAPI_List_Prepend(ZvJsListNode** list, ZvJsListNode* node) {
  if (list == nullptr || node == nullptr) return;
  node->next = *list;
  *list = node;
}

void Zv_JsAPI_List_Append(ZvJsListNode* from, ZvJsListNode* node) {
  if (from == nullptr || node == nullptr) return;
  while (from->next != nullptr) from = from->next;
  // The node's own link is kept, so a chain is appended whole and a single node must come with a
  // null link.
  from->next = node;
}

void Zv_JsAPI_List_InsertSorted(ZvJsListNode** list, ZvJsListNode* node,
                                ZvJsListCompare compare, bool ascending) {
  if (list == nullptr || node == nullptr || compare == nullptr) return;
  ZvJsListNode** link = list;
  while (*link != nullptr) {
    const int order = compare(*link, node);
    // With a compare that gives the new key minus the existing one, putting 20 into 10, 20, 30
    // ascending yields 10, 0 and -10: the walk stops at 30 and the node lands after the equal 20.
    if (ascending ? order < 0 : order > 0) break;
    link = &(*link)->next;
  }
  node->next = *link;
  *link = node;
}

void Zv_JsAPI_List_Remove(ZvJsListNode** list, ZvJsListNode* node) {
  if (list == nullptr || node == nullptr) return;
  for (ZvJsListNode** link = list; *link != nullptr; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      node->next = nullptr;
      return;
    }
  }
}

uint32_t Zv_JsAPI_List_Count(const ZvJsListNode* node) {
  uint32_t count = 0;
  for (; node != nullptr; node = node->next) ++count;
  return count;
}

ZvJsListNode* Zv_JsAPI_List_Next(const ZvJsListNode* node) {
  return node != nullptr ? node->next : nullptr;
}

ZvJsListNode* Zv_JsAPI_List_Nth(ZvJsListNode* node, uint32_t n) {
  for (; node != nullptr && n > 0; --n) node = node->next;
  return node;
}

ZvJsListNode* Zv_JsAPI_List_Find(ZvJsListNode* node, ZvJsListPredicate predicate, void* data) {
  if (predicate == nullptr) return nullptr;
  for (; node != nullptr; node = node->next) {
    if (predicate(node, data)) return node;
  }
  return nullptr;
}

bool Zv_JsAPI_List_ForEach(ZvJsListNode* node, ZvJsListVisit visit, void* data) {
  bool result = true;
  if (visit == nullptr) return result;
  while (node != nullptr) {
    // A node linked right after this one during the call is not visited, and the call must not
    // free the following node, which is already held here.
    ZvJsListNode* next = node->next;
    result = visit(node, data);
    if (!result) break;
    node = next;
  }
  return result;
}
