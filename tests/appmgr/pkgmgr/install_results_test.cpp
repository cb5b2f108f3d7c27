/*
 * Pins down how the package manager keeps its staged and failed install records as one value in
 * the system key-value store. The tests write that value through a handle of their own, call the
 * tracking functions, and compare the lists returned or the bytes left in the store.
 * Zvsys_PkgMgr_ResultTrackingInit runs before the listing and clearing calls, because it replaces
 * a missing or short value with zeros.
 */
#include "appmgr/pkgmgr/install_results.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "appmgr/pkgmgr/pkg_mgr.h"
#include "base/fs/kv_store.h"
#include "support/appmgr/pkgmgr_fixture.h"

namespace zv::appmgr {
namespace {

class InstallResultsTest : public PkgMgrFixture {
 protected:
  void SetUp() override {
    PkgMgrFixture::SetUp();
    Zv_Kv_Init();
    Zvsys_PkgMgr_Init();
    ASSERT_EQ(Zv_Kv_Open(kzv_kv_store_system, &m_store), kzv_ok);
  }
  void TearDown() override {
    (void)Zv_Kv_Close(m_store);
    PkgMgrFixture::TearDown();
  }

  // Reads into a buffer of the largest value size and cuts it to the reported length, so a wrong
  // size reaches the caller. A failed read gives an empty vector.
  std::vector<uint8_t> stored() {
    std::vector<uint8_t> value(kzv_kv_max_value_length);
    uint16_t length = 0;
    if (Zv_Kv_Read(m_store, kzv_install_results_key, static_cast<uint16_t>(value.size()),
                   &length, value.data()) != kzv_ok) {
      return {};
    }
    value.resize(length);
    return value;
  }

  static ZvPkgMgrInstallRecord record(uint8_t first_byte, uint8_t client) {
    ZvPkgMgrInstallRecord r{};
    r.uuid.bytes[0] = first_byte;
    r.build_id = first_byte;
    r.client = client;
    return r;
  }

  ZvHandle m_store = 0;
};

TEST_F(InstallResultsTest, StartUpMakesTheValueWhole) {
  struct Case {
    const char* what;
    uint16_t length;  // 0: no value
    bool reset;
  };
  // Length decides, not content: 2630 bytes of 0xAB are two short and get zeroed, while 2632 bytes
  // of the same filling are kept.
  const Case cases[] = {
      {"absent", 0, true},
      {"short", 2630, true},
      {"whole", 2632, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> value(c.length, 0xAB);
    if (c.length != 0) {
      ASSERT_EQ(Zv_Kv_Write(m_store, kzv_install_results_key, c.length, value.data()), kzv_ok);
    } else {
      ASSERT_EQ(Zv_Kv_Delete(m_store, kzv_install_results_key), kzv_ok);
    }
    ASSERT_EQ(Zvsys_PkgMgr_ResultTrackingInit(), kzv_ok);
    const std::vector<uint8_t> after = stored();
    ASSERT_EQ(after.size(), 2632u);
    EXPECT_EQ(after == std::vector<uint8_t>(2632, 0), c.reset);
  }
}

TEST_F(InstallResultsTest, ListingFiltersByClientAndClearingKeepsTheStagedTable) {
  ASSERT_EQ(Zvsys_PkgMgr_ResultTrackingInit(), kzv_ok);
  ZvPkgMgrInstallTables tables{};
  // The used slots have gaps between them, so a listing must skip empty slots and pack its
  // results: client 2 gets slots 3 and 9 as out[0] and out[1].
  tables.staged[0] = record(1, 1);
  tables.staged[3] = record(2, 2);
  tables.staged[9] = record(3, 2);
  tables.failed[46] = record(4, 1);
  ASSERT_EQ(Zv_Kv_Write(m_store, kzv_install_results_key, sizeof tables, &tables), kzv_ok);

  struct Case {
    uint8_t client;
    std::vector<uint8_t> staged;
    std::vector<uint8_t> failed;
  };
  // Client 0 matches the records of both clients. Client 9 owns none and still gets kzv_ok, with a
  // count of 0.
  const Case cases[] = {{0, {1, 2, 3}, {4}}, {2, {2, 3}, {}}, {1, {1}, {4}}, {9, {}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    ZvPkgMgrInstallRecord out[kzv_install_records];
    // Starts at a wrong value, so a listing that finds nothing must still write the count.
    uint32_t count = 99;
    ASSERT_EQ(Zvsys_PkgMgr_GetStagedInstalls(c.client, out, &count), kzv_ok);
    std::vector<uint8_t> got;
    for (uint32_t i = 0; i < count; ++i) got.push_back(out[i].uuid.bytes[0]);
    EXPECT_EQ(got, c.staged);
    ASSERT_EQ(Zvsys_PkgMgr_GetFailedInstalls(c.client, out, &count), kzv_ok);
    got.clear();
    for (uint32_t i = 0; i < count; ++i) got.push_back(out[i].uuid.bytes[0]);
    EXPECT_EQ(got, c.failed);
  }
  EXPECT_EQ(Zvsys_PkgMgr_GetStagedInstalls(0, nullptr, nullptr), kzv_invalid_param);

  ASSERT_EQ(Zvsys_PkgMgr_ClearFailedInstalls(), kzv_ok);
  ZvPkgMgrInstallTables after{};
  uint16_t length = 0;
  ASSERT_EQ(Zv_Kv_Read(m_store, kzv_install_results_key, sizeof after, &length, &after), kzv_ok);
  EXPECT_EQ(std::memcmp(after.staged, tables.staged, sizeof tables.staged), 0);
  const ZvPkgMgrInstallTables empty{};
  EXPECT_EQ(std::memcmp(after.failed, empty.failed, sizeof empty.failed), 0);
}

}  // namespace
}  // namespace zv::appmgr
