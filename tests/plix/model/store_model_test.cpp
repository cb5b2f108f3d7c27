// Random sequences of structural edits against a plain reference model: the tree as a list
// of nodes in document order, from which every offset, parent, total and handle offset
// follows.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/plix/model_fixture.h"

namespace zv::plix::test {
namespace {

// Runs a long random sequence of edits on the element store and on a plain list of nodes, then
// compares the two. Each step picks an edit, applies it through the store's own calls, makes the
// same change to the list, and has check walk both from the front. The list keeps no offsets or
// totals: these are summed afresh from the lengths, so the list's own upkeep is its order, its
// parent indexes, its lengths and its handles. An edit must be mirrored before the next offset is
// asked for, as a stale list would aim it at the wrong record.
struct Node {
  // Written into the store's record as well, so check can tell a record from another of the same
  // type and length that ended up in its place.
  uint32_t serial;
  int parent;  // index into the list, -1 at the top level
  uint32_t length;
  ElementHandle handle;
};

// The serial takes bytes 24 to 27 of a record, which fits even the smallest size the resize step
// asks for, 32.
constexpr uint32_t serial_at = 24;

class StoreModel : public ModelTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  uint32_t handle_count() const override { return 4000; }
  uint32_t creation_flags() const override { return GetParam(); }

  bool is_ancestor(int a, int i) const {
    for (int p = nodes[static_cast<size_t>(i)].parent; p >= 0; p = nodes[static_cast<size_t>(p)].parent) {
      if (p == a) return true;
    }
    return false;
  }
  // Descendants follow their ancestor without a gap in document order, so the first node that is
  // not one ends the subtree. The result is one past the last, and i + 1 for a node without
  // children.
  int subtree_end(int i) const {
    int j = i + 1;
    while (j < static_cast<int>(nodes.size()) && is_ancestor(i, j)) ++j;
    return j;
  }
  // Records lie end to end from offset 4: after a first record of 112 bytes the next one is at
  // 116. Nodes from i on do not count, so offset(i) is the same before and after an insertion at
  // i.
  ElementOffset offset(int i) const {
    ElementOffset at = 4;
    for (int j = 0; j < i; ++j) at += nodes[static_cast<size_t>(j)].length;
    return at;
  }
  // Counts the node's own record too: a group of 112 with children of 80, 680 and 80 totals 952.
  uint32_t total(int i) const {
    uint32_t sum = 0;
    for (int j = i; j < subtree_end(i); ++j) sum += nodes[static_cast<size_t>(j)].length;
    return sum;
  }
  // Boundaries where a child of parent may go: the start of each direct child, and the end.
  std::vector<int> boundaries(int parent) const {
    std::vector<int> out;
    // The top level, parent -1, spans the whole list. For a node without children begin equals
    // end, which leaves one place, right behind the node, so the result is never empty and pick
    // can always draw from it.
    const int begin = parent < 0 ? 0 : parent + 1;
    const int end = parent < 0 ? static_cast<int>(nodes.size()) : subtree_end(parent);
    for (int j = begin; j < end; ++j) {
      if (nodes[static_cast<size_t>(j)].parent == parent) out.push_back(j);
    }
    out.push_back(end);
    return out;
  }
  ElementHandle handle_of(int parent) const {
    return parent < 0 ? 0 : nodes[static_cast<size_t>(parent)].handle;
  }

  void tag(ElementOffset at, uint32_t serial) {
    uint8_t* record = checked_record(view, at);
    ASSERT_NE(record, nullptr);
    store_u32(record + serial_at, serial);
  }

  // Inserts copies of a subtree (parents relative to its first node, -1 for the root) at
  // index under parent, with new serials and handles.
  void insert_copies(int index, int parent, const std::vector<Node>& copied) {
    const auto count = static_cast<int>(copied.size());
    // Parents at or behind the insertion point move up with their nodes, and this has to come
    // before the new nodes join the list, or their own parents would be shifted too. The parent
    // passed in needs no shift, since each boundary of a parent lies behind it.
    for (Node& n : nodes) {
      if (n.parent >= index) n.parent += count;
    }
    std::vector<Node> placed;
    for (const Node& c : copied) {
      // A relative parent becomes a list index by adding index: with index 7, a child of the
      // copied root gets parent 7.
      placed.push_back(Node{next_serial++, c.parent < 0 ? parent : index + c.parent, c.length, 0});
    }
    nodes.insert(nodes.begin() + index, placed.begin(), placed.end());
    ElementOffset at = offset(index);
    for (int i = index; i < index + count; ++i) {
      Node& n = nodes[static_cast<size_t>(i)];
      // The store's copy still carries the source's bytes, so it gets its own serial before check
      // compares it.
      tag(at, n.serial);
      n.handle = acquire_element_handle(view, at);
      ASSERT_NE(n.handle, 0u);
      at += n.length;
    }
  }

