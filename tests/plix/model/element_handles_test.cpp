/*
 * Exercises handles to elements stored as records in a view's buffers, and the edits that move
 * those records about. A handle names a table slot, which is resolved to the record's current
 * offset, so handles survive inserts, moves and resizes while plain offsets do not. Each element's
 * total covers its subtree, and parents are stored as offsets, so edits must correct totals,
 * parent links and the saved input state together. The append helper leaves a handle behind for
 * each element, which is why the tests that count slots first release them. Sizes recur
 * throughout: the first record is at offset 4, a group takes 112 bytes, a rect 80 and a set 680.
 */
#include "plix/model/element_handles.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/plix/model_fixture.h"
#include "plix/model/tree_queries.h"

namespace zv::plix::test {
namespace {

using ElementHandles = ModelTest;

TEST_F(ElementHandles, AReusedSlotGetsANewGeneration) {
  append(view, 0, type_g);
  ASSERT_EQ(release_all_element_handles(context), 0);
  const ElementHandle first = acquire_element_handle(view, 4);
  ASSERT_NE(first, 0u);
  ASSERT_EQ(release_element_handle(view, first), 0);
  const ElementHandle second = acquire_element_handle(view, 4);
  // The low 16 bits are the slot and stay the same; the bits above them change with each reuse.
  // That is how the old value is recognised as stale instead of resolving to the new owner's
  // element.
  EXPECT_EQ(second & 0xFFFF, first & 0xFFFF);
  EXPECT_NE(second, first);
  EXPECT_EQ(get_handle_offset(view, first), no_element);
  EXPECT_EQ(get_handle_offset(view, second), 4u);
  EXPECT_EQ(release_element_handle(view, first), 22);
  // Forged values resolve to nothing.
  EXPECT_EQ(get_handle_offset(view, 0x40000004u), no_element);
  EXPECT_EQ(get_handle_offset(view, 2), no_element);
  EXPECT_EQ(get_handle_offset(view, 0xFFFF), no_element);
}

// The table holds 32 handles at first. A full table is reported as 12, but the failure values
// differ: acquiring returns 0, while reserving a marker returns no_element, so callers must test
// for the right one.
TEST_F(ElementHandles, TheThirtyThirdHandleFailsWith12) {
  append(view, 0, type_g);
  ASSERT_EQ(release_all_element_handles(context), 0);
  for (int i = 0; i < 32; ++i) ASSERT_NE(acquire_element_handle(view, 4), 0u) << i;
  EXPECT_EQ(acquire_element_handle(view, 4), 0u);
  EXPECT_EQ(last_reported_code(), 12);
  EXPECT_EQ(reserve_marker_handle(context), no_element);
  EXPECT_EQ(acquire_element_handle(view, no_element), 0u);
}

// Growing must keep both the used slots, whose handles are still held, and the chain of free ones
// scattered between them.
TEST_F(ElementHandles, AGrownTableKeepsItsHandlesAndServesMore) {
  append(view, 0, type_g);
  ASSERT_EQ(release_all_element_handles(context), 0);
  std::vector<ElementHandle> kept;
  for (int i = 0; i < 20; ++i) kept.push_back(acquire_loop_handle(view, 4));
  // Some free entries lie between used ones when the table grows.
  for (int i = 0; i < 20; i += 2) ASSERT_EQ(release_element_handle(view, kept[i]), 0);
  ASSERT_EQ(set_handle_table_size(context, 100), 0);
  int taken = 0;
  while (acquire_loop_handle(view, 4) != 0) ++taken;
  // 20 handles were taken and 10 of them released, so 10 slots are in use and 90 of the 100 must
  // still be available. A lost free slot would make the count smaller.
  EXPECT_EQ(taken, 100 - 10);
  EXPECT_EQ(last_reported_code(), 12);
  for (int i = 1; i < 20; i += 2) EXPECT_EQ(get_handle_offset(view, kept[i]), 4u) << i;
  // Shrinking leaves the table as it is; nonsense sizes are refused.
  EXPECT_EQ(set_handle_table_size(context, 8), 0);
  EXPECT_EQ(get_handle_offset(view, kept[1]), 4u);
  EXPECT_EQ(set_handle_table_size(context, 0), 22);
  EXPECT_EQ(set_handle_table_size(context, 0x10000), 22);
}

// A marker notes a point in the list of element handles, so that everything acquired after it can
// be released in one go. Markers must be released in reverse order, and loop handles stand apart
// from this list.
TEST_F(ElementHandles, ReleaseToMarkerReleasesExactlyTheLaterHandles) {
  append(view, 0, type_g);
  ASSERT_EQ(release_all_element_handles(context), 0);
  const ElementHandle early = acquire_element_handle(view, 4);
  const ElementHandle loop = acquire_loop_handle(view, 4);
  const ElementHandle marker = reserve_marker_handle(context);
  ASSERT_NE(marker, no_element);
  const ElementHandle late1 = acquire_element_handle(view, 4);
  // The duplicate refers to the same element as early but is a handle of its own, so it goes with
  // the later ones while early stays valid.
  const ElementHandle late2 = duplicate_handle(view, early);
  EXPECT_EQ(release_all_element_handles(context), 22);  // a marker stands in the list
  ASSERT_EQ(release_to_marker(context, marker), 0);
  EXPECT_EQ(get_handle_offset(view, late1), no_element);
  EXPECT_EQ(get_handle_offset(view, late2), no_element);
  EXPECT_EQ(get_handle_offset(view, early), 4u);
  EXPECT_EQ(get_handle_offset(view, loop), 4u);
  EXPECT_EQ(release_to_marker(context, marker), 0);  // invalid now: the whole list goes
  EXPECT_EQ(get_handle_offset(view, early), no_element);
  EXPECT_EQ(get_handle_offset(view, loop), 4u);  // loop handles are not element handles
  // A second marker among the later handles stops the release.
  const ElementHandle outer = reserve_marker_handle(context);
  const ElementHandle kept = acquire_element_handle(view, 4);
  const ElementHandle inner = reserve_marker_handle(context);
  EXPECT_EQ(release_to_marker(context, outer), 22);
  EXPECT_EQ(get_handle_offset(view, kept), 4u);
  EXPECT_EQ(release_to_marker(context, inner), 0);
  EXPECT_EQ(release_to_marker(context, outer), 0);
  EXPECT_EQ(get_handle_offset(view, kept), no_element);
}

TEST_F(ElementHandles, NextHandleWalksSiblingsAndRecords) {
  const ElementHandle g = append(view, 0, type_g);
  std::vector<ElementOffset> children;
  for (int i = 0; i < 3; ++i) {
    // The middle child is a group with a rect of its own, so a walk that goes down into subtrees
    // gives a different result from one along the siblings.
    const ElementHandle c = append(view, g, i == 1 ? type_g : type_rect);
    children.push_back(get_handle_offset(view, c));
    if (i == 1) append(view, c, type_rect);
  }
  std::vector<ElementOffset> seen;
  ElementHandle h = get_first_child_handle(view, g);
  while (h != 0) {
    seen.push_back(get_handle_offset(view, h));
    // The step gives up the handle passed in and returns a new one, so anything needed from h has
    // to be read before this call.
    const ElementHandle next = next_handle(view, 0, g, h);
    if (next != 0) {
      EXPECT_NE(next, h);
      EXPECT_EQ(get_handle_offset(view, h), no_element);  // the old value is stale
    }
    h = next;
  }
  EXPECT_EQ(seen, children);
  int records = 0;
  for (h = get_first_child_handle(view, 0); h != 0; h = next_handle(view, 1, 0, h)) ++records;
  // With 1 as the second argument the walk visits every record in order: the group, its three
  // children and the nested rect make 5.
  EXPECT_EQ(records, 5);
  EXPECT_TRUE(handle_is_top_level(view, g));
  EXPECT_EQ(get_handle_type(view, g), type_g);
  uint32_t value_type = 0;
  EXPECT_EQ(get_attribute_offset(view, g, lookup_attribute_code("value", 5), &value_type), 104u);
  EXPECT_EQ(value_type, 0x300u);
  EXPECT_EQ(get_attribute_offset(view, 0x7777, 86, &value_type), no_element);
  const ElementHandle parent = get_handle_parent(view, acquire_element_handle(view, children[0]));
  EXPECT_EQ(get_handle_offset(view, parent), 4u);
}

TEST_F(ElementHandles, SymbolTemplatesBecomeUseElementsWithTheirNewId) {
  // The string added first shifts the positions of later names, so a name offset in this view
  // differs from that in the target. Copying the raw offsets without carrying the names over would
  // then give wrong strings.
  svgml* defs = make_view(0, "defs.gui");
  (void)add_name_string(defs, "padding-to-shift-offsets");
  const ElementHandle symbol = append(defs, 0, type_symbol, "card");
  // data-binding (a container's name at 98) is a name too: it must come along as well.
  store_u16(get_handle_element(defs, symbol, nullptr) + 98,
            static_cast<uint16_t>(add_name_string(defs, "model.item")));
  append(defs, symbol, type_rect, "frame");
  const ElementHandle root = append(view, 0, type_g);
  const ElementHandle first = append(view, root, type_rect);
  const ElementOffset first_at = get_handle_offset(view, first);
  // Points the saved input state at the element that the insertion is about to push back, to see
  // that it follows.
  view->mem->input_state[0] = first_at;

  const ElementHandle copy = insert_template_before(view, first, root, "card1", defs, symbol);
  ASSERT_NE(copy, 0u);
  const ElementOffset copy_at = get_handle_offset(view, copy);
  EXPECT_EQ(copy_at, first_at);
  EXPECT_EQ(get_handle_type(view, copy), type_word_use);
  EXPECT_STREQ(handle_id_string(view, copy), "card1");
  const uint32_t size = field32(view, copy_at, at_total);
  // 112 bytes for the symbol's record and 80 for the rect inside it; everything behind the
  // insertion point moves by these 192 bytes.
  EXPECT_EQ(size, 112u + 80u);
  EXPECT_EQ(field32(view, copy_at, at_parent), get_handle_offset(view, root));
  // The parent link must refer to the copy's place in this view, not to the symbol's offset in the
  // definitions.
  EXPECT_EQ(field32(view, copy_at + 112, at_parent), copy_at);
  EXPECT_STREQ(element_id_string(view, copy_at + 112), "frame");  // the name came along
  EXPECT_STREQ(get_name_string(view, load_u16(get_handle_element(view, copy, nullptr) + 98)),
               "model.item");
  EXPECT_EQ(view->mem->input_state[0], first_at + size);
  EXPECT_EQ(get_handle_offset(view, first), first_at + size);

  // Inside a child's subtree is no place for a template; a plain rect is no template.
  EXPECT_EQ(insert_template(view, copy_at + 112, root, nullptr, defs, symbol), 0u);
  const ElementHandle not_a_template = append(view, 0, type_defs);
  // The offset is the first byte behind the root's subtree, a valid place for a last child, so the
  // refusal comes from the element's type and not from the position.
  EXPECT_EQ(insert_template(view, get_handle_offset(view, root) + field32(view, 4, at_total), root,
                            nullptr, view, not_a_template),
            0u);
  // This variant places the copy behind the reference element: first is a rect of 80 bytes, and
  // the new element starts right after it.
  const ElementHandle after = insert_element(view, first, root, nullptr, defs, symbol);
  EXPECT_EQ(get_handle_offset(view, after), get_handle_offset(view, first) + 80);
}

TEST_F(ElementHandles, RemovingAnElementFixesTheInputState) {
  const ElementHandle root = append(view, 0, type_g);
  const ElementHandle a = append(view, root, type_g);
  const ElementHandle a1 = append(view, a, type_rect);
  const ElementHandle b = append(view, root, type_rect);
  const ElementOffset b_at = get_handle_offset(view, b);
  // One saved offset lies inside the subtree to be removed and one behind it, which covers both
  // corrections.
  view->mem->input_state[0] = get_handle_offset(view, a1);
  view->mem->input_state[1] = b_at;
  ASSERT_EQ(remove_element(view, a), 0);
  EXPECT_EQ(view->mem->input_state[0], no_element);
  // The removed group and its child take 112 + 80 = 192 bytes, so what follows moves down by that
  // much. An offset inside the removed part has no element left and becomes no_element.
  EXPECT_EQ(view->mem->input_state[1], b_at - 192);
  EXPECT_EQ(remove_element(view, a), 22);
  // Without this flag the structure is locked: removing returns 22, and creating returns 0 instead
  // of a handle.
  view->state &= ~view_mutable;
  EXPECT_EQ(remove_element(view, b), 22);
  EXPECT_EQ(create_element(view, view->end, 0, type_rect), 0u);
}

// A record must lie whole inside one buffer. Growing the last record of a nearly full buffer
// therefore has to keep it in one piece while its offset stays the same.
TEST_F(ElementHandles, ResizingKeepsRecordsWholeAtBufferEnds) {
  const ElementHandle root = append(view, 0, type_g);
  // Fill the first buffer up to its last record.
  std::vector<ElementHandle> sets;
  for (int i = 0; i < 29; ++i) {
    const ElementHandle s = append(view, root, type_set);
    if (i >= 27) {
      sets.push_back(s);
    } else {
      ASSERT_EQ(release_element_handle(view, s), 0);
    }
  }
  // 4 + 112 + 29 * 680 = 19836 bytes still fit into a single buffer, which the growth by 400 below
  // depends on.
  ASSERT_EQ(view->mem->buffers.size(), 1u);
  const ElementHandle last = sets.back();
  const ElementOffset at = get_handle_offset(view, last);
  ASSERT_EQ(resize_element(view, last, 680 + 400), 0);
  ASSERT_NE(checked_record(view, at), nullptr);  // whole inside one buffer
  const uint8_t* record = get_handle_element(view, last, nullptr);
  // The record keeps its own length in 16 bits and its subtree total in 32 bits. A set without
  // children has the same value in both, and a resize must update the two together.
  EXPECT_EQ(load_u16(record + at_length), 1080u);
  EXPECT_EQ(field32(view, at, at_total), 1080u);
  // The difference of 400 also goes into the parent's total and the end of the view; if either
  // were missed, walks over the records would stop at the wrong place.
  EXPECT_EQ(field32(view, 4, at_total), 112u + 29 * 680 + 400);
  EXPECT_EQ(view->end, 4u + 112 + 29 * 680 + 400);
  ASSERT_EQ(resize_element(view, last, 64), 0);
  EXPECT_EQ(field32(view, at, at_total), 64u);
  EXPECT_EQ(field32(view, 4, at_total), 112u + 28 * 680 + 64);
  // Neither an odd size nor 20008, although a multiple of 8, is accepted.
  EXPECT_EQ(resize_element(view, last, 65), 22);
  EXPECT_EQ(resize_element(view, last, 20008), 22);
}

}  // namespace
}  // namespace zv::plix::test

