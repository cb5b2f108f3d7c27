/*
 * Writes small picture, texture, text and font files into the test's resources, loads them by path
 * through the cache, and compares the entry's format, size and bytes with values worked out by
 * hand. Damaged or mislabelled files must give a null entry, some with a given log line. The
 * fixture keeps what it loads and gives it back before the cache goes down. Tests that call a
 * loader directly get a PlixLoadOutput instead, whose buffer they free themselves.
 */
#include "plix/cache/cache_loaders.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/plix/cache_fixture.h"
#include "support/plix/png_fixture.h"

namespace zv::plix::test {
namespace {

// Remembers each entry it loads, so a test that stops at a failed ASSERT still has its entries
// released.
class LoaderTest : public CacheTest {
 protected:
  // The entry of a loaded file; null when the load failed.
  PlixCacheEntry* load(const std::string& path) {
    PlixCacheEntry* entry = load_cache_entry(m_cache, path.c_str(), kplix_cache_load);
    // A failed load holds no reference, so there is nothing to give back for it later.
    if (entry != nullptr) m_held.push_back(entry);
    return entry;
  }
  void TearDown() override {
    // The entries go back while m_cache still exists, before the base class takes it down. EXPECT
    // rather than ASSERT lets the loop carry on after a release that fails.
    for (PlixCacheEntry* entry : m_held) EXPECT_EQ(cache_release_entry(m_cache, entry), 0);
    CacheTest::TearDown();
  }
  std::vector<PlixCacheEntry*> m_held;
};

std::vector<uint8_t> row_of(std::initializer_list<int> bytes) {
  std::vector<uint8_t> row;
  for (int b : bytes) row.push_back(static_cast<uint8_t>(b));
  return row;
}

// Colour pictures come out as four bytes a pixel in the order red, green, blue, alpha. Gray ones
// have one byte a pixel with each row padded to a multiple of 4, so two gray pixels fill four
// bytes.
TEST_F(LoaderTest, EveryPngColourTypeBecomesRgbaOrGray) {
  struct Case {
    const char* what;
    PngSpec spec;
    std::vector<std::vector<uint8_t>> rows;  // 2 x 1 pictures
    uint32_t format;
    std::vector<uint8_t> pixels;  // the first row as loaded
  };
  PngSpec palette{2, 1, PNG_COLOR_TYPE_PALETTE, 8};
  palette.palette = {{10, 20, 30}, {40, 50, 60}};
  PngSpec palette_alpha = palette;
  // One alpha for two colours: entry 0 becomes 128 and entry 1, which has none, stays opaque. The
  // row {1, 0} therefore gives alpha 255 first, then 128.
  palette_alpha.palette_alpha = {128};
  PngSpec gray_trns{2, 1, PNG_COLOR_TYPE_GRAY, 8};
  gray_trns.gray_trns = true;
  // Pixels of exactly this gray are transparent, and a gray entry has no alpha to say so, which is
  // why 200 is expected as 0.
  gray_trns.gray_trns_value = 200;
  PngSpec rgb_trns{2, 1, PNG_COLOR_TYPE_RGB, 8};
  rgb_trns.rgb_trns = true;
  // The transparent colour equals the first pixel of its row, so that pixel keeps 1, 2, 3 and gets
  // alpha 0, while the second gets 255.
  rgb_trns.rgb_trns_value.red = 1;
  rgb_trns.rgb_trns_value.green = 2;
  rgb_trns.rgb_trns_value.blue = 3;
  // 16-bit samples keep their high byte: 1, 99 becomes 1. In the 1-bit row 0x40 is binary
  // 01000000, so the first two pixels are 0 and 1, stretched to 0 and 255.
  const Case cases[] = {
      {"rgba", {2, 1, PNG_COLOR_TYPE_RGBA, 8}, {row_of({1, 2, 3, 4, 5, 6, 7, 8})},
       0x208888, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"rgb", {2, 1, PNG_COLOR_TYPE_RGB, 8}, {row_of({1, 2, 3, 4, 5, 6})},
       0x208888, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"rgb 16-bit", {2, 1, PNG_COLOR_TYPE_RGB, 16}, {row_of({1, 99, 2, 99, 3, 99, 4, 0, 5, 0, 6, 0})},
       0x208888, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"rgb with tRNS", rgb_trns, {row_of({1, 2, 3, 4, 5, 6})},
       0x208888, {1, 2, 3, 0, 4, 5, 6, 255}},
      {"palette", palette, {row_of({1, 0})}, 0x208888, {40, 50, 60, 255, 10, 20, 30, 255}},
      {"palette with tRNS", palette_alpha, {row_of({1, 0})},
       0x208888, {40, 50, 60, 255, 10, 20, 30, 128}},
      {"gray", {2, 1, PNG_COLOR_TYPE_GRAY, 8}, {row_of({7, 200})}, 0x80008, {7, 200, 0, 0}},
      {"gray 1-bit", {2, 1, PNG_COLOR_TYPE_GRAY, 1}, {row_of({0x40})}, 0x80008, {0, 255, 0, 0}},
      {"gray 16-bit", {2, 1, PNG_COLOR_TYPE_GRAY, 16}, {row_of({9, 1, 255, 255})},
       0x80008, {9, 255, 0, 0}},
      {"gray with alpha on black", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8},
       {row_of({200, 255, 200, 0})}, 0x80008, {200, 0, 0, 0}},
      {"gray with tRNS on black", gray_trns, {row_of({7, 200})}, 0x80008, {7, 0, 0, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A path of its own for each case, since the entries of earlier cases are still held.
    const std::string path = resource("t" + std::to_string(n++) + ".png", encode_png(c.spec, c.rows));
    PlixCacheEntry* entry = load(path);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(cache_entry_format(entry), c.format);
    EXPECT_EQ(cache_entry_width(entry), 2u);
    EXPECT_EQ(cache_entry_height(entry), 1u);
    // Must stop the test on a mismatch: the next check reads as many bytes as the case expects,
    // whatever the entry holds.
    ASSERT_EQ(cache_entry_length(entry), c.pixels.size());
    EXPECT_EQ(std::vector<uint8_t>(cache_entry_data(entry), cache_entry_data(entry) + c.pixels.size()),
              c.pixels);
  }
}

// Each pixel depends on its position, so a row or column put in the wrong place by the interlacing
// passes shows up as a difference.
TEST_F(LoaderTest, InterlacedPngMatchesThePlainOne) {
  const auto pixel = [](uint32_t x, uint32_t y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5),
                                  static_cast<uint8_t>(x ^ y), 255};
  };
  PlixCacheEntry* plain = load(resource("plain.png", rgba_png(37, 23, pixel)));
  PlixCacheEntry* interlaced = load(resource("adam7.png", rgba_png(37, 23, pixel, true)));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(interlaced, nullptr);
  ASSERT_EQ(cache_entry_length(plain), 37u * 4 * 23);
  EXPECT_EQ(0, std::memcmp(cache_entry_data(plain), cache_entry_data(interlaced), 37 * 4 * 23));
  // Checks one pixel against the formula, in case both loads are wrong in the same way: at x 3, y
  // 5 red is 3 * 7 = 21.
  EXPECT_EQ(cache_entry_data(plain)[(5 * 37 + 3) * 4], 21);
}

// Each margin is the run of clear marker pixels on that side less one. The sides are numbered top,
// bottom, left, right.
TEST_F(LoaderTest, NinePatchMarginsFromTheFirstRowAndColumn) {
  // First row: 3 clear, 10 black, 2 clear; first column: 1 clear, 4 black, 3 clear.
  const auto pixel = [](uint32_t x, uint32_t y) {
    const bool black = (y == 0 && x >= 3 && x < 13) || (x == 0 && y >= 1 && y < 5);
    return black ? std::array<uint8_t, 4>{0, 0, 0, 255} : std::array<uint8_t, 4>{9, 9, 9, 0};
  };
  PlixCacheEntry* entry = load(resource("button.9.png", rgba_png(15, 8, pixel)));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(cache_entry_nine_patch(entry, 0), 0);  // top 1
  EXPECT_EQ(cache_entry_nine_patch(entry, 1), 2);  // bottom 3
  EXPECT_EQ(cache_entry_nine_patch(entry, 2), 2);  // left 3
  EXPECT_EQ(cache_entry_nine_patch(entry, 3), 1);  // right 2

  // A gray texture whose marker row reaches the right edge: no right margin.
  std::string gray(8 * 4, '\x80');
  for (int x = 2; x < 8; ++x) gray[x] = 0;
  // A black pixel at the start of the second row, so the first column has a mark as well.
  gray[8] = 0;
  PlixCacheEntry* bad = load(resource("bad.9.png.txi", make_txi(0x80008, 0, 8, 4, gray)));
  ASSERT_NE(bad, nullptr);  // kept, with zero margins
  EXPECT_TRUE(has_message("Error 22 Invalid 9-patch file '/Resources/bad.9.png.txi'"));
  // One impossible side clears all four margins, not just its own.
  for (int side = 0; side < 4; ++side) EXPECT_EQ(cache_entry_nine_patch(bad, side), 0);
}

// A file of the same name with .txi added is used in place of the one asked for, and the entry is
// still found under the name asked for.
TEST_F(LoaderTest, TextureInfoIsPreferredAndReadFromItsOffset) {
  const std::string pixels(2 * 2 * 4, '\x11');
  resource("icon.png", "not a png at all");  // never opened
  resource("icon.png.txi", make_txi(0x208888, 0, 2, 2, pixels));
  PlixCacheEntry* icon = load("/Resources/icon.png");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(cache_entry_format(icon), 0x208888u);
  EXPECT_EQ(cache_entry_length(icon), 16u);

  std::string data(3 * 4 * 2, '\0');
  // Every byte differs, so data read from a wrong offset cannot match.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
  PlixCacheEntry* at64 = load(resource("far.txi", make_txi(0x1180888, 0, 3, 2, data, 64)));
  ASSERT_NE(at64, nullptr);
  EXPECT_EQ(cache_entry_width(at64), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cache_entry_data(at64)), 24), data);

  PlixCacheEntry* photo = load(resource("photo.bmp", "BM...."));
  EXPECT_EQ(photo, nullptr);
  EXPECT_TRUE(has_message("Error 22 Invalid file type '/Resources/photo.bmp'"));
  // The earlier failure must not stick: once the texture stands beside it, the same path loads.
  resource("photo.bmp.txi", make_txi(0x80008, 0, 4, 1, "abcd"));
  ASSERT_NE(load("/Resources/photo.bmp"), nullptr);
}

