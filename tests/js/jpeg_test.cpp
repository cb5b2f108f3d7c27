// The jpeg module on JPEG files made with libjpeg-turbo: texture-info output in one call and in
// steps through the app's queue, the options, a progressive file, confined paths, and a
// decode that is still running when the app ends.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/js/api_fixture.h"
#include "support/plix/jpeg_fixture.h"
#include "base/fs/vfs.h"
#include "base/msg_types.h"
#include "js/modules/module_entries.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;
using plix::test::JpegSpec;
using plix::test::Rgb;

// Each test writes a generated JPEG to the host folder behind a device path, runs a script against
// it, then reads the output file's bytes back from the host. A synchronous decode is finished when
// the script returns. An asynchronous one leaves step messages in the app's queue, so run_steps()
// has to hand them to the module and the engine's jobs have to run before the promise's handlers
// print.
constexpr const char* jpeg_prelude =
    "var jpeg = require('jpeg');\n"
    "function out(v) { console.log(String(v)); }\n"
    "function attempt(f) { try { out(f()); } catch (e) { out(e.message); } }\n";

class Jpeg : public ApiTest {
 protected:
  void SetUp() override { start_engine(true, ZvJsApiVersion{6, 0, 0, {}}); }

  // The prelude shares one source with the body, so out() and attempt() are in scope. Positions
  // are stripped, leaving expected lines with only the printed text.
  Lines run_body(const std::string& body) { return without_positions(run_settled(std::string(jpeg_prelude) + body)); }

