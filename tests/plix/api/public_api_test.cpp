// The public calls on a running loop: lookups, the widget event protocol, direct content,
// container and group geometry, timers and the structural edits of a view's preload.

#include "plix/api/public_api.h"

#include <gtest/gtest.h>

#include <string>

#include "support/plix/input_fixture.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/view.h"

namespace zv::plix::test {
namespace {

// The elements cover the kinds the calls tell apart: a typed group around a text, a lone text, an
// image whose href has 24 characters, a nested svg as container, an untyped group, and a type for
// which the test registers its own handler.
constexpr const char* markup =
    "<svg id='root' width='64' height='48'>"
    "<g id='grp' type='default-widget'><text id='text' type='static-text'>hello</text></g>"
    "<text id='plain' type='static-text'>abc</text>"
    "<image id='pic' type='static-image' href='pictures/a-long-name.png' width='9' height='9'/>"
    "<svg id='box' x='4' y='5' width='20' height='10'/>"
    "<g id='layout'/>"
    "<rect id='probe' type='probe' width='9' height='9'/>"
    "</svg>";

class PublicApi : public InputTest {
 protected:
  // Searches the top view afresh at each call, so start_view must have succeeded first; a missing
  // name gives 0.
  ElementOffset id(const char* name) { return find_widget(top(), 0, 0, name); }
  // Static because the handler is registered as a plain function pointer and has no fixture object
  // to write to.
  static inline intptr_t s_probe_length = 0;
  static int probe(svgml*, ElementOffset, ElementOffset, uint32_t, uint32_t, int32_t,
                   intptr_t length, intptr_t, void*) {
    s_probe_length = length;
    return 0;
  }
};

TEST_F(PublicApi, LookupsAndTheirFilters) {
  ASSERT_EQ(start_view(markup), 0);
  EXPECT_EQ(find_widget(top(), 0, 0, "missing"), 0u);
  EXPECT_NE(find_text_widget(top(), 0, 0, "text"), 0u);
  // The element exists but is a group, so the text filter answers 0 just as for a missing name.
  EXPECT_EQ(find_text_widget(top(), 0, 0, "grp"), 0u);
  EXPECT_EQ(find_group_widget(top(), 0, 0, "grp"), id("grp"));
  EXPECT_EQ(find_image_widget(top(), 0, 0, "grp"), 0u);
  EXPECT_EQ(get_widget_parent(top(), id("text")), id("grp"));
  EXPECT_EQ(get_widget_parent(top(), 0), 0u);
  EXPECT_STREQ(get_widget_id(top(), id("pic")), "pic");
  EXPECT_STREQ(get_view_id(top()), "root");
  // The first named child with a handler after grp, children only.
  EXPECT_EQ(find_next_view_widget(top(), id("grp"), 0, 0x1 | 0x2 | 0x4), id("plain"));
  // With no flags the search goes down into grp, so its child comes before its sibling plain.
  EXPECT_EQ(find_next_widget(top(), id("grp"), 0, 0, 0), id("text"));
  EXPECT_EQ(get_text_capacity(top(), id("grp")), -1);
  EXPECT_GT(get_text_capacity(top(), id("plain")), 3);
}

TEST_F(PublicApi, WidgetEventsAndDirectContent) {
  ASSERT_EQ(start_view(markup), 0);
  ASSERT_EQ(register_widget_handler(top(), "probe", probe), 0);
  EXPECT_EQ(register_widget_handler(top(), "", probe), kplix_invalid);
  // The value 0x80000000 is accepted in place of a number and the whole string is passed on: the
  // handler sees length 4 for "four".
  EXPECT_EQ(set_widget_text(top(), id("probe"), static_cast<int32_t>(0x80000000u), "four"), 0);
  EXPECT_EQ(s_probe_length, 4);
  ASSERT_EQ(set_widget_text(top(), id("grp"), static_cast<int32_t>(0x80000000u), "hi"), 0);
  char buffer[16];
  int32_t length = -1;
  EXPECT_EQ(get_widget_text(top(), id("grp"), sizeof buffer, &length, buffer), 0);
  EXPECT_STREQ(buffer, "hi");
  EXPECT_EQ(length, 2);
  EXPECT_EQ(get_widget_text(top(), id("grp"), 0, &length, buffer), kplix_invalid);
  EXPECT_EQ(get_widget_text(top(), id("grp"), 4, nullptr, buffer), kplix_invalid);
  char small[16];
  // The 24 characters and their terminator need 25 bytes, so 16 are refused and 96 are enough.
  EXPECT_EQ(get_widget_image(top(), id("pic"), sizeof small, small), kplix_does_not_fit);
  char big[96];
  EXPECT_EQ(get_widget_image(top(), id("pic"), sizeof big, big), 0);
  EXPECT_STREQ(big, "pictures/a-long-name.png");
  EXPECT_EQ(set_text_content(top(), id("plain"), static_cast<int32_t>(0x80000000u), "xyz"), 0);
  EXPECT_EQ(get_widget_text(top(), id("plain"), sizeof buffer, &length, buffer), 0);
  EXPECT_STREQ(buffer, "xyz");
  // Direct content needs a text element; grp is refused here although set_widget_text accepted it
  // above.
  EXPECT_EQ(set_text_content(top(), id("grp"), 1, "x"), kplix_invalid);
  EXPECT_EQ(set_text_content(top(), id("plain"), -2, "x"), kplix_invalid);
}

TEST_F(PublicApi, ContainerAndGroupGeometry) {
  ASSERT_EQ(start_view(markup), 0);
  int32_t a = 0, b = 0;
  EXPECT_EQ(get_container_size(top(), id("text"), &a, &b), kplix_invalid);
  ASSERT_EQ(get_container_position(top(), id("box"), &a, &b), 0);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 5);
  ASSERT_EQ(set_container_size(top(), id("box"), 30, -2), 0);
  ASSERT_EQ(get_container_size(top(), id("box"), &a, &b), 0);
  EXPECT_EQ(a, 30);
  // A negative size is stored and read back as given, not clamped to zero.
  EXPECT_EQ(b, -2);
  const uint8_t* g = checked_record(top(), id("layout"));
  uint32_t before[10];
  // The ten layout values are 32-bit fields from byte 60 of the record, so value 3 lies at byte
  // 72.
  for (uint32_t i = 0; i < 10; ++i) before[i] = load_u32(g + 60 + 4 * i);
  int32_t values[10];
  // A value of 0x80000000 leaves its field as it was, so this call may change field 3 alone.
  for (int32_t& v : values) v = static_cast<int32_t>(0x80000000u);
  values[3] = 90;
  ASSERT_EQ(set_group_layout(top(), id("layout"), values), 0);
  for (uint32_t i = 0; i < 10; ++i) {
    // Fields are 16.16 fixed point: 90 is stored as 90 * 65536 = 5898240.
    EXPECT_EQ(load_u32(g + 60 + 4 * i), i == 3 ? 90u * 65536u : before[i]) << i;
  }
  EXPECT_EQ(set_group_layout(top(), id("box"), values), kplix_invalid);
}

TEST_F(PublicApi, StructuralEditsOnlyDuringPreload) {
  // While the view handles its preload, the application removes one element and inserts a
  // copy of another before grp; the view's edit permission is given back afterwards.
  m_on_event = [&](svgml* view, ElementOffset, int32_t code, void*) {
    // Event 33 is the preload; the edits must run for that one only, as the handler is called for
    // other events too.
    if (code != 33) return -1;
    EXPECT_EQ(remove_widget(view, "plain"), 0);
    EXPECT_EQ(insert_widget(view, "root", "grp", "copy", view, "pic", 0, 0), 0);
    return -1;
  };
  // The preload happens inside this call, so the handler has to be set before it.
  ASSERT_EQ(start_view(markup), 0);
  m_on_event = nullptr;
  EXPECT_EQ(find_widget(top(), 0, 0, "plain"), 0u);
  const ElementOffset copy = find_widget(top(), 0, 0, "copy");
  ASSERT_NE(copy, 0u);
  // Offsets follow document order, so a copy inserted before grp has the smaller offset.
  EXPECT_LT(copy, find_widget(top(), 0, 0, "grp"));
  EXPECT_EQ(top()->state & view_mutable, 0u);
  // Outside the preload: refused, nothing searched or removed.
  EXPECT_EQ(remove_widget(top(), "copy"), kplix_invalid);
  // An unchanged offset shows that the refused call neither removed the element nor moved it.
  EXPECT_EQ(find_widget(top(), 0, 0, "copy"), copy);
}

}  // namespace
}  // namespace zv::plix::test