TEST_F(LoaderTest, LyingTextureInfoHeadersAreRefused) {
  const std::string data(16, 'p');
  // Builds a valid 2 x 2 texture and overwrites one 32-bit header word, counted from 0, so each
  // case has a single fault.
  const auto with_word = [&](int word, uint32_t value) {
    std::string file = make_txi(0x208888, 0, 2, 2, data);
    std::memcpy(file.data() + word * 4, &value, 4);
    return file;
  };
  struct Case {
    const char* what;
    std::string file;
  };
  // The picture needs 2 * 2 * 4 = 16 bytes, so a length of 15 is one too few. The bad magic and
  // bad kind are each one above the right value.
  const Case cases[] = {
      {"bad magic", with_word(0, 0x0A697875)},
      {"bad kind", with_word(1, 0x20000029)},
      {"unknown format", with_word(4, 0x123456)},
      {"run-length format", with_word(4, 0x10208888)},
      {"zero width", with_word(6, 0)},
      {"width above 65,535", with_word(6, 70000)},
      {"zero height", with_word(7, 0)},
      {"data short of the rows", with_word(8, 15)},
      {"data beyond the file", with_word(8, 4000)},
      {"offset beyond the file", with_word(3, 100)},
      {"huge origin", with_word(5, 0x7FFFFFFF)},
      {"short header", std::string("txi\n", 4)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load(resource("lie" + std::to_string(n++) + ".txi", c.file)), nullptr);
  }
  // The same texture with its header untouched loads, so the refusals above come from the changed
  // word.
  ASSERT_NE(load(resource("honest.txi", make_txi(0x208888, 0, 2, 2, data))), nullptr);
}

