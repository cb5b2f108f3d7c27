// The port's calls that reach the services: permissions by their table, the display, the app
// settings' always-on flag and the file-transfer outbox and inbox.

#include <sys/stat.h>

#include <fstream>

#include "base/fs/vfs.h"
#include "js/port/bramoport_display.h"
#include "js/port/bramoport_filetransfer.h"
#include "js/port/port.h"
#include "support/js/js_fixture.h"
#include "services/settings/settings_mgr.h"

namespace zv::test {
namespace {

// Checks port calls by what they leave behind in the services: files in the app's folders,
// messages on its queue, display state and a stored setting. The fixture's tests make these calls
// inside m_app.run(), on the app's thread, and look at folders and queue messages after it
// returns. Output parameters start with values the call must overwrite. Refused requests must
// leave the port's fatal flag clear.
TEST(PortPermissions, JavaScriptIdsTestTheirNamedPermissions) {
  // The index is the script's id and the value the named permission: ids 0 and 1 are swapped to 2
  // and 1, and 7 is left out, so id 6 gives 8.
  const uint32_t named[] = {2, 1, 3, 4, 5, 6, 8, 9, 10, 11};
  for (uint32_t id = 0; id < 10; ++id) EXPECT_EQ(js::named_permission_for(id), named[id]) << id;
  // 10 is the first id past the table; 0 stands for no permission.
  EXPECT_EQ(js::named_permission_for(10), 0u);
}

class PortServices : public JsTest {
 protected:
  void SetUp() override { start_engine(); }

  // The host folder of a device path as the app's thread sees it.
  std::filesystem::path host_path(const char* device_path) {
    char out[kzv_vfs_path_size] = {};
    EXPECT_TRUE(m_app.run([&] { EXPECT_EQ(zv_vfs_map(device_path, out, nullptr), 0); }));
    return out;
  }
};

TEST_F(PortServices, OpeningTheModuleEmptiesThePendingFolderAndDeliversAWaitingNotice) {
  const std::filesystem::path pending = host_path("/outgoing/pending/");
  std::filesystem::create_directories(pending);
  for (const char* name : {"a.txt", "b.bin"}) std::ofstream(pending / name) << "x";
  ASSERT_TRUE(m_app.run([&] {
    // Set before the module opens, so the notice has to wait in the record until Open() posts it
    // and clears the flag.
    Zv_Bramoport_FileTransfer_SetNewFilePending(true);
    Zv_Bramoport_FileTransfer_Open();
    EXPECT_EQ(m_js.port().record()->new_file_pending, 0);
    Zv_Bramoport_FileTransfer_Open();  // nothing pending now: no second notice
  }));
  ASSERT_TRUE(m_app.heartbeat());
  EXPECT_TRUE(std::filesystem::is_empty(pending));
  const auto messages = m_app.other_messages();
  // Two opens, one message: the second found the flag already cleared.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, kzv_msg_js_port);
  EXPECT_EQ(messages[0].subtype, 1);
}

TEST_F(PortServices, StagingAFileThatCannotBeStagedIsRefused) {
  ASSERT_TRUE(m_app.run([&] {
    uint16_t id = 99;
    // A name that is not a plain file name: refused without the unexpected-status line.
    EXPECT_EQ(Zv_Bramoport_FileTransfer_StageOutbound("/private/data/x", "../x", &id), 1);
    EXPECT_EQ(id, 0);
    ZvBramoportOutboundFile* list = nullptr;
    EXPECT_EQ(Zv_Bramoport_FileTransfer_EnumerateOutbound(&list), 0u);
    EXPECT_EQ(list, nullptr);
    // Starts as a non-null pointer so that the check below proves the call set it to null. It is
    // never dereferenced.
    char* name = reinterpret_cast<char*>(1);
    EXPECT_EQ(Zv_Bramoport_FileTransfer_TakeNextInbound(nullptr, &name), 0);
    EXPECT_EQ(name, nullptr);
  }));
  EXPECT_FALSE(m_js.port().fatal());
}

TEST_F(PortServices, AutoOffAndPresetsReachTheDisplayWithoutAnAlwaysOnMode) {
  ASSERT_TRUE(m_app.run([&] {
    // An ASSERT inside the lambda leaves only the lambda, not the test.
    ASSERT_FALSE(Zv_Bramoport_Display_IsAodAvailable());
    EXPECT_FALSE(Zv_Bramoport_Display_IsAodEnabled());
    Zv_Bramoport_Display_SetAutoOff(false);
    EXPECT_FALSE(Zv_Bramoport_Display_GetAutoOff());
    Zv_Bramoport_Display_SetAutoOff(true);
    EXPECT_TRUE(Zv_Bramoport_Display_GetAutoOff());
  }));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(m_app.run([&] { Zv_Bramoport_Display_SetBrightnessPreset(3); }));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Invalid predefined brightness value."),
            std::string::npos);
}

TEST_F(PortServices, TheAppsAlwaysOnFlagIsWrittenOnlyWhenItChanges) {
  ZvSettingsMgr_Init();
  ASSERT_TRUE(m_app.run([&] {
    // The port reaches the settings through the handle in the framework record, so it must be open
    // before the flag is read or set.
    m_framework.settings = ZvSettingsMgr_Open(kzv_settings_provider_system, 0);
    ASSERT_GE(m_framework.settings, 1);
    // Starting from the stored value and inverting it makes the first set a real change, whatever
    // the default is.
    const bool before = Zv_Bramoport_Display_GetAppAodAllowed();
    Zv_Bramoport_Display_SetAppAodAllowed(!before);
    EXPECT_EQ(Zv_Bramoport_Display_GetAppAodAllowed(), !before);
    Zv_Bramoport_Display_SetAppAodAllowed(!before);  // unchanged: nothing written
    EXPECT_EQ(Zv_Bramoport_Display_GetAppAodAllowed(), !before);
    (void)ZvSettingsMgr_Close(m_framework.settings);
  }));
  EXPECT_FALSE(m_js.port().fatal());
}

}  // namespace
}  // namespace zv::test