  static std::filesystem::path host(const char* device_path) {
    char path[kzv_vfs_path_size];
    EXPECT_EQ(zv_vfs_map(device_path, path, nullptr), 0) << device_path;
    return path;
  }
  // An output stream creates no folders, so the parents are made first. The temporary stream
  // closes at the end of its statement, so the bytes are in the file before a script opens it.
  static void put(const char* device_path, const std::string& bytes) {
    const std::filesystem::path file = host(device_path);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // A file that can't be opened reads as an empty string, so callers assert the size before they
  // index into the bytes.
  static std::string content(const char* device_path) {
    std::ifstream in(host(device_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Runs the decode steps waiting in the app's queue (86/3) as the runner does, until none is
  // left; the number run.
  int run_steps() {
    int steps = 0;
    for (;;) {
      EXPECT_TRUE(m_app.heartbeat());
      const std::vector<ZvVosQueueMsg> messages = m_app.other_messages();
      if (m_seen == messages.size()) return steps;
      // The list keeps the messages of earlier rounds, so only those past m_seen are new.
      std::vector<ZvVosQueueMsg> fresh(messages.begin() + static_cast<long>(m_seen),
                                       messages.end());
      // Moved forward before the steps run: a step may post the next one, which must count as new
      // in the following round.
      m_seen = messages.size();
      EXPECT_TRUE(m_app.run([&] {
        for (const ZvVosQueueMsg& message : fresh) {
          // Other messages are passed over but still count as seen, so they can't keep the loop
          // going.
          if (message.type == kzv_msg_js_port && message.subtype == 3) {
            Zv_JsApi_Jpeg_OnDecodeStep(message.payload);
            ++steps;
          }
        }
      }));
    }
  }

  size_t m_seen = 0;
};

// Reads a little-endian 32-bit value: EF BE AD DE gives 0xDEADBEEF. The bytes go through uint8_t
// so that a negative char doesn't spread its sign, and the top one is widened to unsigned before
// the shift by 24. Four bytes must exist from `at`.
uint32_t word(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
         static_cast<uint8_t>(bytes[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

TEST_F(Jpeg, DecodeSyncWritesATextureInfoFile) {
  const Rgb orange{250, 130, 20};
  put("/private/data/in.jpg", plix::test::flat_jpeg(JpegSpec{16, 8}, orange));
  EXPECT_EQ(run_body("out(jpeg.decodeSync('/private/data/in.jpg', '/private/data/out.txi'));"),
            Lines{"undefined"});
  const std::string txi = content("/private/data/out.txi");
  // A 40-byte header, then two bytes for each pixel: 40 + 16 * 8 * 2 = 296. It is an ASSERT
  // because the reads below index into the string.
  ASSERT_EQ(txi.size(), 40u + 16 * 8 * 2);
  EXPECT_EQ(word(txi, 24), 16u);
  EXPECT_EQ(word(txi, 28), 8u);
  EXPECT_EQ(word(txi, 36), 0xDEADBEEFu);
  const uint16_t pixel = static_cast<uint16_t>(static_cast<uint8_t>(txi[40]) |
                                               static_cast<uint8_t>(txi[41]) << 8);
  // JPEG is lossy, so the first pixel is compared with a tolerance instead of for equality.
  EXPECT_TRUE(plix::test::rgb565_near(pixel, plix::test::rgb565_of(orange), 1)) << pixel;
  EXPECT_TRUE(std::filesystem::exists(host("/private/data/in.jpg")));
}

TEST_F(Jpeg, OptionsOverwriteAndDelete) {
  put("/private/data/in.jpg", plix::test::flat_jpeg(JpegSpec{8, 8}, Rgb{10, 200, 10}));
  put("/private/data/out.txi", "old");
  // The order of the attempts matters. The first four leave both files alone: out.txi exists, and
  // a non-boolean option is an error while a string in place of the options object counts as none
  // given. The fifth replaces out.txi and deletes in.jpg. The last two report the input's path as
  // the script wrote it.
  EXPECT_EQ(
      run_body("attempt(function() { jpeg.decodeSync('in.jpg', 'out.txi'); });\n"
               "attempt(function() { jpeg.decodeSync('in.jpg', 'out.txi', {delete: 1}); });\n"
               "attempt(function() { jpeg.decodeSync('in.jpg', 'out.txi', {overwrite: 'y'}); });\n"
               "attempt(function() { jpeg.decodeSync('in.jpg', 'out.txi', 'ignored'); });\n"
               "attempt(function() { jpeg.decodeSync('in.jpg', 'out.txi',\n"
               "  {overwrite: true, delete: true}); });\n"
               "attempt(function() { jpeg.decodeSync('/mnt/sysassets/x.jpg', 'o2.txi'); });\n"
               "attempt(function() { jpeg.decodeSync('in2.jpg', '/mnt/cache/o.txi'); });"),
      (Lines{"Failed to decode: out.txi, overwrite option false and file exists",
             "delete option needs to be true or false",
             "overwrite option needs to be true or false",
             "Failed to decode: out.txi, overwrite option false and file exists", "undefined",
             "Couldn't decode /mnt/sysassets/x.jpg", "Couldn't decode in2.jpg"}));
  // 168 bytes in place of the three of "old" show that the file was really replaced.
  EXPECT_EQ(content("/private/data/out.txi").size(), 40u + 8 * 8 * 2);
  EXPECT_FALSE(std::filesystem::exists(host("/private/data/in.jpg")));
}

TEST_F(Jpeg, ProgressiveFilesAreRefusedAndKept) {
  JpegSpec progressive{8, 8};
  progressive.progressive = true;
  put("/private/data/p.jpg", plix::test::flat_jpeg(progressive, Rgb{1, 2, 3}));
  // Both calls fail on the same file, but the synchronous one throws and the other rejects its
  // promise with a longer message. No queue step has to be run for the rejection to arrive. The
  // delete option must not remove a source that wasn't decoded.
  EXPECT_EQ(run_body("attempt(function() { jpeg.decodeSync('p.jpg', 'p.txi', {delete: true}); });\n"
                     "jpeg.decode('p.jpg', 'p.txi').catch(function(e) { out(e.message); });"),
            (Lines{"Couldn't decode p.jpg",
                   "Internal Error: Couldn't decode p.jpg. JPEG decoder bad status."}));
  EXPECT_TRUE(std::filesystem::exists(host("/private/data/p.jpg")));
  EXPECT_FALSE(std::filesystem::exists(host("/private/data/p.txi")));
  // Apps older than 3.0.0 learn nothing.
  restart_engine(ZvJsApiVersion{2, 0, 0, {}});
  // At API version 2.0.0 the same failure returns undefined instead of throwing, and the module
  // has no decode function.
  EXPECT_EQ(run_body("attempt(function() { return jpeg.decodeSync('p.jpg', 'p.txi'); });\n"
                     "out(typeof jpeg.decode);"),
            (Lines{"undefined", "undefined"}));
}

TEST_F(Jpeg, DecodeRunsInStepsThroughTheQueue) {
  // 512 rows are enough to need more than one step, which the check on `steps` below relies on.
  put("/private/data/tall.jpg", plix::test::flat_jpeg(JpegSpec{16, 512}, Rgb{255, 255, 255}));
  EXPECT_EQ(run_body("var done = false;\n"
                     "jpeg.decode('tall.jpg', 'tall.txi', {delete: true}).then(function() {\n"
                     "  done = true; out('resolved'); });\n"
                     "out(done);"),
            Lines{"false"});
  // Capture starts before the steps so that "resolved" is caught whichever of the two loops below
  // prints it.
  testing::internal::CaptureStdout();
  const int steps = run_steps();
  // The last step only makes the promise's reactions ready to run. Jobs are run, and the pending
  // state read, on the app's thread until none is left.
  for (bool pending = true; pending;) {
    EXPECT_TRUE(m_app.run([&] {
      Zv_JContext_RunJobs();
      pending = JS_IsJobPending(JS_GetRuntime(engine().context())) != 0;
    }));
  }
  EXPECT_EQ(without_positions(console_lines(testing::internal::GetCapturedStdout())), Lines{"resolved"});
  EXPECT_GT(steps, 1);
  const std::string txi = content("/private/data/tall.txi");
  ASSERT_EQ(txi.size(), 40u + 16 * 512 * 2);
  // White is 0xFFFF in RGB565, so a last byte of 0xFF shows that the decode reached the final row.
  EXPECT_EQ(static_cast<uint8_t>(txi.back()), 0xFF);
  EXPECT_FALSE(std::filesystem::exists(host("/private/data/tall.jpg")));
}

TEST_F(Jpeg, ADecodeRunningAtTheEndIsGivenUp) {
  put("/private/data/tall.jpg", plix::test::flat_jpeg(JpegSpec{16, 512}, Rgb{0, 0, 255}));
  // run_body() doesn't hand over decode steps, so the decode is still unfinished when the engine
  // stops.
  EXPECT_EQ(run_body("jpeg.decode('tall.jpg', 'tall.txi');"), Lines{});
  stop_engine();
  // The step waiting in the queue finds no record once the app is gone.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(host("/private/data/"))) {
    left.push_back(entry.path().filename().string());
  }
  // The whole folder is compared, so a partial output left under any name would fail the test.
  EXPECT_EQ(left, std::vector<std::string>{"tall.jpg"});
}

}  // namespace
}  // namespace zv::test
