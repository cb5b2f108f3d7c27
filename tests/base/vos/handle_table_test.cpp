/*
 * Checks the table that hands out integer handles for resource pointers, each with an owner, a
 * type tag, a shared flag and an optional destructor. A handle is the slot index plus 1, plus 512
 * for each time the slot was given up before, so a stale handle no longer matches when its slot is
 * reused. Small owner ids act as apps, 112, 113 and 126 as system processes, and 0 and 127 are
 * refused. The slot array comes from the caller, so a small helper keeps it together with its
 * table.
 */
#include "base/vos/handle_table.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

template <size_t Slots>
class Table {
 public:
  Table(uint16_t app_quota, uint16_t system_quota, const char* name = "Test") {
    // Both data members are zeroed by their initialisers before this body runs, although they are
    // declared further down, so the call starts from a blank table.
    EXPECT_EQ(Zv_Handle_Init(&table, slots.data(), Slots, app_quota, system_quota, false, name),
              kzv_ok);
  }
  // The counters as the table's mutex guards them.
  uint16_t in_use() {
    zv::vos::VosMutexGuard guard(table.mutex);
    // The value is copied out before the guard goes out of scope.
    return table.in_use;
  }
  uint16_t most_in_use() {
    zv::vos::VosMutexGuard guard(table.mutex);
    return table.most_in_use;
  }

  ZvHandleTable table{};
  std::array<ZvHandleSlot, Slots> slots{};
};

int s_resource_a = 1;
int s_resource_b = 2;

TEST(HandleTable, GenerationMovesOnWhenAHandleIsDeleted) {
  // A single slot forces the second creation to reuse the slot of the first.
  Table<1> t(1, 1);
  const ZvHandle first = Zv_Handle_Create(&t.table, &s_resource_a, 112, 0, false, nullptr);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(Zv_Handle_Delete(&t.table, first, 112), kzv_ok);
  // Capturing has to start before the call, because the refused delete writes its assertion text
  // to stderr.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Zv_Handle_Delete(&t.table, first, 112), kzv_invalid_handle);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("expr: false"), std::string::npos);
  const ZvHandle second = Zv_Handle_Create(&t.table, &s_resource_a, 112, 0, false, nullptr);
  // Slot 0 in its second generation: 512 + 0 + 1 = 513.
  EXPECT_EQ(second, 513);
  EXPECT_EQ(Zv_Handle_Get(&t.table, first, 112, 0), nullptr) << "the stale handle stays dead";
  EXPECT_EQ(Zv_Handle_Get(&t.table, second, 112, 0), &s_resource_a);
}

TEST(HandleTable, FreedSlotsAreReusedOldestFirst) {
  // Both quotas equal the slot count, so no quota cuts in before the slots run out.
  Table<3> t(3, 3);
  const ZvHandle a = Zv_Handle_Create(&t.table, &s_resource_a, 112, 0, false, nullptr);
  EXPECT_EQ(Zv_Handle_Delete(&t.table, a, 112), kzv_ok);
  // Slot 0 went to the tail; slots 1 and 2 come first.
  EXPECT_EQ(Zv_Handle_Create(&t.table, &s_resource_a, 112, 0, false, nullptr), 2);
  EXPECT_EQ(Zv_Handle_Create(&t.table, &s_resource_a, 112, 0, false, nullptr), 3);
  // Slot 0 comes round again only after slots 1 and 2, now one generation on.
  EXPECT_EQ(Zv_Handle_Create(&t.table, &s_resource_a, 112, 0, false, nullptr), 512 + 1);
  EXPECT_EQ(Zv_Handle_Create(&t.table, &s_resource_a, 112, 0, false, nullptr), -2) << "full";
  // Four creations succeeded, but no more than three handles were live at once.
  EXPECT_EQ(t.most_in_use(), 3);
}

