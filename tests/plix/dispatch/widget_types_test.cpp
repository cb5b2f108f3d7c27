#include "plix/dispatch/widget_types.h"

#include <gtest/gtest.h>

#include <string>

#include "support/plix/dispatch_fixture.h"
#include "plix/dispatch/event_dispatch.h"

namespace zv::plix::test {
namespace {

using WidgetTypes = DispatchTest;

int other(svgml*, ElementOffset, ElementOffset, uint32_t, uint32_t, int32_t, intptr_t, intptr_t,
          void*) {
  return 0;
}

TEST_F(WidgetTypes, RegistrationResults) {
  const WidgetHandler builtin_push = &widget<0>;
  struct Case {
    const char* name;
    WidgetHandler handler;
    int status;
  };
  const Case cases[] = {
      {"push-button", &other, 17},             // a built-in name with another handler
      {"push-button", builtin_push, 0},        // the built-in handler itself
      {"toggle-button", &other, 17},           // built in, not part of this build: still taken
      {"tile-list", &other, 0},                // new
      {"tile-list", &other, 0},                // the same again
      {"tile-list", &widget<1>, 17},           // another handler
      {"", &other, 22},
      {"swipe", nullptr, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(register_handler(context, c.name, c.handler), c.status);
  }
  EXPECT_EQ(register_handler(context, nullptr, &other), 22);
  EXPECT_EQ(register_handler(nullptr, "x", &other), 22);
  EXPECT_EQ(unregister_handler(context, "nothing-here"), 22);
}

TEST_F(WidgetTypes, IdsNamesAndHandlers) {
  ASSERT_EQ(register_handler(context, "tile-list", &other), 0);
  ASSERT_EQ(register_handler(context, "swipe", &widget<1>), 0);
  const PlixWidgetType* entry = nullptr;
  EXPECT_EQ(lookup_handler(loop.get(), "aligned-content", &entry), 0xFF01 - 65536);
  EXPECT_EQ(lookup_handler(loop.get(), "push-button", &entry), 0xFF1C - 65536);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->handler, builtins[0xFF1C - 0xFF01]);
  EXPECT_EQ(lookup_handler(loop.get(), "widget-container", nullptr), 0xFF29 - 65536);
  EXPECT_EQ(lookup_handler(loop.get(), "tile-list", &entry), 0xFF2B - 65536);
  EXPECT_EQ(lookup_handler(loop.get(), "swipe", &entry), 0xFF2C - 65536);
  EXPECT_EQ(entry->handler, &widget<1>);
  EXPECT_EQ(lookup_handler(loop.get(), "Push-Button", &entry), 0);
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(lookup_handler(loop.get(), "", &entry), 0);

  WidgetHandler handler = nullptr;
  EXPECT_EQ(handler_by_name(view, "swipe", &handler), 0xFF2C - 65536);
  EXPECT_EQ(handler, &widget<1>);
  EXPECT_STREQ(handler_name(view, 0xFF1C, &handler), "push-button");
  EXPECT_EQ(handler, &widget<0>);
  EXPECT_STREQ(handler_name(view, 0xFF2A, &handler), "");
  EXPECT_EQ(handler, nullptr);
  EXPECT_STREQ(handler_name(view, 0xFF2B, nullptr), "tile-list");
  EXPECT_EQ(handler_name(view, 0xFF51, nullptr), nullptr);

  // Unregistering frees the slot but keeps the name: the next type reuses the slot.
  ASSERT_EQ(unregister_handler(context, "tile-list"), 0);
  EXPECT_EQ(lookup_handler(loop.get(), "tile-list", nullptr), 0);
  EXPECT_EQ(register_handler(context, "carousel", &other), 0);
  EXPECT_EQ(lookup_handler(loop.get(), "carousel", nullptr), 0xFF2B - 65536);
}

TEST_F(WidgetTypes, ThirtyEightSlotsAndTheNamePoolBound) {
  int status = 0;
  int registered = 0;
  for (int i = 0; i < 40 && status == 0; ++i) {
    status = register_handler(context, ("w" + std::to_string(i)).c_str(), &other);
    if (status == 0) ++registered;
  }
  EXPECT_EQ(registered, 38);
  EXPECT_EQ(status, 12);
  EXPECT_EQ(last_reported_code(), 12);
  // A built-in name is refused as full when no slot is free.
  EXPECT_EQ(register_handler(context, "push-button", &other), 12);
}

TEST_F(WidgetTypes, LongNamesFillThePool) {
  // Each name takes its length and a terminator of the 543 usable bytes after the lead byte.
  const std::string name(99, 'n');
  int status = 0;
  int registered = 0;
  for (char tag = 'a'; tag <= 'h' && status == 0; ++tag) {
    status = register_handler(context, (std::string(1, tag) + name).c_str(), &other);
    if (status == 0) ++registered;
  }
  EXPECT_EQ(registered, 5);  // 5 × 101 bytes fit, a sixth does not
  EXPECT_EQ(status, 12);
  // A short name still fits in what is left.
  EXPECT_EQ(register_handler(context, std::string(30, 's').c_str(), &other), 0);
}

}  // namespace
}  // namespace zv::plix::test
