/*
 * Drives the install pipeline with a bundle type whose checks are the real ones and whose steps
 * are fakes. Each fake writes its name to a shared log and answers with a status the test can
 * choose, so the tests can compare the exact order of steps after success, refusal or failure. The
 * fixture points s_log at its own log before a test and clears it afterwards; the fakes must not
 * run outside that span.
 */
#include "appmgr/pkgmgr/pkg_mgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/appmgr/pkgmgr_fixture.h"

namespace zv::appmgr {
namespace {

constexpr const char* good_uuid = "0a1b2c3d-0000-4000-8000-00000000abcd";

// The text in more lands inside the object after buildId, so it has to bring its own leading
// comma.
std::string manifest(const std::string& uuid, const std::string& more = "") {
  return R"({"name":"Demo","uuid":")" + uuid + R"(","buildId":"0x10")" + more + "}";
}

// The steps of a fake bundle type write what ran into this log; one step may be made to fail.
struct StepLog {
  std::vector<std::string> ran;
  // Compared with the names passed to record(), so it must be spelled exactly like one of them.
  std::string failing;
  ZvStatus failure = kzv_error;
  uint8_t installed = 0;
  uint8_t pending = 0;
  uint32_t error_id = 0;
};
// The steps are stored as plain function pointers and can't capture anything, so they reach the
// log of the running test through this pointer.
StepLog* s_log = nullptr;

// Logs before it answers, so a failing step is in the log too; the failure test looks it up there.
ZvStatus record(const char* name) {
  s_log->ran.push_back(name);
  return s_log->failing == name ? s_log->failure : kzv_ok;
}

constexpr ZvPkgMgrBundleType fake_type() {
  ZvPkgMgrBundleType type{};
  type.component_type = 4;
  type.bundle_kind = 16;
  type.size_check = Zvsys_PkgMgr_SizeCheck;
  type.global_id_check = Zvsys_PkgMgr_GlobalIdCheck;
  type.type_check = Zvsys_PkgMgr_TypeCheck;
  type.api_check = Zvsys_PkgMgr_ApiCheck;
  type.locale_check = Zvsys_PkgMgr_LocaleCheck;
  // The answer is stored before the status is chosen, so the output is filled in even when this
  // step is made to fail.
  type.is_installed = [](ZvAppBundle*, uint8_t* out) {
    *out = s_log->installed;
    return record("is_installed");
  };
  type.install_or_removal_pending = [](uint8_t* out) {
    *out = s_log->pending;
    return record("pending");
  };
  // Hands out id 5 even on failure, which is why a failed allocation still reports 5 to on_error.
  type.allocate_local_id = [](ZvAppBundle*, uint32_t* id) {
    *id = 5;
    return record("allocate_local_id");
  };
  type.start = [](ZvAppBundle*, uint32_t) { return record("start"); };
  type.register_with_manager = [](ZvAppBundle*, uint32_t) { return record("register"); };
  type.allocate_and_install_to_flash = [](ZvAppBundle*, uint32_t) { return record("flash"); };
  type.remove_existing_assets = [](ZvAppBundle*, uint32_t, const ZvPkgMgrBundleType*) {
    return record("remove_assets");
  };
  type.install_assets_to_filesystem = [](ZvAppBundle*, uint32_t, uint32_t,
                                         const ZvPkgMgrBundleType*) {
    return record("install_assets");
  };
  type.allocate_stores = [](ZvAppBundle*, uint32_t) { return record("stores"); };
  type.finish = [](ZvAppBundle*, uint32_t) { return record("finish"); };
  type.clean = [] { return record("clean"); };
  // Keeps the id it was given, so a test can see whether the pipeline knew the local id at that
  // point.
  type.on_error = [](uint32_t id) {
    s_log->error_id = id;
    return record("on_error");
  };
  return type;
}

constexpr ZvPkgMgrBundleType fake = fake_type();

class InstallPipelineTest : public PkgMgrFixture {
 protected:
  void SetUp() override {
    PkgMgrFixture::SetUp();
    // m_log belongs to the fixture object, which the test framework builds anew for each test, so
    // the log starts empty.
    s_log = &m_log;
    Zvsys_PkgMgr_Init();
  }
  void TearDown() override {
    s_log = nullptr;
    PkgMgrFixture::TearDown();
  }
  StepLog m_log;
};

TEST_F(InstallPipelineTest, ValidationChecksAnswerWithTheirStatuses) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    ZvStatus status;
  };
  // The size limit is inclusive and covers all entries together: big.bin is given 10485760 minus
  // the length of the manifest, so the sum is exactly 10 MiB and passes, while one byte more gets
  // its own status. A reserved uuid also has its own status, whereas a zero, missing or short one
  // is a plain error.
  const Case cases[] = {
      {"good", {{"manifest.json", manifest(good_uuid)}}, kzv_ok},
      {"reserved uuid", {{"manifest.json", manifest("00000002-0000-4000-8000-000000d4e9a2")}},
       kzv_pkgmgr_bad_identity},
      {"zero uuid", {{"manifest.json", manifest("00000000-0000-0000-0000-000000000000")}},
       kzv_error},
      {"no uuid", {{"manifest.json", R"({"name":"x"})"}}, kzv_error},
      {"uuid of 35 characters", {{"manifest.json", manifest("0a1b2c3d-0000-4000-8000-00000000abc")}},
       kzv_error},
      {"no manifest", {{"app.js", "x"}}, kzv_error},
      {"unknown app type",
       {{"manifest.json", manifest(good_uuid, R"(,"appType":"watchface")")}}, kzv_error},
      {"exactly 10 MiB",
       {{"manifest.json", manifest(good_uuid)},
        {"big.bin", "", true, 10485760 - manifest(good_uuid).size()}},
       kzv_ok},
      {"one byte over 10 MiB",
       {{"manifest.json", manifest(good_uuid)},
        {"big.bin", "", true, 10485761 - manifest(good_uuid).size()}},
       kzv_pkgmgr_too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_bundle(c.entries);
    EXPECT_EQ(Zvsys_PkgMgr_ValidateBundle(&m_bundle, &fake, kzv_pkgmgr_client_devbridge),
              c.status);
  }
  EXPECT_EQ(Zvsys_PkgMgr_ValidateBundle(nullptr, &fake, 1), kzv_invalid_param);
  EXPECT_EQ(Zvsys_PkgMgr_InstallBundle(&m_bundle, nullptr, 1), kzv_invalid_param);
}

TEST_F(InstallPipelineTest, StepsRunInOrderAndSucceed) {
  open_bundle({{"manifest.json", manifest(good_uuid)}});
  ASSERT_EQ(Zvsys_PkgMgr_InstallBundle(&m_bundle, &fake, kzv_pkgmgr_client_devbridge), kzv_ok);
  // The real checks don't write to the log, and "clean" is absent because no earlier install is
  // pending.
  EXPECT_EQ(m_log.ran, (std::vector<std::string>{"is_installed", "pending", "allocate_local_id",
                                                 "start", "register", "flash", "remove_assets",
                                                 "install_assets", "stores", "finish"}));
}

TEST_F(InstallPipelineTest, AlreadyInstalledAnswersEightAndDoesNothing) {
  open_bundle({{"manifest.json", manifest(good_uuid)}});
  m_log.installed = 1;
  EXPECT_EQ(Zvsys_PkgMgr_InstallBundle(&m_bundle, &fake, kzv_pkgmgr_client_devbridge),
            kzv_pkgmgr_already_installed);
  // The pipeline stops after the first question and doesn't even ask about pending work.
  EXPECT_EQ(m_log.ran, (std::vector<std::string>{"is_installed"}));
}

TEST_F(InstallPipelineTest, AnIncompleteInstallIsCleanedFirst) {
  open_bundle({{"manifest.json", manifest(good_uuid)}});
  m_log.pending = 1;
  ASSERT_EQ(Zvsys_PkgMgr_InstallBundle(&m_bundle, &fake, kzv_pkgmgr_client_devbridge), kzv_ok);
  // Guards the index below. Entries 0 and 1 are the two questions, so cleaning has to come third,
  // before an id is allocated.
  ASSERT_GE(m_log.ran.size(), 3u);
  EXPECT_EQ(m_log.ran[2], "clean");
}

TEST_F(InstallPipelineTest, AFailedStepStopsTheInstallAndIsCleanedUpWhenItShouldBe) {
  struct Case {
    const char* failing;
    std::vector<std::string> after;  // what ran after the failing step
    uint32_t error_id;
  };
  // on_error follows each of these failures, but clean runs just from "start" on, as before that
  // step the install has not begun. The id is 0 until allocation has been reached and 5 from then
  // on.
  const Case cases[] = {
      {"is_installed", {"on_error"}, 0},
      {"pending", {"on_error"}, 0},
      {"allocate_local_id", {"on_error"}, 5},
      {"start", {"on_error", "clean"}, 5},
      {"register", {"on_error", "clean"}, 5},
      {"install_assets", {"on_error", "clean"}, 5},
      {"finish", {"on_error", "clean"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    open_bundle({{"manifest.json", manifest(good_uuid)}});
    // Assigning in place empties the log but keeps its address, so s_log stays valid.
    m_log = StepLog{};
    m_log.failing = c.failing;
    // Differs from the default failure, so the check below shows that the step's own status comes
    // back and is not replaced by the kzv_ok of on_error or clean.
    m_log.failure = static_cast<ZvStatus>(1283);
    EXPECT_EQ(Zvsys_PkgMgr_InstallBundle(&m_bundle, &fake, kzv_pkgmgr_client_devbridge),
              static_cast<ZvStatus>(1283));
    const auto at = std::find(m_log.ran.begin(), m_log.ran.end(), std::string(c.failing));
    ASSERT_NE(at, m_log.ran.end());
    // Starts one past the failing step, so a later install step that still ran would show up here.
    EXPECT_EQ(std::vector<std::string>(at + 1, m_log.ran.end()), c.after);
    EXPECT_EQ(m_log.error_id, c.error_id);
  }
}

}  // namespace
}  // namespace zv::appmgr
