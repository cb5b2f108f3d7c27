/*
 * Encodes JPEGs in memory, writes them as resources and follows them along two paths: decoded
 * straight into a cache entry of 16-bit pixels, or converted to a texture file that is then loaded
 * back. Both must give the same bytes. A conversion runs at once or in steps on a work area owned
 * by the caller: begin, then step while the status is 11, or abort. Bad input must give status 22,
 * log its cause and leave the data folder empty. The process folders set by the fixture are shared
 * state, put back after each test.
 */
#include "plix/cache/jpeg_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/fs/vfs.h"
#include "base/vos/thread.h"
#include "support/plix/cache_fixture.h"
#include "support/plix/jpeg_fixture.h"
#include "plix/cache/cache_loaders.h"

namespace zv::plix::test {
namespace {

// Rows are padded to 4 bytes: a width of 5 takes 10 bytes and a stride of 12. With an odd width, x
// may equal the width, which reads the two padding bytes. The copy avoids any demand on alignment.
uint16_t pixel_at(const PlixCacheEntry* entry, uint32_t x, uint32_t y) {
  const uint32_t stride = (cache_entry_width(entry) * 2 + 3) / 4 * 4;
  uint16_t value = 0;
  std::memcpy(&value, cache_entry_data(entry) + y * stride + x * 2, sizeof value);
  return value;
}

// Reads four bytes in the machine's own order. There is no bounds check, so callers first assert
// the size.
uint32_t word_at(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Conversions write into the app's data folder (device "/private/data/", the test acting as
// the system in the clock app's area).
constexpr const char* data_dir = "apps/clock/private/data/";

class JpegTest : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    // Makes "/private/data/" lead to data_dir under the test root. The setting belongs to the
    // process, not to this object, so TearDown has to clear it.
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, "apps/clock/", "/private/data/");
    std::filesystem::create_directories(m_root.host(data_dir));
  }
  PlixCacheEntry* load(const std::string& path) {
    PlixCacheEntry* entry = load_cache_entry(m_cache, path.c_str(), kplix_cache_load);
    if (entry != nullptr) m_held.push_back(entry);
    return entry;
  }
  void TearDown() override {
    // Entries go back before the base class takes down the cache they came from.
    for (PlixCacheEntry* entry : m_held) EXPECT_EQ(cache_release_entry(m_cache, entry), 0);
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, "", "");
    CacheTest::TearDown();
  }
  bool exists(const std::string& relative) const {
    return std::filesystem::exists(m_root.host(relative));
  }
  // Reads past the virtual file system, straight from the host's disk. A missing file gives an
  // empty string, so check the size before the content.
  std::string read_host(const std::string& relative) const {
    std::ifstream in(m_root.host(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The files of the data folder, to show that a failure leaves nothing behind.
  std::vector<std::string> data_names() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(m_root.host(data_dir))) {
      names.push_back(item.path().filename().string());
    }
    // Directory order is not defined, so the names are sorted to compare with a fixed list. Names
    // that begin with a dot are included, and so a leftover temporary file would show.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<PlixCacheEntry*> m_held;
};

TEST_F(JpegTest, FlatPicturesLoadAsRgb565) {
  struct Case {
    const char* name;
    JpegSpec spec;
    Rgb colour;
    uint16_t expected;
    int tolerance;
  };
  // Gray 128 scales to 128 * 31 / 255 = 15 and 128 * 63 / 255 = 31, rounded down, which packs to
  // 0x7BEF; plain shifts would give 16, 32, 16. Several sizes are not multiples of the 8-pixel
  // block. Orange may be off by one step, as its colour does not survive the encoding exactly.
  const Case cases[] = {
      {"white.jpg", {8, 8}, {255, 255, 255}, 0xFFFF, 0},
      {"mid.jpg", {16, 16}, {128, 128, 128}, 0x7BEF, 0},
      {"mid-gray.jpeg", {5, 3, 1}, {128, 128, 128}, 0x7BEF, 0},
      {"black.jpeg", {3, 2}, {0, 0, 0}, 0x0000, 0},
      {"orange.jpg", {24, 17, 3, 95, false, true}, {250, 140, 20}, rgb565_of({250, 140, 20}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlixCacheEntry* entry = load(resource(c.name, flat_jpeg(c.spec, c.colour)));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(cache_entry_format(entry), 0x1100565u);
    ASSERT_EQ(cache_entry_width(entry), c.spec.width);
    ASSERT_EQ(cache_entry_height(entry), c.spec.height);
    const uint32_t stride = (c.spec.width * 2 + 3) / 4 * 4;
    ASSERT_EQ(cache_entry_length(entry), stride * c.spec.height);
    for (uint32_t y = 0; y < c.spec.height; ++y) {
      for (uint32_t x = 0; x < c.spec.width; ++x) {
        ASSERT_TRUE(rgb565_near(pixel_at(entry, x, y), c.expected, c.tolerance))
            << x << "," << y << ": " << std::hex << pixel_at(entry, x, y);
      }
    }
  }
}

// JPEG loses detail, so the loaded pixels are compared with a reference decoding of the same file,
// not with the picture that was drawn.
TEST_F(JpegTest, OddSizesMatchTheDecodersOwnPixelsUpToTheEdges) {
  // Edges that are not on a block boundary, with a colour of their own in the last column
  // and row, subsampled and not.
  const auto picture = [](uint32_t width, uint32_t height) {
    // Captures by value because the returned function is used after width and height have gone out
    // of scope.
    return [=](uint32_t x, uint32_t y) -> Rgb {
      // Tested first, so the corner pixel belongs to the last column.
      if (x == width - 1) return {20, 200, 40};
      if (y == height - 1) return {200, 30, 220};
      return {static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 7), 90};
    };
  };
  const JpegSpec specs[] = {{13, 9, 3, 90, false, true}, {21, 19}, {7, 33, 1}};
  int n = 0;
  for (const JpegSpec& spec : specs) {
    SCOPED_TRACE(n);
    const std::string file = encode_jpeg(spec, picture(spec.width, spec.height));
    PlixCacheEntry* entry = load(resource("odd" + std::to_string(n++) + ".jpg", file));
    ASSERT_NE(entry, nullptr);
    uint32_t width = 0;
    uint32_t height = 0;
    const std::vector<uint8_t> reference = reference_rgb(file, &width, &height);
    ASSERT_EQ(cache_entry_width(entry), width);
    ASSERT_EQ(cache_entry_height(entry), height);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = &reference[(size_t{y} * width + x) * 3];
        ASSERT_EQ(pixel_at(entry, x, y), rgb565_of({p[0], p[1], p[2]})) << x << "," << y;
      }
      // For a width of 13 the pixels take 26 bytes of a 28-byte row, and the pixel at x 13 is the
      // two bytes left over.
      if (width % 2 != 0) {  // the row's padding to 4 bytes stays zero
        const uint32_t stride = (width * 2 + 3) / 4 * 4;
        EXPECT_EQ(pixel_at(entry, width, y), 0) << stride;
      }
    }
    // A gray picture has no colour to keep. With subsampling, neighbouring pixels share their
    // colour values, so the edge blends with the column beside it and needs the wider tolerance.
    if (spec.components == 3) {
      // The last column keeps its own colour, within what the encoder's rounding leaves.
      EXPECT_TRUE(rgb565_near(pixel_at(entry, width - 1, 2), rgb565_of({20, 200, 40}),
                              spec.subsampled ? 6 : 1));
    }
  }
}