TEST(HandleTable, QuotasCountPerApp) {
  // With 33 slots and an app quota of 1, the refusal below can only come from the quota and not
  // from a full table.
  Table<33> t(1, 33, "MQueue");
  const ZvHandle first = Zv_Handle_Create(&t.table, &s_resource_a, 5, 5, false, nullptr);
  ASSERT_GT(first, 0);
  EXPECT_EQ(Zv_Handle_Create(&t.table, &s_resource_b, 5, 5, false, nullptr), -2);
  EXPECT_GT(Zv_Handle_Create(&t.table, &s_resource_b, 6, 5, false, nullptr), 0) << "app 6 has its own";
  EXPECT_EQ(Zv_Handle_Delete(&t.table, first, 5), kzv_ok);
  EXPECT_GT(Zv_Handle_Create(&t.table, &s_resource_b, 5, 5, false, nullptr), 0);

  Table<1> snapshots(1, 0, "JsHpSnp");
  // The table's only slot is still free, as app 9 shows next, so this -2 is the quota speaking.
  EXPECT_EQ(Zv_Handle_Create(&snapshots.table, &s_resource_a, 112, 0, false, nullptr), -2)
      << "system quota 0 takes handles from apps only";
  EXPECT_GT(Zv_Handle_Create(&snapshots.table, &s_resource_a, 9, 0, false, nullptr), 0);
}

TEST(HandleTable, AccessRulesForOwnersOtherAppsAndSystemProcesses) {
  Table<8> t(4, 8);
  const ZvHandle private_handle = Zv_Handle_Create(&t.table, &s_resource_a, 6, 0, false, nullptr);
  const ZvHandle shared_handle = Zv_Handle_Create(&t.table, &s_resource_b, 112, 0, true, nullptr);
  ASSERT_GT(private_handle, 0);
  ASSERT_GT(shared_handle, 0);

  struct Case {
    ZvHandle handle;
    ZvProcessId app;
    void* expected;
  };
  // System process 113 reaches app 6's private handle, while app 5 reaches only the shared one.
  // The last row is 1 + 8 = 9, one past the highest handle that eight slots give in their first
  // generation.
  const Case cases[] = {
      {private_handle, 6, &s_resource_a},   {private_handle, 5, nullptr},
      {private_handle, 113, &s_resource_a}, {shared_handle, 5, &s_resource_b},
      {shared_handle, 126, &s_resource_b},  {private_handle, 0, nullptr},
      {private_handle, 127, nullptr},       {0, 112, nullptr},
      {-5, 112, nullptr},                   {private_handle + 8, 112, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "handle " << c.handle << " app " << c.app);
    EXPECT_EQ(Zv_Handle_Get(&t.table, c.handle, c.app, 0), c.expected);
    // Lookup and check must follow the same rules, so both run on every row.
    EXPECT_EQ(Zv_Handle_Check(&t.table, c.handle, c.app, 0),
              c.expected != nullptr ? kzv_ok : kzv_invalid_handle);
  }

  // The two refused deletes log to stderr; the capture keeps that out of the test output. Fetching
  // the text also ends the capture, and gtest allows only one at a time.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Zv_Handle_Delete(&t.table, private_handle, 5), kzv_invalid_handle);
  EXPECT_EQ(Zv_Handle_Delete(&t.table, private_handle, 0), kzv_invalid_handle);
  static_cast<void>(testing::internal::GetCapturedStderr());
  // App 5 can see the shared handle, so it gets kzv_access_denied, whereas another app's private
  // handle looks invalid to it.
  EXPECT_EQ(Zv_Handle_Delete(&t.table, shared_handle, 5), kzv_access_denied);
  // An app may not create a shared handle (-6); a bad owner id or a null resource gives -7.
  EXPECT_EQ(Zv_Handle_Create(&t.table, &s_resource_a, 5, 0, true, nullptr), -6);
  EXPECT_EQ(Zv_Handle_Create(&t.table, &s_resource_a, 0, 0, false, nullptr), -7);
  EXPECT_EQ(Zv_Handle_Create(&t.table, &s_resource_a, 127, 0, false, nullptr), -7);
  EXPECT_EQ(Zv_Handle_Create(&t.table, nullptr, 112, 0, false, nullptr), -7);
  EXPECT_EQ(Zv_Handle_Delete(&t.table, private_handle, 112), kzv_ok);
  EXPECT_EQ(Zv_Handle_Delete(&t.table, shared_handle, 112), kzv_ok);
  // Also shows that the refused creations above took no slot.
  EXPECT_EQ(t.in_use(), 0);
}