namespace zv::plix::test {
namespace {

// The move writes a copy at the new place and removes the original, so the caller goes on with the
// returned handle. Before, a is at root + 112 and b behind its 192 bytes; afterwards b is at root
// + 112 and a follows 80 bytes later.
TEST_F(ElementHandles, MovingAnElementKeepsItsSubtreeAndHandles) {
  const ElementHandle root = append(view, 0, type_g);
  const ElementHandle a = append(view, root, type_g, "a");
  const ElementHandle a1 = append(view, a, type_rect, "a1");
  const ElementHandle b = append(view, root, type_rect, "b");
  const ElementHandle moved = move_element_after(view, b, root, a);
  ASSERT_NE(moved, 0u);
  const ElementOffset root_at = get_handle_offset(view, root);
  EXPECT_EQ(get_handle_offset(view, b), root_at + 112);
  EXPECT_EQ(get_handle_offset(view, moved), root_at + 112 + 80);
  EXPECT_STREQ(handle_id_string(view, moved), "a");
  EXPECT_STREQ(element_id_string(view, root_at + 112 + 80 + 112), "a1");
  EXPECT_EQ(field32(view, root_at + 112 + 80 + 112, at_parent), root_at + 112 + 80);
  // The total is the same as before the move: 112 for the root, 80 for b and 192 for a with its
  // child.
  EXPECT_EQ(field32(view, root_at, at_total), 112u + 80 + 112 + 80);
  EXPECT_EQ(get_handle_offset(view, a1), no_element);  // it was inside the removed original
  // Into its own subtree: refused, and the element's handle is released.
  const ElementHandle inner = get_first_child_handle(view, moved);
  // The handle passed in is used up even when the move fails, so callers must not use it again
  // after a result of 0.
  EXPECT_EQ(move_element_before(view, inner, moved, moved), 0u);
  EXPECT_EQ(get_handle_offset(view, moved), no_element);
}

// The copied subtree becomes the single top element of an empty view. Its offsets are worked out
// anew: in the source it starts at 84, behind the first rect, and in the copy at 4, so the inner
// rect's parent must read 4.
TEST_F(ElementHandles, CopyTopElementSharesRomNamesAndCarriesRamNames) {
  svgml* source = make_view(0, "source.gui");
  append(source, 0, type_rect, "first");
  const ElementHandle top = append(source, 0, type_g, "second");
  append(source, top, type_rect, "inner");
  svgml* copy = make_view(0, "source.gui#second");
  ASSERT_EQ(copy_top_element(copy, source, get_handle_offset(source, top)), 0);
  EXPECT_EQ(copy->end, 4u + 112 + 80);
  EXPECT_EQ(field32(copy, 4, at_parent), no_element);
  EXPECT_EQ(field32(copy, 4 + 112, at_parent), 4u);
  EXPECT_STREQ(element_id_string(copy, 4), "second");
  EXPECT_STREQ(element_id_string(copy, 4 + 112), "inner");
  EXPECT_EQ(copy_top_element(copy, source, get_handle_offset(source, top)), 22);  // not empty
  svgml* other = make_view(0, "other.gui");
  // The offset is that of the inner rect, which has a parent; only a top-level element can be
  // copied this way.
  EXPECT_EQ(copy_top_element(other, source, get_handle_offset(source, top) + 112), 22);
}

}  // namespace
}  // namespace zv::plix::test