// Since the texture holds the decoded pixels as they are, loading it back loses nothing more and
// the bytes can be compared exactly.
TEST_F(JpegTest, ConversionWritesTheHeaderAndPixelsThatLoadBackUnchanged) {
  const JpegSpec spec{45, 40, 3, 85, false, true};
  const std::string file = encode_jpeg(spec, [](uint32_t x, uint32_t y) {
    return Rgb{static_cast<uint8_t>(x * 5), static_cast<uint8_t>(255 - y * 6), static_cast<uint8_t>(x * y)};
  });
  const std::string jpeg = resource("photo.jpg", file);
  PlixCacheEntry* decoded = load(jpeg);
  ASSERT_NE(decoded, nullptr);
  // 45 pixels take 90 bytes, padded to 92.
  const uint32_t stride = 92;
  ASSERT_EQ(cache_entry_length(decoded), stride * 40);

  for (const bool stepwise : {false, true}) {
    SCOPED_TRACE(stepwise ? "stepwise" : "at once");
    const std::string name = stepwise ? "steps.txi" : "once.txi";
    const std::string output = "/private/data/" + name;
    if (stepwise) {
      // Elements of the strictest standard alignment make the storage fit for the work record,
      // which refuses a misaligned address. Adding one makes up for the division rounding down.
      std::vector<std::max_align_t> work(jpeg_work_size() / sizeof(std::max_align_t) + 1);
      ASSERT_EQ(jpeg_convert_begin(work.data(), m_context, jpeg.c_str(), output.c_str()), 11);
      int steps = 0;
      int status = 11;
      // Status 11 means there is more to do. The bands are 16, 16 and 8 rows, and the third step
      // returns 0 with the output in place.
      while (status == 11) {
        // The file takes its name only once it is complete.
        EXPECT_FALSE(exists(data_dir + name));
        status = jpeg_convert_step(work.data());
        ++steps;
      }
      ASSERT_EQ(status, 0);
      EXPECT_EQ(steps, 3);  // 40 rows in bands of 16
      EXPECT_EQ(jpeg_convert_step(work.data()), 22);  // finished: nothing more to do
    } else {
      ASSERT_EQ(jpeg_convert_to_txi(m_context, jpeg.c_str(), output.c_str()), 0);
    }
    const std::string txi = read_host(data_dir + name);
    // Ten header words of 4 bytes, then 92 * 40 = 3680 bytes of pixels, 3720 in all. This must
    // hold before the words below are read.
    ASSERT_EQ(txi.size(), 40u + stride * 40);
    // The data length stands in the header twice, as the third and the ninth word. Width and
    // height are the seventh and eighth, and the format is the fifth.
    const uint32_t header[] = {0x0A697874, 0x20000028, stride * 40, 0, 0x1100565,
                               0,          45,         40,          stride * 40, 0xDEADBEEF};
    for (size_t i = 0; i < std::size(header); ++i) EXPECT_EQ(word_at(txi, i * 4), header[i]) << i;
    EXPECT_EQ(txi.substr(0, 4), "txi\n");

    PlixCacheEntry* back = load(output);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(cache_entry_format(back), 0x1100565u);
    EXPECT_EQ(cache_entry_width(back), 45u);
    EXPECT_EQ(cache_entry_height(back), 40u);
    ASSERT_EQ(cache_entry_length(back), cache_entry_length(decoded));
    // Length was asserted equal above, so neither side is read past its end.
    EXPECT_EQ(0, std::memcmp(cache_entry_data(back), cache_entry_data(decoded), stride * 40));
  }
  // Just the two outputs: no temporary file outlives a finished conversion.
  EXPECT_EQ(data_names(), (std::vector<std::string>{"once.txi", "steps.txi"}));
}

