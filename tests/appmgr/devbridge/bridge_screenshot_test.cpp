// Screenshot streams from the display's own read-back: the test draws a picture and flips
// when the capture asks for a repaint, and decodes the stream back into a P6 image.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/util/base64.h"
#include "support/appmgr/bridge_fixture.h"
#include "support/host/gl_pattern.h"
#include "host/sdl/screenshot_file.h"
#include "host/sdl/sdl_display.h"

namespace zv::test {
namespace {

// Drives the bridge's screenshot command end to end: the test sends a capture request through
// m_relay, waits for the repaint request, flips the display and checks what comes back as base64
// messages. The capture waits for a flip while the test draws, so the two sides run on different
// threads and meet at the semaphore s_repaint points to. SetUp() links the pieces, with the hook
// putting the semaphore and TestScreenshots handing the test's display to the bridge. Each test
// has to take the semaphore before the flip meant for that capture.
ZvVosSemaphore* s_repaint = nullptr;
// Ignores its context argument and finds the running fixture's semaphore through s_repaint, which
// SetUp() must have set before the hook is stored.
void on_invalidate(PlixContext*) { (void)Zv_Vos_SemaphorePut(s_repaint); }

// The bridge's screenshots from a display of the test's own.
class TestScreenshots final : public appmgr::BridgeScreenshots {
 public:
  explicit TestScreenshots(sdl::Display& display) : m_display(display) {}
  // The timeout is loaded once per call, so a new value counts from the next capture on; it is
  // atomic because the test changes it while the bridge's side may read it.
  int32_t write(const char* path, FILE** out_file) override {
    const sdl::FileAccess files{zv_vfs_fopen, zv_vfs_remove};
    return sdl::write_screenshot_file(m_display, files, path, out_file, timeout_ms.load());
  }
  // The process's bridge waits 2 s; a test that draws waits as long as its watchdog.
  std::atomic<uint32_t> timeout_ms{10000};

 private:
  // Not owned: the display must outlive every write().
  sdl::Display& m_display;
};

// Returns the text between the marker and the next quote, or an empty string without the marker.
// Base64 contains no quote, so the first one ends the data: "data":"UDYK" gives UDYK.
std::string data_of(const std::string& message) {
  const std::string marker = R"("data":")";
  const size_t start = message.find(marker);
  if (start == std::string::npos) return {};
  const size_t end = message.find('"', start + marker.size());
  return message.substr(start + marker.size(), end - start - marker.size());
}

// Takes a copy because decoding overwrites the text, then cuts it to the byte count returned: the
// 4 characters UDYK become the 3 bytes "P6\n".
std::string decoded(std::string text) {
  text.resize(Zvutil_Base64_DecodeInPlace(text.data(), text.size()));
  return text;
}

class BridgeScreenshotTest : public BridgeTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Zv_Vos_SemaphoreCreate(&m_repaint, "repaint", 0), kzv_ok);
    s_repaint = &m_repaint;
    m_hooks.invalidate.store(on_invalidate);
    auto display = sdl::Display::create({"Velqor Simulator", 348, 250, true}, m_hooks);
    ASSERT_TRUE(display.ok());
    m_display = std::move(*display);
    m_shots = std::make_unique<TestScreenshots>(*m_display);
    start(nullptr, nullptr, nullptr, m_shots.get());
  }
  // finish() comes first because the bridge was started with m_shots, which refers to the display;
  // the semaphore goes last because the display's hook puts it.
  void TearDown() override {
    finish();
    m_display.reset();
    (void)Zv_Vos_SemaphoreDelete(&m_repaint);
  }

  ZvVosSemaphore m_repaint{};
  sdl::Hooks m_hooks;
  std::unique_ptr<sdl::Display> m_display;
  std::unique_ptr<TestScreenshots> m_shots;
};