  // Relative form of a subtree: parents as offsets from the subtree's first node.
  std::vector<Node> relative_subtree(int i) const {
    std::vector<Node> out;
    for (int j = i; j < subtree_end(i); ++j) {
      Node n = nodes[static_cast<size_t>(j)];
      n.parent = j == i ? -1 : n.parent - i;
      out.push_back(n);
    }
    return out;
  }

  // Called after the store has deleted the range, while the list still holds its nodes, because
  // their handles are needed for the checks. The handle of node i itself is left out of them.
  void remove_model(int i) {
    const int end = subtree_end(i);
    const int count = end - i;
    for (int j = i; j < end; ++j) {
      const Node& n = nodes[static_cast<size_t>(j)];
      if (j != i) {
        // Handles into a deleted range read 0x80000000 until they are released.
        EXPECT_EQ(get_handle_offset(view, n.handle), no_element);
        EXPECT_EQ(release_element_handle(view, n.handle), 0);
      }
    }
    nodes.erase(nodes.begin() + i, nodes.begin() + end);
    for (Node& n : nodes) {
      // Only nodes that stay are left here, and none has a parent inside the erased range. With i
      // 2 and end 5, a parent of 6 becomes 3.
      if (n.parent >= end) n.parent -= count;
    }
  }

  void check(int step) {
    SCOPED_TRACE(step);
    ElementOffset end = 4;
    for (const Node& n : nodes) end += n.length;
    ASSERT_EQ(view->end, end);
    ElementOffset at = 4;
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
      const Node& n = nodes[static_cast<size_t>(i)];
      const uint8_t* record = checked_record(view, at);
      ASSERT_NE(record, nullptr) << "record " << i << " at " << at;
      ASSERT_EQ(load_u32(record + serial_at), n.serial) << i;
      ASSERT_EQ(load_u16(record + at_length), n.length) << i;
      ASSERT_EQ(load_u32(record + at_total), total(i)) << i;
      ASSERT_EQ(load_u32(record + at_parent), n.parent < 0 ? no_element : offset(n.parent)) << i;
      ASSERT_EQ(get_handle_offset(view, n.handle), at) << i;
      at += n.length;
    }
    // The buffers must cover the offsets in order without gap or overlap, each starting where the
    // one before ends.
    ElementOffset expected_start = 4;
    for (const auto& b : view->mem->buffers) {
      ASSERT_EQ(b->start, expected_start);
      ASSERT_LE(b->length, b->capacity);
      expected_start += b->length;
    }
  }

  std::vector<Node> nodes;
  uint32_t next_serial = 1;
};