// Each file goes through the cache load and through the conversion, and both must refuse it.
TEST_F(JpegTest, BadFilesGive22AndLeaveNoDataAndNoFile) {
  const std::string good = flat_jpeg({40, 40, 3, 90}, {10, 20, 30});
  std::string corrupt = encode_jpeg({64, 64, 3, 90}, [](uint32_t x, uint32_t y) {
    return Rgb{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 3), static_cast<uint8_t>(x ^ y)};
  });
  // An end-of-image marker in the middle of the coded data.
  corrupt[corrupt.size() / 2] = '\xFF';
  // Two bytes are overwritten and none added, so the length stays right and only the content is at
  // fault.
  corrupt[corrupt.size() / 2 + 1] = '\xD9';
  struct Case {
    const char* what;
    std::string file;
    std::string log;  // a line the decoder logs
  };
  // The cases pin the decoder's status: 33 when bytes run out, 34 for data that makes no sense, 35
  // for size, 36 for four components, 37 for progressive. The size cases are 8193 one way and 1
  // the other, so each dimension is tested by itself. A missing end marker is refused even though
  // the pixel data before it is whole.
  const Case cases[] = {
      {"progressive", flat_jpeg({16, 16, 3, 90, true}, {1, 2, 3}),
       "jpeg_decode_init() failed with status 37\r\nProgressive JPEG files are not supported.\r\n"},
      {"truncated in the pixels", good.substr(0, good.size() - 20), "jpeg_decode_mcu() failed with status 33"},
      {"end marker missing", good.substr(0, good.size() - 2), "jpeg_decode_mcu() failed with status 33"},
      {"truncated in the header", good.substr(0, 100), "jpeg_decode_init() failed with status 33"},
      {"corrupt data", corrupt, "jpeg_decode_mcu() failed with status 34"},
      {"not a jpeg", std::string(300, 'x'), "jpeg_decode_init() failed with status 34"},
      {"too wide", flat_jpeg({8193, 1, 1, 50}, {0, 0, 0}), "jpeg_decode_init() failed with status 35"},
      {"too tall", flat_jpeg({1, 8193, 1, 50}, {0, 0, 0}), "jpeg_decode_init() failed with status 35"},
      {"cmyk", flat_jpeg({8, 8, 4}, {0, 0, 0}), "jpeg_decode_init() failed with status 36"},
      {"empty file", "", "jpeg_decode_init() failed with status 33"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Messages add up over the test, and a line left from the case before would satisfy
    // has_message for this one.
    m_hooks.messages.clear();
    const std::string name = "bad" + std::to_string(n++);
    const std::string jpeg = resource(name + ".jpg", c.file);
    {
      // The decoder writes its detail to stderr while the cache reports through the message hook,
      // so both are checked. The block ends this capture before the next one starts.
      StderrCapture errors;
      EXPECT_EQ(load(jpeg), nullptr);
      EXPECT_NE(errors.text().find(c.log), std::string::npos) << errors.text();
    }
    EXPECT_TRUE(has_message("Error 22 jpeg_save_to_file returned Non-zero"));
    // An equality, so that the extra line is also required to be absent for the other files.
    EXPECT_EQ(has_message("Error 22 Progressive jpeg files are not supported."),
              std::string(c.what) == "progressive");

    const std::string output = "/private/data/" + name + ".txi";
    StderrCapture quiet;
    EXPECT_EQ(jpeg_convert_to_txi(m_context, jpeg.c_str(), output.c_str()), 22);
  }
  // Checked after all the failed conversions: neither an output nor a temporary file may remain.
  EXPECT_TRUE(data_names().empty());
}