TEST(HandleTable, TypeTagZeroMatchesAnyRequestOtherTagsOnlyThemselves) {
  Table<4> t(4, 4);
  const ZvHandle untyped = Zv_Handle_Create(&t.table, &s_resource_a, 112, 0, false, nullptr);
  const ZvHandle typed = Zv_Handle_Create(&t.table, &s_resource_b, 112, 5, false, nullptr);
  struct Case {
    ZvHandle handle;
    uint8_t requested;
    bool found;
  };
  // Tag 0 is a wildcard only on the stored side: asking for 0 does not find the handle stored with
  // tag 5.
  const Case cases[] = {{untyped, 0, true}, {untyped, 5, true}, {untyped, 200, true},
                        {typed, 5, true},   {typed, 0, false},  {typed, 6, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.handle << " tag " << int(c.requested));
    EXPECT_EQ(Zv_Handle_Get(&t.table, c.handle, 112, c.requested) != nullptr, c.found);
  }
}

TEST(HandleTable, AnEleventhAppIsRefusedWhileTenOthersHoldHandles) {
  Table<20> t(2, 20);
  ZvHandle held[10] = {};
  for (ZvProcessId app = 1; app <= 10; ++app) {
    held[app - 1] = Zv_Handle_Create(&t.table, &s_resource_a, app, 0, false, nullptr);
    ASSERT_GT(held[app - 1], 0);
  }
  // Ten of the 20 slots are free and app 11 holds nothing, so neither slots nor quota explain this
  // refusal: the table keeps usage for ten apps at a time.
  EXPECT_EQ(Zv_Handle_Create(&t.table, &s_resource_a, 11, 0, false, nullptr), -2);
  EXPECT_GT(Zv_Handle_Create(&t.table, &s_resource_a, 10, 0, false, nullptr), 0)
      << "apps already charged still get their quota";
  // This was app 1's only handle, so its usage entry becomes free for app 11.
  EXPECT_EQ(Zv_Handle_Delete(&t.table, held[0], 1), kzv_ok);
  EXPECT_GT(Zv_Handle_Create(&t.table, &s_resource_a, 11, 0, false, nullptr), 0)
      << "app 1's usage entry was freed";
}

struct Destroyed {
  int calls = 0;
  void* resource = nullptr;
  // The destructor receives only the resource, so the test has to set this before it deletes the
  // handle.
  ZvHandleTable* table = nullptr;
  bool table_usable = false;
};
Destroyed s_destroyed;

ZvStatus record_destruction(void* resource) {
  ++s_destroyed.calls;
  s_destroyed.resource = resource;
  // The table is free again: the destructor may create handles in it.
  const ZvHandle again = Zv_Handle_Create(s_destroyed.table, resource, 112, 0, false, nullptr);
  s_destroyed.table_usable = again > 0;
  // Fails on purpose: the delete must still return kzv_ok and only log the failure.
  return kzv_error;
}

TEST(HandleTable, DestructorRunsOnceWithTheResourceAndItsFailureIsLogged) {
  Table<2> t(2, 2);
  s_destroyed = {};
  s_destroyed.table = &t.table;
  const ZvHandle handle = Zv_Handle_Create(&t.table, &s_resource_a, 112, 0, false, &record_destruction);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Zv_Handle_Delete(&t.table, handle, 112), kzv_ok);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s_destroyed.calls, 1);
  EXPECT_EQ(s_destroyed.resource, &s_resource_a);
  EXPECT_TRUE(s_destroyed.table_usable);
  EXPECT_NE(log.find("Type: 50"), std::string::npos) << log;
  EXPECT_NE(log.find("del_notif_status == kzv_ok"), std::string::npos) << log;
}

