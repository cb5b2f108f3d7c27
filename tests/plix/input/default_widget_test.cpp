// The default widget behaviour in a running loop: states run animations and notify the
// parent, descendants' notifications bubble or are dropped, texts and images are read and
// written, and "null-type" ignores everything.

#include "plix/input/default_widget.h"

#include <gtest/gtest.h>

#include <string>

#include "support/plix/input_fixture.h"
#include "support/plix/translation_table.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/timed_record.h"
#include "plix/svgml/text_values.h"

namespace zv::plix::test {
namespace {

using Lines = std::vector<std::string>;

// One view serves most tests here. The id "text" occurs twice, on a text under "label" and on a
// rect under "wrong", so a text event sent to "wrong" finds a child of the right name and the
// wrong kind.
constexpr const char* widgets =
    "<svg id='root' width='64' height='48'>"
    "<g id='grp' type='default-widget'>"
    "<rect id='r' type='default-widget' x='0' width='9' height='9'>"
    "<animate id='unsel' attributeName='x' to='50' dur='1s' begin='unselect'/></rect>"
    "<rect type='default-widget' width='9' height='9'/>"
    "<rect id='n' type='null-type' width='9' height='9'/>"
    "</g>"
    "<g id='label' type='default-widget'><text id='text' type='static-text'>~~x</text></g>"
    "<g id='bare' type='default-widget'/>"
    "<g id='wrong' type='default-widget'><rect id='text'/></g>"
    "<image id='pic' type='static-image' href='a.png' width='9' height='9'/>"
    "</svg>";

class DefaultWidget : public InputTest {
 protected:
  // Sends an event to one element as the application and returns the status of the delivery, which
  // the tests compare with 0 or kplix_invalid.
  int from_app(const char* target, int32_t code, intptr_t length, intptr_t argument,
               void* data) {
    return send_event(top(), application_endpoint, element(target), 0, 0, code, length,
                      argument, data);
  }
  // Names another element as the source, so the target sees a notification from a descendant and
  // not a request from the application.
  int from_child(const char* source, const char* target, int32_t code) {
    return send_event(top(), element(source), element(target), 0, 0, code, 0, 0, nullptr);
  }
  uint8_t animation_state(const char* id) {
    return checked_record(top(), element(id))[timed::at_state];
  }
  // Event 59 reads a text: the buffer travels in the data pointer, its size as the length, and the
  // address of the count as the argument. The count starts at -1 so that a handler that leaves it
  // unwritten is noticed.
  std::string text_of(const char* target) {
    char buffer[128];
    int32_t count = -1;
    EXPECT_EQ(from_app(target, 59, sizeof buffer, reinterpret_cast<intptr_t>(&count), buffer), 0);
    EXPECT_EQ(count, static_cast<int32_t>(std::strlen(buffer)));
    return buffer;
  }
};

// The state events carry a plain number in the data argument, so the integer itself is cast to a
// pointer. It must not be dereferenced.
void* word(intptr_t value) { return reinterpret_cast<void*>(value); }
// The cast through int32_t makes the value negative, so on a 64-bit platform it widens to
// -2147483648 and not to 2147483648.
constexpr intptr_t unset = static_cast<int32_t>(0x80000000u);

TEST_F(DefaultWidget, StatesAnimateAndNotifyTheParent) {
  struct Case {
    intptr_t state;
    bool animates;
  };
  // State 21 starts the animation that begins on "unselect", and 28 has no animation in the
  // markup. Both notify in the same way, so the notification does not depend on an animation.
  for (const Case c : {Case{21, true}, Case{28, false}}) {
    SCOPED_TRACE(c.state);
    ASSERT_EQ(start_view(widgets), 0);
    top()->state |= 0x80000;  // animated
    m_log.clear();
    EXPECT_EQ(from_app("r", 55, unset, unset, word(c.state)), 0);
    // Comparing with the bool checks both directions: the animation must run for 21 and must not
    // run for 28.
    EXPECT_EQ(animation_state("unsel") == timed::state_active, c.animates);
    // r's notification reaches grp, which passes it on: the root delivers it to the
    // application, still from r.
    EXPECT_EQ(m_log, (Lines{"55@r"}));
    // Rebuilds the fixture so that the second state starts from a fresh view, without the
    // animation or log of the first.
    TearDown();
    SetUp();
  }
}

TEST_F(DefaultWidget, DescendantsNotificationsBubbleOrAreDropped) {
  ASSERT_EQ(start_view(widgets), 0);
  m_log.clear();
  EXPECT_EQ(from_child("r", "grp", 10), 0);  // click: dropped
  EXPECT_TRUE(m_log.empty()) << testing::PrintToString(m_log);
  EXPECT_EQ(from_child("r", "grp", 17), 0);  // activate: travels up
  // Although grp handled the event on the way, the source is still r and the event arrives once.
  EXPECT_EQ(m_log, (Lines{"17@r"}));
}

TEST_F(DefaultWidget, UnnamedAndNullTypeElementsDoNotNotify) {
  ASSERT_EQ(start_view(widgets), 0);
  m_log.clear();
  // Ignoring an event is not an error: the null-type element answers 0 and nothing is logged.
  EXPECT_EQ(from_app("n", 10, 0, 0, nullptr), 0);
  EXPECT_EQ(from_app("n", 20, unset, unset, nullptr), 0);
  EXPECT_TRUE(m_log.empty()) << testing::PrintToString(m_log);
}

TEST_F(DefaultWidget, TextsAreReadAndWrittenThroughTheTextChild) {
  ASSERT_EQ(start_view(widgets), 0);
  // The load localised the text once: "~~x" keeps one tilde.
  EXPECT_EQ(text_of("label"), "~x");
  // A 1-byte buffer: empty, count 0.
  char one[1] = {'z'};
  int32_t count = -1;
  // Only the terminator fits in one byte, so the read succeeds with an empty string. A length of 0
  // has no room even for that and is refused below.
  EXPECT_EQ(from_app("label", 59, 1, reinterpret_cast<intptr_t>(&count), one), 0);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(count, 0);
  EXPECT_EQ(from_app("label", 59, 0, reinterpret_cast<intptr_t>(&count), one), kplix_invalid);
  // No "text" child: nothing happens; one of the wrong kind: 22.
  EXPECT_EQ(from_app("bare", 58, 3, unset, const_cast<char*>("abc")), 0);
  EXPECT_EQ(from_app("wrong", 58, 3, unset, const_cast<char*>("abc")), kplix_invalid);
  // The same target and text with a valid length would be accepted, so the negative length alone
  // causes the refusal.
  EXPECT_EQ(from_app("label", 58, -1, unset, const_cast<char*>("abc")), kplix_invalid);
}

TEST_F(DefaultWidget, ATooLongTextIsCutReportedAndStillChanges) {
  ASSERT_EQ(start_view(widgets), 0);
  {
    // The block closes the edit before the event is sent, and the handle is released while the
    // edit is still open.
    const MutableScope edit(top());  // the record grows
    const ElementHandle handle = acquire_element_handle(top(), element("text"));
    ASSERT_EQ(set_text_capacity(top(), handle, 64), 0);
    static_cast<void>(release_element_handle(top(), handle));
  }
  // 300 characters against a capacity of 64, which includes the terminator, so at most 63 can be
  // stored.
  const std::string long_text(300, 'w');
  m_log.clear();
  testing::internal::CaptureStderr();
  // The status is still 0: a cut text is reported on the console but does not fail the event.
  EXPECT_EQ(from_app("text", 58, 300, unset, const_cast<char*>(long_text.c_str())), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Too big string"), std::string::npos) << err;
  const std::string stored = text_of("text");
  EXPECT_LE(stored.size(), 63u);
  // Without this check an empty result would pass both the upper limit and the comparison that
  // follows.
  EXPECT_GT(stored.size(), 0u);
  EXPECT_EQ(stored, std::string(stored.size(), 'w'));
  // The change notification is sent exactly once, for the text as it was cut.
  EXPECT_EQ(m_log, (Lines{"52@text"}));
}

TEST_F(DefaultWidget, ASetTextDropsTheTextsCachedFit) {
  ASSERT_EQ(start_view(widgets), 0);
  // What the renderer cached for the old text: the size it fitted and its widths.
  uint8_t* text = checked_record(top(), element("text"));
  // The 7 is just a value that differs from 0x8000, the mark for "not set" in these 16-bit fields,
  // so the check below proves that setting the text reset them.
  for (uint32_t at : {80u, 90u, 92u}) store_u16(text + at, 7);
  EXPECT_EQ(from_app("text", 58, 2, unset, const_cast<char*>("ab")), 0);
  // The record is looked up again because the pointer was taken before the event changed the text.
  text = checked_record(top(), element("text"));
  for (uint32_t at : {80u, 90u, 92u}) EXPECT_EQ(load_u16(text + at), 0x8000u) << at;
  EXPECT_EQ(text_of("text"), "ab");
}

TEST_F(DefaultWidget, ATextSetWhileTheViewPreparesItsLoadIsLocalised) {
  // The application gets only a raw pointer to this table, so the vector must stay alive until the
  // pointer is cleared after the load.
  const std::vector<uint8_t> table = translation_blob({{"ok", 4, "OK"}});
  m_app.ui_framework.translations = const_cast<uint8_t*>(table.data());
  m_on_event = [&](svgml* view, ElementOffset, int32_t code, void*) {
    // Event 33 comes before the load passes, so the text set here is still localised with the rest
    // of the view: "_ok" is looked up as "ok" and becomes "OK".
    if (code == 33) {
      const ElementOffset t = find_element(view, 0, 0, 0, 0, "t");
      EXPECT_EQ(send_event(view, application_endpoint, t, 0, 0, 58, 3, unset,
                           const_cast<char*>("_ok")),
                0);
    }
    return -1;
  };
  // The status is kept and checked later, because a failing ASSERT returns at once and would skip
  // the two resets that drop references to this test's locals.
  const int status =
      start_view("<svg id='root' width='64' height='48'><text id='t' type='static-text'>........</text></svg>");
  m_app.ui_framework.translations = nullptr;
  m_on_event = nullptr;
  ASSERT_EQ(status, 0);
  EXPECT_EQ(text_of("t"), "OK");
  // Once the view runs, a text is stored as it is given.
  EXPECT_EQ(from_app("t", 58, 3, unset, const_cast<char*>("_ok")), 0);
  EXPECT_EQ(text_of("t"), "_ok");
}

TEST_F(DefaultWidget, ImagesReadAndWriteTheirPath) {
  ASSERT_EQ(start_view(widgets), 0);
  uint8_t* pic = checked_record(top(), element("pic"));
  store_u32(pic + 64, 7);  // a cache reference the new path must drop
  EXPECT_EQ(from_app("pic", 60, 9, unset, const_cast<char*>("new.png!!")), 0);
  // 0x80000000 is the "not set" value of a 32-bit field, so the planted reference 7 is gone.
  EXPECT_EQ(load_u32(pic + 64), 0x80000000u);
  char path[96] = {};
  int32_t count = 0;
  EXPECT_EQ(from_app("pic", 61, sizeof path, reinterpret_cast<intptr_t>(&count), path), 0);
  EXPECT_STREQ(path, "new.png!!");
  // The count is the size of the whole buffer and not the path's length of 9, unlike the text read
  // in text_of, whose count equals the string length.
  EXPECT_EQ(count, 96);
}

}  // namespace
}  // namespace zv::plix::test