TEST_F(JpegTest, ConversionArgumentsAndAbandonedConversions) {
  const std::string jpeg = resource("small.jpg", flat_jpeg({8, 40}, {255, 255, 255}));
  std::vector<std::max_align_t> work(jpeg_work_size() / sizeof(std::max_align_t) + 1);
  StderrCapture quiet;
  EXPECT_EQ(jpeg_convert_begin(nullptr, m_context, jpeg.c_str(), "/private/data/a.txi"), 22);
  EXPECT_EQ(jpeg_convert_begin(work.data(), m_context, nullptr, "/private/data/a.txi"), 22);
  EXPECT_EQ(jpeg_convert_begin(work.data(), m_context, jpeg.c_str(), nullptr), 22);
  // One byte past an aligned address: a misaligned work area is refused, not used.
  EXPECT_EQ(jpeg_convert_begin(reinterpret_cast<char*>(work.data()) + 1, m_context, jpeg.c_str(),
                               "/private/data/a.txi"),
            22);
  // Earlier calls may have logged the same line, so the list is emptied to tie the message to the
  // null step.
  m_hooks.messages.clear();
  EXPECT_EQ(jpeg_convert_step(nullptr), 22);
  EXPECT_TRUE(has_message("Error 22 jpeg_save_to_file returned Non-zero"));

  // A missing JPEG and an output folder that does not exist.
  EXPECT_EQ(jpeg_convert_to_txi(m_context, "/Resources/none.jpg", "/private/data/a.txi"), 22);
  EXPECT_EQ(jpeg_convert_to_txi(m_context, jpeg.c_str(), "/private/data/no/such/a.txi"), 22);

  // Given up half way: the temporary file goes, no output appears, the record is finished.
  ASSERT_EQ(jpeg_convert_begin(work.data(), m_context, jpeg.c_str(), "/private/data/a.txi"), 11);
  // One step does not get through 40 rows, so the conversion is still open and its temporary file
  // exists under a name made from the output's.
  ASSERT_EQ(jpeg_convert_step(work.data()), 11);
  EXPECT_TRUE(exists(std::string(data_dir) + ".a.txi.part"));
  EXPECT_EQ(jpeg_convert_abort(work.data()), 0);
  // Abort finishes the record just as completion does: a second abort or a further step gives 22.
  EXPECT_EQ(jpeg_convert_abort(work.data()), 22);
  EXPECT_EQ(jpeg_convert_step(work.data()), 22);
  EXPECT_TRUE(data_names().empty());
}