TEST_F(BridgeScreenshotTest, StreamDecodesBackToTheDisplayedPictureAsP6) {
  initialize_bridge();
  ASSERT_TRUE(m_relay.send_text(
      R"({"jsonrpc":"2.0","method":"app.screenshot.stream.capture","params":{"stream":7,"imageFormat":"P6.sRGB"},"id":2})"));
  ASSERT_EQ(Zv_Vos_SemaphoreGet(&m_repaint, 10000), kzv_ok);
  // Four times the display's 348 x 250 in each direction, so the picture has to be reduced before
  // it is streamed.
  const sdl::test::Picture picture = sdl::test::random_picture(1392, 1000, 7);
  {
    sdl::GlContextGuard gl(*m_display);
    sdl::test::draw_picture(picture);
  }
  m_display->flip();
  // 15 header bytes plus 348 * 250 * 3 = 261000 bytes of pixels.
  EXPECT_EQ(next_answer(), R"({"jsonrpc":"2.0","result":{"length":261015},"id":2})");

  std::string image;
  std::vector<size_t> pieces;
  std::string last;
  for (;;) {
    last = next_sent();
    // The first message that is not a write ends the loop and is kept in last, where the finalize
    // check expects it.
    if (last.find(R"("method":"io.write")") == std::string::npos) break;
    EXPECT_NE(last.find(R"("params":{"stream":7,"encoding":"base64","data":")"),
              std::string::npos);
    const std::string bytes = decoded(data_of(last));
    pieces.push_back(bytes.size());
    image += bytes;
  }
  EXPECT_NE(last.find(R"("method":"app.screenshot.stream.finalize","params":{"stream":7})"),
            std::string::npos)
      << last;
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(pieces[0], 15u);  // the header alone
  // 5919 bytes are 1973 whole pixels, or 7892 base64 characters without padding.
  EXPECT_EQ(pieces[1], 5919u);
  ASSERT_EQ(image.size(), 261015u);
  EXPECT_EQ(image.substr(0, 15), "P6\n348 250\n255\n");
  const std::vector<uint8_t> rgba = sdl::test::expected_reduction(picture);
  std::string rgb;
  // P6 has no alpha, so three of every four bytes are kept.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgb.append(reinterpret_cast<const char*>(&rgba[i]), 3);
  }
  EXPECT_TRUE(image.substr(15) == rgb);
}

TEST_F(BridgeScreenshotTest, NoFlipWithinTheWaitAnswersInternalErrorAndTheNextCaptureWorks) {
  m_shots->timeout_ms = 300;
  initialize_bridge();
  EXPECT_EQ(
      call(R"({"jsonrpc":"2.0","method":"app.screenshot.stream.capture","params":{"stream":1,"imageFormat":"P6.sRGB"},"id":2})"),
      R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"Internal Error"},"id":2})");
  // The request was withdrawn: a later flip does not leave a stale frame for the next one.
  ASSERT_EQ(Zv_Vos_SemaphoreGet(&m_repaint, 10000), kzv_ok);
  m_display->flip();
  m_shots->timeout_ms = 10000;
  ASSERT_TRUE(m_relay.send_text(
      R"({"jsonrpc":"2.0","method":"app.screenshot.stream.capture","params":{"stream":2,"imageFormat":"P6.sRGB"},"id":3})"));
  // The first capture's put was already taken above, so this waits for the second capture's own
  // request.
  ASSERT_EQ(Zv_Vos_SemaphoreGet(&m_repaint, 10000), kzv_ok);
  {
    sdl::GlContextGuard gl(*m_display);
    sdl::test::clear_to(255, 0, 0);
  }
  m_display->flip();
  EXPECT_EQ(next_answer(), R"({"jsonrpc":"2.0","result":{"length":261015},"id":3})");
  EXPECT_EQ(decoded(data_of(next_sent())), "P6\n348 250\n255\n");
  const std::string first_pixels = decoded(data_of(next_sent()));
  ASSERT_GE(first_pixels.size(), 3u);
  // The explicit length keeps the two zero bytes, which would otherwise end the literal after one
  // character.
  EXPECT_EQ(first_pixels.substr(0, 3), std::string("\xff\x00\x00", 3));
}

}  // namespace
}  // namespace zv::test