TEST_F(LoaderTest, LyingPngsAreRefused) {
  const auto pixel = [](uint32_t, uint32_t) { return std::array<uint8_t, 4>{1, 2, 3, 4}; };
  const std::string good = rgba_png(40, 40, pixel);
  // A well-formed PNG that is refused for its width alone.
  std::string wide = rgba_png(70000, 1, pixel);
  struct Case {
    const char* what;
    std::string file;
  };
  // Twenty bytes take in the 8-byte signature, the header chunk's length and type, and its width,
  // but not its height. The last case has a right signature with no chunk after it.
  const Case cases[] = {
      {"cut in the data", good.substr(0, good.size() - 30)},
      {"cut in the header", good.substr(0, 20)},
      {"width above 65,535", wide},
      {"not a png", std::string("\x89PNG\r\n\x1a\nxxxxxxxxxxxx", 20)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load(resource("lie" + std::to_string(n++) + ".png", c.file)), nullptr);
  }
}

TEST_F(LoaderTest, TextAndBinaryFiles) {
  PlixCacheEntry* empty = load(resource("empty.txt", ""));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(cache_entry_length(empty), 0u);
  // Even an empty file has a readable zero after its data, which the length does not count.
  EXPECT_EQ(cache_entry_data(empty)[0], '\0');

  std::string font(50000, '\0');
  // The pattern comes back to zero every 256 bytes, so a loader that took the file for text and
  // stopped at a zero would be caught.
  for (size_t i = 0; i < font.size(); ++i) font[i] = static_cast<char>(i * 13);
  const std::string path = resource("face.ttf", font);
  PlixLoadOutput out{};
  ASSERT_EQ(load_file_by_type(m_cache, path.c_str(), kplix_load_binary, 1, &out), 0);
  EXPECT_EQ(out.capacity, 60000u);  // 20,000 bytes at a time
  EXPECT_EQ(out.data_length, 50000u);
  // The closing zero lies just past the data, inside the capacity.
  EXPECT_EQ(out.buffer[50000], 0);
  // A direct call leaves the buffer with the caller; no cache entry owns it.
  glue_free(m_context, out.buffer);

  PlixCacheEntry* face = load(path);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(cache_entry_format(face), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cache_entry_data(face)), 50000), font);
}