// Needs no cache, so it is a plain test. The 16-bit format stores its low byte first, so 0x7BEF is
// EF 7B; 0x1180888 puts blue first, and 0x208888 puts red first and adds an alpha of 255.
TEST(JpegStorePixel, FormatsAndTheWorkedValues) {
  struct Case {
    uint32_t format;
    Rgb colour;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0x1100565, {255, 255, 255}, {0xFF, 0xFF}},
      {0x1100565, {128, 128, 128}, {0xEF, 0x7B}},
      {0x1100565, {255, 0, 0}, {0x00, 0xF8}},
      {0x1100565, {16, 8, 16}, {0x21, 0x08}},  // scaled down, not shifted: 1, 1, 1
      {0x1180888, {1, 2, 3}, {3, 2, 1}},
      {0x208888, {1, 2, 3}, {1, 2, 3, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    uint8_t pixel[4] = {};
    ASSERT_EQ(jpeg_store_pixel(pixel, c.format, c.colour.r, c.colour.g, c.colour.b), 0);
    // Compares as many bytes as the format writes, two, three or four of the buffer.
    EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + c.bytes.size()), c.bytes);
  }
  // Every channel value against the division.
  for (int v = 0; v < 256; ++v) {
    // Red and green run through all 256 values in opposite directions and blue through 0 to 85, so
    // mixed-up channels would not match.
    const Rgb colour{static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 3)};
    uint16_t stored = 0;
    ASSERT_EQ(jpeg_store_pixel(reinterpret_cast<uint8_t*>(&stored), 0x1100565, colour.r, colour.g, colour.b), 0);
    ASSERT_EQ(stored, rgb565_of(colour)) << v;
  }
  StderrCapture errors;
  uint8_t pixel[4] = {};
  // A one-byte gray format is not something a colour can be stored in here: the call returns 22
  // and says why on stderr.
  EXPECT_EQ(jpeg_store_pixel(pixel, 0x80008, 1, 2, 3), 22);
  EXPECT_NE(errors.text().find("You passed an invalid output format to the JPEG decoder"), std::string::npos);
}

TEST_F(JpegTest, MemorySourceLoadsLikeTheFile) {
  const std::string file = flat_jpeg({10, 3}, {128, 128, 128});
  const PlixMemorySource memory{reinterpret_cast<const uint8_t*>(file.data()), file.size()};
  // Must start out zeroed, because the loader looks at the buffer already there to decide whether
  // to reuse it.
  PlixLoadOutput out{};
  ASSERT_EQ(load_jpeg_file(m_cache, &memory, kplix_source_memory, &out), 0);
  EXPECT_EQ(out.format, 0x1100565u);
  EXPECT_EQ(out.width, 10u);
  EXPECT_EQ(out.height, 3u);
  // Ten pixels fill 20 bytes with no padding, and three rows make 60. The first byte is the low
  // half of 0x7BEF and the last byte the high half.
  ASSERT_EQ(out.data_length, 60u);
  EXPECT_EQ(out.buffer[0], 0xEF);
  EXPECT_EQ(out.buffer[59], 0x7B);
  // The buffer is reused when it is large enough.
  uint8_t* const buffer = out.buffer;
  ASSERT_EQ(load_jpeg_file(m_cache, &memory, kplix_source_memory, &out), 0);
  EXPECT_EQ(out.buffer, buffer);
  const PlixMemorySource cut{memory.bytes, memory.length - 3};
  StderrCapture quiet;
  EXPECT_EQ(load_jpeg_file(m_cache, &cut, kplix_source_memory, &out), 22);
  // One free is enough for three loads: the second kept the same buffer, and the failed third
  // leaves it to the caller.
  glue_free(m_context, out.buffer);
}

}  // namespace
}  // namespace zv::plix::test
