/*
 * Tests the simulated media and network devices: Wi-Fi state, the music player, audio devices and
 * music sync. Most tests build a device object directly and use a test queue as the listener, so a
 * change shows up as a message whose type, subtype and payload can be checked. The tests that go
 * through the C calls create a host context first, since those calls work on the devices of that
 * context. Time comes from a manual clock, so nothing here has to wait.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/host/console_fake.h"
#include "support/host/host_test_support.h"
#include "base/msg_types.h"
#include "host/devices/audio_devices.h"
#include "host/devices/music.h"
#include "host/devices/music_sync.h"
#include "host/devices/wifi.h"
#include "support/host/host_context_scope.h"

namespace {

using zv::test::FakeConsole;
using zv::test::ManualClock;
using zv::test::TestQueue;

// Calls a console handler the way a command line would. The words are taken by value, so the
// handler gets writable text that lives until it returns. There is no null entry after the last
// word; a handler must go by the count.
int run(int (*handler)(int, char**), std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  return handler(static_cast<int>(argv.size()), argv.data());
}

TEST(Wifi, StateSetIsReportedToTheListener) {
  zv::host::Wifi wifi;
  // Out of range and therefore not stored, as the next line shows. The same status comes back for
  // a valid state without a listener, so the status alone does not tell whether the state changed.
  EXPECT_EQ(wifi.set_state(4), kzv_invalid_param);
  EXPECT_EQ(wifi.state(), 0u);
  EXPECT_EQ(wifi.set_state(2), kzv_invalid_param);  // stored, but nobody listens
  EXPECT_EQ(wifi.state(), 2u);

  TestQueue listener;
  wifi.set_listener(listener.handle());
  ASSERT_EQ(wifi.set_state(3), kzv_ok);
  const auto message = listener.take();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type, kzv_msg_wifi);
  EXPECT_EQ(message->subtype, 1);
  const auto payload = message->payload_as<std::array<int32_t, 2>>();
  EXPECT_EQ(payload[0], 3);
  EXPECT_EQ(payload[1], -128);
}

// The command fails both for a bad argument and for a state that could not be delivered; the
// printed lines tell the two apart.
TEST(Wifi, ConsoleSetStateCommand) {
  zv::test::HostContextScope host;  // the calls reach its devices
  FakeConsole console;
  EXPECT_EQ(run(Zv_WifiSim_SetStateCommand, {"s.state", "3"}), 1);  // no listener in the system
  EXPECT_EQ(Zv_Wifi_GetState(), 3u);
  EXPECT_EQ(run(Zv_WifiSim_SetStateCommand, {"s.state", "4"}), 1);
  EXPECT_EQ(run(Zv_WifiSim_SetStateCommand, {"s.state"}), 1);
  // The lines of all three runs: the undelivered state gives a bare FAIL 1, while the value 4 and
  // the missing value each print the usage first.
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"FAIL 1", "USAGE=s.state <0/1/2/3>", "FAIL 1",
                                                        "USAGE=s.state <0/1/2/3>", "FAIL 1"}));
  TestQueue listener;
  ASSERT_EQ(Zv_Wifi_RegisterListener(listener.handle()), kzv_ok);
  EXPECT_EQ(run(Zv_WifiSim_SetStateCommand, {"s.state", "1"}), 0);
  EXPECT_EQ(console.lines().back(), "PASS");
  ASSERT_EQ(Zv_Wifi_UnregisterListener(), kzv_ok);

  // A null name ends the table, so code that walks it needs no count.
  const ZvMftestCmd* table = Zv_WifiSim_CommandTable();
  EXPECT_STREQ(table[0].name, "s.state");
  EXPECT_STREQ(table[1].name, "?");
  EXPECT_EQ(table[2].name, nullptr);
}

// The text is 17 characters plus the terminator. A buffer one byte short is refused, and the valid
// flag is cleared from 7 to 0 in that case too.
TEST(Wifi, MacTextNeedsEighteenBytes) {
  char text[18];
  uint8_t valid = 7;
  EXPECT_EQ(Zv_Wifi_GetMacText(text, 17, &valid), kzv_invalid_param);
  EXPECT_EQ(valid, 0);
  ASSERT_EQ(Zv_Wifi_GetMacText(text, sizeof text, &valid), kzv_ok);
  EXPECT_STREQ(text, "02:34:56:78:9A:BC");
}

TEST(Wifi, IpTextOnlyWhileConnectedAndOnlyWhole) {
  zv::test::HostContextScope host;  // the calls reach its devices
  char text[14] = "untouched";
  ASSERT_EQ(Zv_Wifi_Disconnect(), kzv_invalid_param);  // no listener; the state is set
  EXPECT_EQ(Zv_Wifi_GetIpText(text, sizeof text), kzv_error);
  ASSERT_EQ(Zv_Wifi_Connect(), kzv_invalid_param);
  EXPECT_EQ(Zv_Wifi_GetIpText(text, 13), kzv_invalid_param);
  EXPECT_STREQ(text, "");
  ASSERT_EQ(Zv_Wifi_GetIpText(text, sizeof text), kzv_ok);
  EXPECT_STREQ(text, "192.168.1.141");
}

// With no music there are still two enumerator slots, handed out as 1 and 2. A return of 0 means
// there is none left, so 0 is not a valid handle to close.
TEST(Music, EmptyLibraryAnswersNothingPlaying) {
  ManualClock clock;
  zv::host::Music music(clock);
  uint32_t count = 99;
  EXPECT_EQ(music.open_playlist_enumerator(&count), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(music.open_playlist_enumerator(&count), 2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(music.open_playlist_enumerator(&count), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Simulator WARN: Ran out of playlist enumerator resource\r");
  EXPECT_EQ(music.close_playlist_enumerator(2), kzv_ok);
  // A slot can be closed once; the second close finds it free and is an error, not a bad
  // parameter.
  EXPECT_EQ(music.close_playlist_enumerator(2), kzv_error);
  EXPECT_EQ(music.close_playlist_enumerator(0), kzv_invalid_param);

  // Enumerator 1 is still open from above, so the 0 here comes from the missing playlist.
  EXPECT_EQ(music.open_track_enumerator(1, 0, &count), 0);  // no playlist 0
  EXPECT_EQ(music.select_track(1, 0, false), kzv_error);
  EXPECT_EQ(music.select_track(0, 0, false), kzv_invalid_param);
  EXPECT_EQ(music.play(), kzv_error);
  EXPECT_EQ(music.pause(), kzv_ok);
  EXPECT_EQ(music.stop(), kzv_error);
  EXPECT_EQ(music.step(+1), kzv_error);
  EXPECT_EQ(music.playback_state(), 2u);
  EXPECT_EQ(music.now_playing(nullptr, nullptr, nullptr), kzv_no_app);
}

TEST(Music, ListenerHearsSourceChangesWhenItsMaskAsks) {
  ManualClock clock;
  zv::host::Music music(clock);
  TestQueue listener;
  TestQueue other;
  ASSERT_EQ(music.register_listener(listener.handle(), 1), kzv_ok);
  // There is room for one listener. The second is turned away and the first stays registered.
  EXPECT_EQ(music.register_listener(other.handle(), 1), kzv_no_mem);
  music.set_source(2);
  music.set_local_source(4);
  const auto message = listener.take();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type, kzv_msg_music);
  EXPECT_EQ(message->subtype, kzv_music_track_changed);
  // Source, then local source: the message carries both values even though they were set by
  // separate calls.
  const auto payload = message->payload_as<std::array<uint32_t, 3>>();
  EXPECT_EQ(payload[0], 2u);
  EXPECT_EQ(payload[1], 4u);
  EXPECT_EQ(payload[2], 0u);

  music.unregister_listener();
  ASSERT_EQ(music.register_listener(other.handle(), 4), kzv_ok);  // play and stop only
  music.set_local_source(1);
  EXPECT_FALSE(other.take());
  music.unregister_listener();
  EXPECT_EQ(music.register_listener(-1, 4), kzv_error);
}

TEST(Music, ShuffleAndCapabilities) {
  ManualClock clock;
  zv::host::Music music(clock);
  EXPECT_FALSE(music.shuffle());
  music.toggle_shuffle();
  EXPECT_TRUE(music.shuffle());
  struct Case {
    uint8_t mask;
    ZvStatus status;
    uint8_t after;
  };
  // 0x3F is the full set of accepted bits. 0xE0 has bit 5 inside that set but bits 6 and 7 outside
  // it, and the whole mask is cleared, not trimmed to 0x20.
  for (const Case c : {Case{0x01, kzv_ok, 0x01}, Case{0x3F, kzv_ok, 0x3F}, Case{0xE0, kzv_invalid_param, 0}}) {
    SCOPED_TRACE(c.mask);
    uint8_t mask = c.mask;
    EXPECT_EQ(Zv_Music_FilterCapabilities(&mask), c.status);
    EXPECT_EQ(mask, c.after);
  }
}

TEST(AudioDevices, ConnectingNeedsAKnownDeviceAndTellsTheMusicListener) {
  zv::host::AudioDevices devices;
  const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
  TestQueue music_listener;
  EXPECT_EQ(devices.connect(address, music_listener.handle()), kzv_error);  // empty list
  ZvAudioDevice active{};
  EXPECT_EQ(devices.active(active), kzv_invalid_handle);

  // Without a name the device is listed under its address, written as hex pairs with colons.
  ASSERT_EQ(devices.add_known(nullptr, address), kzv_ok);
  ZvAudioDevice listed[9];
  ASSERT_EQ(devices.list(listed, 9), 1u);
  EXPECT_STREQ(listed[0].name, "01:02:03:04:05:06");

  ASSERT_EQ(devices.connect(address, music_listener.handle()), kzv_ok);
  const auto message = music_listener.take();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type, kzv_msg_bt);
  EXPECT_EQ(message->subtype, 4);
  EXPECT_EQ(message->payload, std::vector<uint8_t>{1});
  ASSERT_EQ(devices.active(active), kzv_ok);
  EXPECT_EQ(std::memcmp(active.address, address, 6), 0);
}

// The list must hold its own copy of the name, because the caller's text may change or go away
// after the call.
TEST(AudioDevices, AKnownDeviceKeepsItsNameWhenTheCallerReusesItsText) {
  zv::host::AudioDevices devices;
  const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
  std::string name = "Living room speaker";
  ASSERT_EQ(devices.add_known(name.c_str(), address), kzv_ok);
  std::fill(name.begin(), name.end(), 'x');  // the caller reuses its buffer
  ZvAudioDevice listed[1];
  ASSERT_EQ(devices.list(listed, 1), 1u);
  EXPECT_STREQ(listed[0].name, "Living room speaker");
}

TEST(MusicSync, ATransferRunsForItsDurationAndPausingFreezesIt) {
  ManualClock clock(5000000);
  zv::host::MusicSync sync(clock);
  sync.start_transfer(3, 10);
  uint32_t words[2] = {};
  uint32_t done = 0;
  uint32_t total = 0;
  struct Step {
    uint64_t advance_ms;
    uint32_t status;
    uint32_t done;
  };
  // The advances add up: 0, 4000, 9999, 10000 and 15000 ms. Progress is in whole seconds rounded
  // down, so 9999 ms still shows 9, and the status changes from 1 to 5 at exactly 10 s. After that
  // it stays at 10.
  for (const Step s : {Step{0, 1, 0}, Step{4000, 1, 4}, Step{5999, 1, 9}, Step{1, 5, 10}, Step{5000, 5, 10}}) {
    clock.advance(s.advance_ms);
    ASSERT_TRUE(sync.source_status(3, words));
    EXPECT_EQ(words[0], s.status);
    EXPECT_EQ(words[1], 0u);
    sync.progress(3, done, total);
    EXPECT_EQ(done, s.done);
    EXPECT_EQ(total, 10u);
  }

  sync.start_transfer(3, 10);  // a fresh start, not a resume
  clock.advance(3000);
  sync.set_paused(1);
  // These 20 seconds pass while paused and must not count, so progress stays at 3.
  clock.advance(20000);
  sync.progress(3, done, total);
  EXPECT_EQ(done, 3u);
  ASSERT_TRUE(sync.source_status(3, words));
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 1u);  // paused
  // The same call as a fresh start; the pause before it makes it a resume. The 3 s from before and
  // 2 s more give 5.
  sync.start_transfer(3, 10);  // resume keeps the 3 s already run
  clock.advance(2000);
  sync.progress(3, done, total);
  EXPECT_EQ(done, 5u);

  EXPECT_FALSE(sync.source_status(4, words));  // another source: nothing written
  sync.set_other_progress(42);
  // A source that is not being transferred reports the value set by hand, out of a total of 100.
  sync.progress(4, done, total);
  EXPECT_EQ(done, 42u);
  EXPECT_EQ(total, 100u);
}

}  // namespace
