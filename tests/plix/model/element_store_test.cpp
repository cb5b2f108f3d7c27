/*
 * Exercises the element store through a view: records lie in a chain of buffers and are addressed
 * by offsets that start at 4, while handles keep naming an element when it moves. The tests build
 * small trees with append, then insert, delete, compact or reset, and compare offsets, parent
 * links and subtree totals with sums worked out by hand. Names live in a separate byte table where
 * a repeated string reuses its entry. Since edits move records, offsets are read again through
 * handles after a change.
 */
#include "plix/model/element_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/plix/model_fixture.h"
#include "plix/model/store_image.h"

namespace zv::plix::test {
namespace {

using ElementStore = ModelTest;

TEST_F(ElementStore, FirstElementIsAtFourAndOffsetZeroIsNone) {
  EXPECT_EQ(view->first, 4u);
  EXPECT_EQ(get_element_pointer(view, 0), nullptr);  // no buffer yet
  const ElementHandle g = append(view, 0, type_g);
  EXPECT_EQ(offset_of(view, g), 4u);
  // A record exists by now, so the null comes from offset 0 itself and not from missing buffers.
  EXPECT_EQ(checked_record(view, 0), nullptr);
  EXPECT_EQ(get_element_offset(view, get_element_pointer(view, 4)), 4u);
  const uint8_t outside = 0;
  EXPECT_EQ(get_element_offset(view, &outside), no_element);
}

TEST_F(ElementStore, NamesAreAddedOnceFromOffsetSeven) {
  EXPECT_EQ(add_name_string(view, ""), 0u);
  const uint32_t title = add_name_string(view, "title");
  EXPECT_EQ(title, 7u);
  PlixNameCounts before{};
  ASSERT_EQ(count_names(view, &before), 0);
  EXPECT_EQ(add_name_string(view, "title"), title);
  PlixNameCounts after{};
  ASSERT_EQ(count_names(view, &after), 0);
  EXPECT_EQ(after.ram_used, before.ram_used);
  // An entry is a length byte, the text and a zero, so "title" takes 1 + 5 + 1 = 7 bytes, 7 to 13,
  // and the next entry starts at 14. "tit" gets an entry of its own although "title" begins with
  // it.
  EXPECT_EQ(add_name_string(view, "tit"), 14u);
  EXPECT_STREQ(get_name_string(view, title), "title");
  EXPECT_STREQ(get_name_string(view, title + 1), "");  // not a name entry
  EXPECT_STREQ(get_name_string(view, 60000), "");
  EXPECT_EQ(find_name_string(view, "tit"), 14u);
  // A miss yields 2, not 0. Matches must be whole, so "titl" is not found inside "title".
  EXPECT_EQ(find_name_string(view, "titl"), 2u);
  EXPECT_EQ(find_name_string(nullptr, "tit"), 2u);
}

TEST_F(ElementStore, LongNamesAndAFullNameSpaceAreRefused) {
  // 255 characters is the longest name. A refusal returns 0, which is also the offset of the empty
  // name, so the reported code is what tells the two apart.
  EXPECT_EQ(add_name_string(view, std::string(256, 'a').c_str()), 0u);
  EXPECT_EQ(last_reported_code(), 22);
  EXPECT_NE(add_name_string(view, std::string(255, 'a').c_str()), 0u);
  // Fill the names to 65,279 bytes exactly: 7 seed bytes, 257-byte entries, then the rest.
  PlixNameCounts counts{};
  int serial = 0;
  // The serial keeps the names distinct; a repeated name would reuse its entry and the table would
  // stop filling. The length must be at least the number of digits, or the subtraction wraps.
  auto name_of = [](int n, size_t length) {
    std::string s = std::to_string(n);
    return s + std::string(length - s.size(), 'x');
  };
  for (;;) {
    ASSERT_EQ(count_names(view, &counts), 0);
    const uint32_t room = max_name_offset - counts.ram_used;
    // After the 255-character name the room is 65,279 - 7 - 257 = 65,015. Another 252 long entries
    // take 64,764 and leave 251, so the last name has 249 characters plus its length byte and
    // zero.
    if (room < 257) {
      ASSERT_GE(room, 3u);
      EXPECT_NE(add_name_string(view, name_of(++serial, room - 2).c_str()), 0u);
      break;
    }
    ASSERT_NE(add_name_string(view, name_of(++serial, 255).c_str()), 0u);
  }
  ASSERT_EQ(count_names(view, &counts), 0);
  EXPECT_EQ(counts.ram_used, max_name_offset);
  EXPECT_EQ(add_name_string(view, "z"), 0u);
  EXPECT_EQ(last_reported_code(), 12);
  EXPECT_EQ(trim_name_buffer(view), 0);
  ASSERT_EQ(count_names(view, &counts), 0);
  EXPECT_EQ(counts.ram_capacity, counts.ram_used);
}

TEST_F(ElementStore, InsertingShiftsLaterParentsAndGrowsCompleteAncestors) {
  const ElementHandle root = append(view, 0, type_g);
  const ElementHandle a = append(view, root, type_g);
  const ElementHandle a1 = append(view, a, type_rect);
  const ElementHandle b = append(view, root, type_g);
  const ElementHandle b1 = append(view, b, type_rect);
  const ElementOffset b_before = offset_of(view, b);
  const uint32_t root_total = field32(view, offset_of(view, root), at_total);
  const uint32_t a_total = field32(view, offset_of(view, a), at_total);

  // 24 bytes at the end of a's children: inside a, before b.
  const ElementOffset at = offset_of(view, a1) + 80;
  // With 112-byte g and 80-byte rect records the offsets are root 4, a 116, a1 228, b 308, b1 420
  // and end 500. The insertion point 308 is both a's end and b's start; passing a as the parent is
  // what puts the 24 bytes inside a.
  ASSERT_EQ(insert_space(view, at, offset_of(view, a), 24, nullptr, 0), 0);
  EXPECT_EQ(offset_of(view, b), b_before + 24);
  // Parent links are offsets, so b1's link has to become 332 together with b's own position.
  EXPECT_EQ(field32(view, offset_of(view, b1), at_parent), b_before + 24);
  EXPECT_EQ(field32(view, offset_of(view, a), at_total), a_total + 24);
  EXPECT_EQ(field32(view, offset_of(view, root), at_total), root_total + 24);
  EXPECT_EQ(view->end, 4 + root_total + 24);
  // The counter includes the records themselves: 336 + 160 + 24 = 520, which is also the end, 524,
  // minus the first offset, 4.
  EXPECT_EQ(view->mem->bytes_inserted, 3u * 112 + 2 * 80 + 24);
}

TEST_F(ElementStore, IncompleteAncestorsGetTheirSizeLater) {
  const ElementOffset root_at = view->end;
  const ElementHandle root = create_element(view, root_at, 0, type_g);  // end tag not read
  ASSERT_NE(root, 0u);
  const ElementHandle child = append(view, root, type_rect);
  ASSERT_NE(child, 0u);
  // Without element_complete the root's total still covers just its own record; a complete root
  // would read 112 + 80 = 192 here.
  EXPECT_EQ(field32(view, root_at, at_total), 112u);
  EXPECT_EQ(field32(view, offset_of(view, child), at_parent), root_at);
}

TEST_F(ElementStore, DeletingEmptiesHandlesInsideAndShiftsLaterOnes) {
  const ElementHandle root = append(view, 0, type_g);
  const ElementHandle a = append(view, root, type_g);
  const ElementHandle a1 = append(view, a, type_rect);
  const ElementHandle b = append(view, root, type_rect);
  const ElementOffset a_at = offset_of(view, a);
  const ElementOffset b_at = offset_of(view, b);
  const uint32_t size = field32(view, a_at, at_total);
  // The range covers a and its child, 112 + 80 = 192 bytes. b moves from 308 to 116 and root's
  // total falls from 384 to 192.
  ASSERT_EQ(delete_space(view, a_at, offset_of(view, root), size), 0);
  EXPECT_EQ(offset_of(view, a), no_element);
  EXPECT_EQ(offset_of(view, a1), no_element);
  // A handle into the deleted range must lead nowhere, not to the bytes that moved into its place.
  EXPECT_EQ(get_handle_element(view, a1, nullptr), nullptr);
  EXPECT_EQ(offset_of(view, b), b_at - size);
  EXPECT_EQ(field32(view, offset_of(view, root), at_total), 112u + 80u);
  // Only whole records: a range that ends inside a record is refused.
  EXPECT_EQ(delete_space(view, offset_of(view, b), offset_of(view, root), 40), 22);
}

TEST_F(ElementStore, WatchedPointersFollowMovesAndASixthIsRefused) {
  const ElementHandle root = append(view, 0, type_g);
  const ElementHandle child = append(view, root, type_rect);
  uint8_t* pointers[6] = {};
  for (int i = 0; i < 5; ++i) {
    // Each pointer aims at a different byte, so a pointer reset to the record's start would be
    // noticed. The store is given the variable's address and rewrites it, so the array must
    // outlive the watches.
    pointers[i] = get_handle_element(view, child, nullptr) + i;
    ASSERT_EQ(watch_pointer(view, &pointers[i]), 0);
  }
  EXPECT_EQ(watch_pointer(view, &pointers[5]), 22);
  ASSERT_EQ(insert_space(view, offset_of(view, child), offset_of(view, root), 16, nullptr, 0), 0);
  const uint8_t* now = get_handle_element(view, child, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pointers[i], now + i);
  // unwatch_pointer takes no pointer, so calls have to balance: five succeed and a sixth has
  // nothing left to drop.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(unwatch_pointer(view), 0);
  EXPECT_EQ(unwatch_pointer(view), 22);
}

TEST_F(ElementStore, CompactionPacksBuffersWithoutChangingOffsets) {
  const ElementHandle root = append(view, 0, type_g);
  const ElementOffset root_at = offset_of(view, root);
  // Writes the word after the 24-byte header. The address is looked up on each call because
  // insertions may move records.
  auto tag = [&](ElementOffset at, uint32_t serial) {
    store_u32(checked_record(view, at) + 24, serial);
  };
  for (uint32_t i = 0; i < 60; ++i) {
    const ElementHandle h = append(view, root, type_set);
    tag(offset_of(view, h), i);
    ASSERT_EQ(release_element_handle(view, h), 0);
  }
  // Insertions in the middle leave partly filled buffers behind.
  const ElementOffset middle = root_at + 112 + 30 * 680;
  for (uint32_t i = 0; i < 20; ++i) {
    // Each insertion uses the same offset and pushes the earlier ones up, so the final order is 0
    // to 29, 119 down to 100, then 30 to 59.
    const ElementHandle h = create_element(view, middle, root, type_set | element_complete);
    ASSERT_NE(h, 0u);
    tag(middle, 100 + i);
    ASSERT_EQ(release_element_handle(view, h), 0);
  }
  std::vector<uint32_t> serials;
  for (ElementOffset at = root_at + 112; at < view->end; at += 680) {
    serials.push_back(load_u32(checked_record(view, at) + 24));
  }
  ASSERT_EQ(serials.size(), 80u);
  uint32_t spare = 0;
  for (const auto& b : view->mem->buffers) spare += b->capacity - b->length;
  ASSERT_GT(spare, 3u * 680);  // partly filled buffers
  ASSERT_EQ(compact_store(view), 0);
  ASSERT_EQ(view->mem->buffers.size(), 3u);  // 112 + 80 x 680 bytes, 29 records a buffer
  // The first buffer holds 112 + 19,720 = 19,832 bytes; a 30th record would make it 20,512. Two
  // buffers take 58 records, which leaves 22 for the third.
  EXPECT_EQ(view->mem->buffers[0]->length, 112u + 29 * 680);
  EXPECT_EQ(view->mem->buffers[1]->length, 29u * 680);
  size_t i = 0;
  for (ElementOffset at = root_at + 112; at < view->end; at += 680, ++i) {
    const uint8_t* record = checked_record(view, at);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(load_u32(record + 24), serials[i]);
    EXPECT_EQ(load_u32(record + at_parent), root_at);
  }
  EXPECT_EQ(view->state & view_edited, 0u);
}

TEST_F(ElementStore, FreeAndResetEmptyTheView) {
  const ElementHandle root = append(view, 0, type_g, "root");
  // This offset is kept outside the records, so a reset has to clear it separately or it would
  // name a record that is gone.
  view->mem->input_state[0] = offset_of(view, root);
  ASSERT_EQ(reset_store(view), 0);
  EXPECT_EQ(view->end, view->first);
  EXPECT_EQ(offset_of(view, root), no_element);
  EXPECT_EQ(view->mem->input_state[0], no_element);
  EXPECT_TRUE(view->mem->buffers.empty());
  // 2 is the not-found result: the names go together with the elements.
  EXPECT_EQ(find_name_string(view, "root"), 2u);
}

}  // namespace
}  // namespace zv::plix::test