TEST(HandleTable, CleanupDeletesOnlyTheAppsHandlesAndOwnerIsReported) {
  Table<6> t(3, 6);
  const ZvHandle a1 = Zv_Handle_Create(&t.table, &s_resource_a, 7, 0, false, nullptr);
  const ZvHandle a2 = Zv_Handle_Create(&t.table, &s_resource_a, 7, 0, false, nullptr);
  const ZvHandle other = Zv_Handle_Create(&t.table, &s_resource_b, 8, 0, false, nullptr);
  EXPECT_EQ(Zv_Handle_GetOwner(&t.table, a1), 7u);
  EXPECT_EQ(Zv_Handle_CleanupHandlesForApp(7, &t.table), kzv_ok);
  EXPECT_EQ(Zv_Handle_Get(&t.table, a1, 7, 0), nullptr);
  EXPECT_EQ(Zv_Handle_Get(&t.table, a2, 7, 0), nullptr);
  EXPECT_EQ(Zv_Handle_GetOwner(&t.table, a1), kzv_app_id_none);
  EXPECT_EQ(Zv_Handle_GetOwner(&t.table, other), 8u);
  // Only app 8's handle is left, so the cleanup also gave back both slots of app 7.
  EXPECT_EQ(t.in_use(), 1);
}

TEST(HandleTable, UninitialisedAndReinitialisedTables) {
  ZvHandleTable blank{};
  EXPECT_EQ(Zv_Handle_Create(&blank, &s_resource_a, 112, 0, false, nullptr), -3);
  EXPECT_EQ(Zv_Handle_Get(&blank, 1, 112, 0), nullptr);
  // A table that was never set up gives kzv_error here, not the kzv_invalid_handle of a bad handle
  // in a working table.
  EXPECT_EQ(Zv_Handle_Delete(&blank, 1, 112), kzv_error);
  EXPECT_EQ(Zv_Handle_GetOwner(&blank, 1), kzv_app_id_none);

  Table<2> t(2, 2, "Kv");
  const ZvHandle handle = Zv_Handle_Create(&t.table, &s_resource_a, 112, 0, false, nullptr);
  testing::internal::CaptureStderr();
  // Setting up a live table again logs an assertion but returns kzv_ok, so the status alone does
  // not tell a caller that nothing was done.
  EXPECT_EQ(Zv_Handle_Init(&t.table, t.slots.data(), 2, 2, 2, false, "Kv"), kzv_ok);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ASSERT_Log"), std::string::npos);
  EXPECT_EQ(Zv_Handle_Get(&t.table, handle, 112, 0), &s_resource_a) << "left as it was";
  EXPECT_STREQ(t.table.name, "Kv");
}

TEST(HandleTableDeathTest, BadTableDefinitionsAreFatal) {
  ZvHandleTable table{};
  std::array<ZvHandleSlot, 4> slots{};
  // An app quota of 5 exceeds the 4 slots. gtest runs each death statement in a child process, so
  // the table here stays blank for the next one.
  EXPECT_DEATH(static_cast<void>(Zv_Handle_Init(&table, slots.data(), 4, 5, 4, false, "x")),
               "Calling ZV_Assert_Fatal");
  // The quotas fit this time; the 11-character name is what is refused.
  EXPECT_DEATH(static_cast<void>(Zv_Handle_Init(&table, slots.data(), 4, 1, 1, false, "TooLongName")),
               "Calling ZV_Assert_Fatal");
  EXPECT_DEATH(static_cast<void>(Zv_Handle_Init(&table, slots.data(), 0, 0, 0, false, "x")),
               "Calling ZV_Assert_Fatal");
}

}  // namespace