// A null entry alone would not tell a refused path from another failure, so the message with
// status 7 is checked too.
TEST_F(LoaderTest, PathCutAt256BytesIsRefusedNotOpened) {
  const std::string name(250, 'n');
  resource(name.substr(0, 240), "short enough");
  const std::string long_path = "/Resources/" + name;  // 261 bytes
  EXPECT_EQ(load(long_path), nullptr);
  EXPECT_TRUE(has_message("Error 7 Invalid path"));
}

// No such file is written here: type 0 is refused with 22 whatever the path holds.
TEST_F(LoaderTest, UnknownLoaderTypeIsAnInvalidFileType) {
  PlixLoadOutput out{};
  EXPECT_EQ(load_file_by_type(m_cache, "/Resources/x.bmp", 0, 1, &out), 22);
  EXPECT_TRUE(has_message("Error 22 Invalid file type"));
}

TEST_F(LoaderTest, MemorySourcesAreBounded) {
  const std::string txi = make_txi(0x80008, 0, 4, 2, "abcdefgh");
  // The source points into txi without owning it, so the string has to outlive both loads.
  PlixMemorySource whole{reinterpret_cast<const uint8_t*>(txi.data()), txi.size()};
  PlixLoadOutput out{};
  ASSERT_EQ(load_txi_file(m_cache, &whole, kplix_source_memory, &out), 0);
  EXPECT_EQ(out.data_length, 8u);
  // One byte short of the 8 pixels the header promises. The buffer from the first load is still
  // the caller's after this failure and is freed once, below.
  PlixMemorySource cut{whole.bytes, txi.size() - 1};
  EXPECT_EQ(load_txi_file(m_cache, &cut, kplix_source_memory, &out), 22);
  glue_free(m_context, out.buffer);
}

}  // namespace
}  // namespace zv::plix::test
