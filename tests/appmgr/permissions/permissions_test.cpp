/*
 * Checks how requested permission ids turn into the two sets an app holds, a system set and a
 * named set, and which ids each set may contain. Expected system sets are written as a fixed base
 * list plus the ids a request adds, and members() flattens a bitset into a sorted list so that the
 * two can be compared as vectors.
 */
#include "appmgr/permissions/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Kept in ascending order, because members() yields ids from low to high and the vector comparison
// depends on order.
const std::vector<uint32_t> always{7, 8, 12, 16, 17, 18, 19, 29, 35, 36, 37, 38, 40, 41, 44};

std::vector<uint32_t> members(const ZvBitset256& set) {
  std::vector<uint32_t> out;
  // A negative result ends the walk. Each search starts one past the last hit, otherwise the same
  // bit would be found forever.
  for (int32_t id = Zvutil_Bitset256_FindNextSet(&set, 0); id >= 0;
       id = Zvutil_Bitset256_FindNextSet(&set, static_cast<uint32_t>(id) + 1)) {
    out.push_back(static_cast<uint32_t>(id));
  }
  return out;
}

// Duplicates are not removed, so extra must name ids outside the base list. The exercise case
// therefore lists 3 and 30 but not 8, which the base already has.
std::vector<uint32_t> with_always(std::initializer_list<uint32_t> extra) {
  std::vector<uint32_t> out = always;
  out.insert(out.end(), extra);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Permissions, NamesMatchWholeAndExactly) {
  struct Case {
    const char* name;
    uint32_t id;
  };
  const Case cases[] = {
      {"access_user_profile", 1}, {"access_activity", 2}, {"run_background", 6},
      {"access_exercise", 8},     {"access_aod", 11},     {"Access_Activity", 0},
      {"access_activit", 0},      {"access_activity ", 0}, {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
    EXPECT_EQ(Zvsys_Permission_FromName(c.name), c.id);
  }
}

TEST(Permissions, GrantListsBecomeSystemAndNamedSets) {
  struct Case {
    const char* what;
    std::vector<uint32_t> grant;
    std::vector<uint32_t> system;
    std::vector<uint32_t> named;
  };
  // Twelve entries but ten different ids: 1 and 2 repeat to reach the length. The expected result
  // equals that of an empty request, so an overlong list is dropped whole and not cut short.
  const std::vector<uint32_t> twelve{1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 1, 2};
  const Case cases[] = {
      {"nothing asked", {}, always, {}},
      {"activity", {2}, with_always({10, 24}), {2}},
      {"background alone", {6}, always, {6}},
      {"exercise", {8}, with_always({3, 30}), {8}},
      {"id 7 through a list", {7}, always, {7}},
      {"twelve ids", twelve, always, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZvAppPermissions system{};
    ZvAppNamedPermissions named{};
    named.reserved[0] = 99;  // cleared by the build
    Zvsys_Permission_BuildSets(static_cast<uint32_t>(c.grant.size()), c.grant.data(), &system,
                               &named);
    EXPECT_EQ(system.format, 1u);
    EXPECT_EQ(members(system.set), c.system);
    EXPECT_EQ(members(named.set), c.named);
    EXPECT_EQ(named.reserved[0], 0u);
    // Whatever the build adds must also pass the check for installed apps.
    EXPECT_TRUE(Zvsys_Permission_CheckSystem(&system, true));
  }
}

TEST(Permissions, ChecksRefuseWhatInstalledAppsMayNotHave) {
  ZvAppPermissions system{};
  Zvsys_Permission_InitSystem(&system);
  Zvutil_Bitset256_SetBit(&system.set, 49);
  EXPECT_TRUE(Zvsys_Permission_CheckSystem(&system, true));
  Zvutil_Bitset256_SetBit(&system.set, 13);  // not allowed to installed apps
  EXPECT_FALSE(Zvsys_Permission_CheckSystem(&system, true));
  EXPECT_TRUE(Zvsys_Permission_CheckSystem(&system, false));

  ZvAppNamedPermissions named{};
  Zvsys_Permission_InitNamed(&named);
  Zvutil_Bitset256_SetBit(&named.set, 11);
  EXPECT_TRUE(Zvsys_Permission_CheckNamed(&named, true));
  Zvutil_Bitset256_SetBit(&named.set, 12);
  EXPECT_FALSE(Zvsys_Permission_CheckNamed(&named, true));
  EXPECT_TRUE(Zvsys_Permission_CheckNamed(&named, false));
}

TEST(Permissions, IdZeroIsNeverHeld) {
  ZvAppPermissions system{};
  Zvsys_Permission_InitSystem(&system);
  Zvutil_Bitset256_Invert(&system.set);
  EXPECT_FALSE(Zvsys_Permission_HasSystem(&system, 0));
  EXPECT_TRUE(Zvsys_Permission_HasSystem(&system, 255));
  ZvAppNamedPermissions named{};
  // The set starts with all bits clear, so after the inversion bit 0 is on too. Refusing id 0 must
  // then come from the id itself, not from its bit.
  Zvutil_Bitset256_Invert(&named.set);
  EXPECT_FALSE(Zvsys_Permission_HasNamed(&named, 0));
  EXPECT_TRUE(Zvsys_Permission_HasNamed(&named, 3));
  EXPECT_FALSE(Zvsys_Permission_HasNamed(nullptr, 3));
}

TEST(Permissions, ConvertCopiesAndKeepsTheSet) {
  ZvAppPermissions old{};
  // Format 0 differs from the 1 that the build writes, which makes this record an old one.
  old.format = 0;
  Zvutil_Bitset256_SetBit(&old.set, 9);
  ZvAppPermissions converted{};
  EXPECT_FALSE(Zvsys_Permission_IsCurrentFormat(&old));
  EXPECT_TRUE(Zvsys_Permission_Convert(&old, &converted, 1));
  EXPECT_TRUE(Zvsys_Permission_HasSystem(&converted, 9));
  EXPECT_FALSE(Zvsys_Permission_Convert(nullptr, &converted, 1));
}

}  // namespace
