/*
 * Checks the console command that sends a numbered test message to an app's queue, and a set of
 * small public functions. For the command, the fixture registers a lookup that returns its own
 * queue, so a message goes from the argument words through the command and the lookup into a queue
 * the test reads. The public functions either forward to device callbacks registered in one shared
 * place, give fixed answers, or fill the caller's buffer within its size.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host/console_fake.h"
#include "base/shims/base_stubs.h"
#include "base/shims/msg_command.h"
#include "base/shims/public_shims.h"
#include "base/vos/msg_queue.h"

namespace {

using zv::test::FakeConsole;

// The words are taken by value because argv needs writable characters. The pointers refer to these
// strings and stay valid until the command returns.
int run_msg(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  return Zv_Mftest_MsgCommand(static_cast<int>(argv.size()), argv.data());
}

int32_t s_app_queue = 0;
ZvStatus lookup(uint32_t app_id, int32_t* out) {
  // Only app id 116, which is 0x74, has a queue here. Setting s_app_queue to 0 makes the lookup
  // fail, which a test below uses.
  if (app_id != 116 || s_app_queue <= 0) return kzv_invalid_handle;
  *out = s_app_queue;
  return kzv_ok;
}

class MsgCommand : public testing::Test {
 protected:
  MsgCommand() : queue(Zv_Vos_MsgQueueCreate("appq74", 4, 8)) {
    s_app_queue = queue;
    zv::shims::set_launcher_queue_lookup(lookup);
  }
  ~MsgCommand() override {
    // The lookup is removed first, so it can no longer hand out a queue that is about to be
    // deleted.
    zv::shims::set_launcher_queue_lookup(nullptr);
    static_cast<void>(Zv_Vos_MsgQueueDelete(queue));
  }
  FakeConsole console;
  int32_t queue;
};

TEST_F(MsgCommand, SendsTheIndexedMessageToTheSystemApp) {
  struct Case {
    const char* index;
    uint16_t type;
    uint16_t subtype;
    uint32_t payload;
  };
  const Case cases[] = {{"17", 17, 0, 1}, {"301", 68, 4, 0}, {"22", 27, 64, 0x10101}, {"0", 31, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(run_msg({"msg", c.index}), 0);
    uint16_t type = 0;
    uint16_t subtype = 0;
    // Starts at 99 so that the 0 expected below must have been written by the receive call.
    uint32_t value = 99;
    uint8_t payload[8] = {};
    uint8_t length = 0;
    // With a timeout of 0 the message has to be in the queue already when the command returns.
    ASSERT_EQ(Zv_Vos_MsgQueueReceive(queue, 0, &type, &subtype, &value, payload, sizeof payload, &length),
              kzv_ok);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(subtype, c.subtype);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(length, 4);
    // The payload is four bytes, lowest first: 0x10101 arrives as 01 01 01 00.
    EXPECT_EQ(payload[0] | payload[1] << 8 | payload[2] << 16 | payload[3] << 24, c.payload);
    EXPECT_EQ(console.lines().back(), "PASS");
  }
}

TEST_F(MsgCommand, BadArgumentsPrintTheUsageAndTheList) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"msg", "46"}, std::vector<std::string>{"msg"},
        std::vector<std::string>{"msg", "1", "2"}}) {
    SCOPED_TRACE(words.size());
    // The console lines are shared between the runs, so they are cleared to keep the count and
    // positions below right.
    zv::test::console_lines().clear();
    EXPECT_EQ(run_msg(words), 1);
    const auto& lines = console.lines();
    // One usage line, the 46 entries 0 to 45 and the closing FAIL line.
    ASSERT_EQ(lines.size(), 48u);
    EXPECT_EQ(lines[0], "USAGE=msg idx");
    EXPECT_EQ(lines[1], "idx=0,name=AlarmMgr-Alarm Expired");
    EXPECT_EQ(lines[46], "idx=45,name=Run-Detect-Stop");
    EXPECT_EQ(lines[47], "FAIL 1");
  }
}

TEST_F(MsgCommand, UnknownQueueAndFailedSendAreReported) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(run_msg({"msg", "3"}), 0);
  EXPECT_EQ(run_msg({"msg", "3"}), 3);  // the queue holds 4
  EXPECT_EQ(console.lines().back(), "FAIL 3");
  s_app_queue = 0;
  // The queue is still full here, yet the status is 2 and not 3: the lookup fails before a send is
  // tried.
  EXPECT_EQ(run_msg({"msg", "3"}), 2);
  EXPECT_EQ(console.lines().back(), "FAIL 2");
}

TEST(PredefinedImagePath, IdsOfTheIconRange) {
  char path[80];
  ASSERT_EQ(Zv_Switchboard_GetPredefinedImagePath(128, path, sizeof path), kzv_ok);
  EXPECT_STREQ(path, "./Resources/shared/notification_app_icons/icon_0128.png");
  EXPECT_EQ(Zv_Switchboard_GetPredefinedImagePath(127, path, sizeof path), kzv_index_out_of_range);
  EXPECT_EQ(Zv_Switchboard_GetPredefinedImagePath(179, path, sizeof path), kzv_index_out_of_range);
  // 178 is the last valid id, so only the 10-byte size can cause this error. The path comes back
  // empty, not cut.
  EXPECT_EQ(Zv_Switchboard_GetPredefinedImagePath(178, path, 10), kzv_buffer_too_small);
  EXPECT_STREQ(path, "");
}

TEST(ActivityHistory, SeriesGrowByTheirStepForAtMostSixValues) {
  uint32_t values[10] = {};
  ASSERT_EQ(Zvpub_ActivityHistory_GetSeries1(values, 3), kzv_ok);
  EXPECT_EQ(values[0], 1500u);
  EXPECT_EQ(values[1], 1650u);
  EXPECT_EQ(values[2], 1800u);
  // Three values were asked for, so the fourth keeps its initial 0.
  EXPECT_EQ(values[3], 0u);
  ASSERT_EQ(Zvpub_ActivityHistory_GetSeries2(values, 10), kzv_ok);
  EXPECT_EQ(values[5], 350000u);
  EXPECT_EQ(values[6], 0u);  // six filled
  EXPECT_EQ(Zvpub_ActivityHistory_GetSeries0(values, 0), kzv_invalid_param);
  EXPECT_EQ(Zvpub_ActivityHistory_GetSeries5(nullptr, 3), kzv_invalid_param);
}

uint32_t fake_steps(uint8_t adjusted) { return adjusted ? 200 : 100; }
ZvStatus fake_alt_start(int32_t queue) { return queue == 9 ? kzv_busy : kzv_ok; }
ZvStatus fake_alt_sample(int32_t, ZvAltimeterSample* out) {
  *out = ZvAltimeterSample{77, -5, 0xFFFFFFFFu};
  return kzv_ok;
}

TEST(PublicShims, ForwardToTheRegisteredDevicesAndRefuseWithoutThem) {
  // This part needs a state with no services registered: steps then read as 0 and the altimeter
  // returns a negative code.
  EXPECT_EQ(Zvpub_Activity_GetSteps(1), 0u);
  EXPECT_EQ(Zvpub_Altimeter_Start(1), -3);
  bool present = false;
  EXPECT_EQ(Zvpub_Gyroscope_IsPresent(&present), kzv_error);

  // Callbacks that are not set stay null through the empty braces.
  zv::shims::DeviceServices devices{};
  devices.activity_get_steps = fake_steps;
  devices.altimeter_start = fake_alt_start;
  devices.altimeter_get_sample = fake_alt_sample;
  zv::shims::set_device_services(&devices);
  EXPECT_EQ(Zvpub_Activity_GetSteps(0), 100u);
  EXPECT_EQ(Zvpub_Activity_GetSteps(1), 200u);
  // The fake answers kzv_busy for queue 9, and the public call returns it as -17.
  EXPECT_EQ(Zvpub_Altimeter_Start(9), -17);  // the callee's status negated
  EXPECT_EQ(Zvpub_Altimeter_Start(1), 0);
  ZvpubAltimeterSample sample{};
  ASSERT_EQ(Zvpub_Altimeter_GetSample(0, &sample), kzv_ok);
  EXPECT_EQ(sample.timestamp, 77u);
  EXPECT_EQ(sample.pressure, -5);
  // The structure is local, so it is taken out of use before it goes out of scope.
  zv::shims::set_device_services(nullptr);
}

TEST(PublicShims, FixedAnswers) {
  // Tenths are cut, not rounded: 129 gives 12.
  EXPECT_EQ(Zvpub_Activity_FromTenths(129), 12);
  // Starts at 9 to show that the call really writes the 0.
  uint8_t flag = 9;
  EXPECT_EQ(Zvpub_Accelerometer_GetFlag(&flag), kzv_ok);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Zvpub_Accelerometer_GetFlag(nullptr), kzv_invalid_handle);
  EXPECT_EQ(Zvpub_Ppg_Open(), -3);
  EXPECT_EQ(Zvpub_Ppg_ReadSamples(1, nullptr, 0), kzv_error);
  EXPECT_EQ(Zvpub_DeviceInfo_CheckLocalTime(), 9);
  char name[4];
  EXPECT_EQ(Zvpub_DeviceInfo_GetModelName(name, sizeof name), kzv_ok);
  EXPECT_STREQ(name, "Ost");  // cut and terminated
  EXPECT_EQ(Zvsys_AppTimeout_IsEnabled(), 1);
  EXPECT_EQ(Zvsys_Stub_IsModeActive(), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(plixStart(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "plixStart now a no-op\n");
}

}  // namespace