TEST_P(StoreModel, RandomEditsMatchTheReferenceModel) {
  svgml* defs = make_view(0, "defs.gui");
  const ElementHandle templ = append(defs, 0, type_g);
  store_u32(get_handle_element(defs, templ, nullptr) + serial_at, 0);
  for (int k = 0; k < 3; ++k) append(defs, templ, k == 1 ? type_set : type_rect);
  const std::vector<Node> template_nodes = {
      {0, -1, 112, 0}, {0, 0, 80, 0}, {0, 0, 680, 0}, {0, 0, 80, 0}};

  // A fixed seed makes a failing step come up again on the next run.
  std::mt19937 random(20180905u + GetParam());
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  const uint32_t types[] = {type_g, type_rect, type_set};
  uint32_t buffers_seen = 0;
  for (int step = 0; step < 1500; ++step) {
    const int n = static_cast<int>(nodes.size());
    int op = pick(10);
    if (n == 0) op = 0;
    // Above 220 nodes the growing edits turn into deletions, which keeps the tree, and the handles
    // it holds, bounded.
    if (n > 220 && op < 5) op = 8;
    if (op <= 2) {  // create
      const int parent = n == 0 || pick(5) == 0 ? -1 : pick(n);
      const std::vector<int> places = boundaries(parent);
      const int index = places[static_cast<size_t>(pick(static_cast<int>(places.size())))];
      const uint32_t type = types[pick(3)];
      const ElementOffset at = offset(index);
      const ElementHandle h = create_element(view, at, handle_of(parent), type | element_complete);
      ASSERT_NE(h, 0u) << step;
      // The same shift as in insert_copies, for a single node: with index 3, a parent of 3 becomes
      // 4 and a parent of 2 stays.
      for (Node& node : nodes) {
        if (node.parent >= index) ++node.parent;
      }
      nodes.insert(nodes.begin() + index,
                   Node{next_serial++, parent, element_record_size(type), h});
      tag(at, nodes[static_cast<size_t>(index)].serial);
    } else if (op == 3) {  // insert a template from another view
      const int parent = pick(4) == 0 ? -1 : pick(n);
      const std::vector<int> places = boundaries(parent);
      const int index = places[static_cast<size_t>(pick(static_cast<int>(places.size())))];
      const ElementHandle h =
          insert_template(view, offset(index), handle_of(parent), nullptr, defs, templ);
      ASSERT_NE(h, 0u) << step;
      // insert_copies acquires a handle for each copied node, the root included, so the one
      // returned here is given back first.
      ASSERT_EQ(release_element_handle(view, h), 0);
      insert_copies(index, parent, template_nodes);
    } else if (op == 4) {  // copy a subtree within the view
      const int source = pick(n);
      const int parent = pick(4) == 0 ? -1 : pick(n);
      // A subtree is not copied into itself; such a draw is skipped.
      if (parent >= source && parent < subtree_end(source)) continue;
      const std::vector<int> places = boundaries(parent);
      const int index = places[static_cast<size_t>(pick(static_cast<int>(places.size())))];
      if (index > source && index < subtree_end(source)) continue;
      // Taken before the list changes, since the insertion may shift the source's indexes.
      const std::vector<Node> copied = relative_subtree(source);
      ASSERT_EQ(copy_subtree(view, offset(index), parent < 0 ? no_element : offset(parent), view,
                             offset(source), total(source)),
                0)
          << step;
      insert_copies(index, parent, copied);
    } else if (op <= 6) {  // resize
      const int i = pick(n);
      // Sizes run from 32 to 2024 in steps of 8. Only the node's own record changes length; check
      // then expects the new totals in its ancestors and the new offsets behind it.
      const uint32_t size = 32 + 8 * static_cast<uint32_t>(pick(250));
      ASSERT_EQ(resize_element(view, nodes[static_cast<size_t>(i)].handle, size), 0) << step;
      nodes[static_cast<size_t>(i)].length = size;
    } else if (op <= 8) {  // delete
      const int i = pick(n);
      ASSERT_EQ(delete_element(view, nodes[static_cast<size_t>(i)].handle), 0) << step;
      remove_model(i);
    } else {  // remove, and now and then compact
      const int i = pick(n);
      ASSERT_EQ(remove_element(view, nodes[static_cast<size_t>(i)].handle), 0) << step;
      remove_model(i);
      // The list is not touched for a compaction, so check demands that offsets, serials and
      // handles come through it unchanged.
      if (pick(3) == 0) {
        ASSERT_EQ(compact_store(view), 0);
      }
    }
    buffers_seen = std::max(buffers_seen, static_cast<uint32_t>(view->mem->buffers.size()));
    check(step);
    // A fatal assertion inside a helper only leaves that helper, so the loop has to stop here
    // itself.
    if (HasFatalFailure()) return;
  }
  if (GetParam() == 0) {
    EXPECT_GE(buffers_seen, 3u);  // trees crossed buffer boundaries
  }
}

INSTANTIATE_TEST_SUITE_P(Views, StoreModel, ::testing::Values(0u, create_contiguous),
                         [](const auto& info) {
                           return info.param == 0 ? std::string("Chunked")
                                                  : std::string("Contiguous");
                         });

}  // namespace
}  // namespace zv::plix::test
