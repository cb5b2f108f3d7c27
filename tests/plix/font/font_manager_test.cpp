/*
 * Checks the font manager through its exported functions, mostly on a fixed set of Open Sans and
 * Noto files. The usual path runs from a name to a key with FaceFind, from the key to a handle
 * with FaceOpen, then to metrics, glyphs or kerning, and ends with FaceRelease. Where exact
 * numbers matter, FreeType is opened on the same file and serves as the reference. The current
 * language and the current app id are state that outlives a call: the first decides aliases and
 * fallback faces, the second decides whose handles resolve. The later tests restart the manager
 * with other files, smaller pools or after a destroy.
 */
#include "plix/font/font_manager.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/plix/font_fixture.h"
#include "plix/font/glyph_rle.h"
#include "support/plix/plix_test_support.h"

namespace {

using namespace zv::plix;
using namespace zv::plix::test;

// A failed status is recorded with EXPECT because ASSERT needs a function that returns void. The
// name is copied into the returned string, so a caller may release the handle before using it.
std::string postscript_of(int32_t handle) {
  FontFaceInfo info{};
  EXPECT_EQ(Zvpub_Font_FaceGetInfo(handle, &info), 0);
  return info.postscript_name;
}

// Runs the whole chain of find, open, read and release, and turns failures into strings so that a
// table row can name them as its result. "(none)" means no key was found, "(no handle)" that a key
// was found but could not be opened. The release matters in a loop: handles are few, and leaked
// ones would make later rows fail.
std::string found(const char* name, uint32_t style, uint32_t weight, uint32_t width) {
  uint32_t key = 0;
  if (Zvpub_Font_FaceFind(name, style, weight, width, &key) != 0) return "(none)";
  const int32_t handle = Zvpub_Font_FaceOpen(key);
  if (handle <= 0) return "(no handle)";
  std::string name_found = postscript_of(handle);
  Zvpub_Font_FaceRelease(handle);
  return name_found;
}

using FontManagerTest = FontTest;

TEST_F(FontManagerTest, EveryCatalogueFileIsReadWithItsNamesAndClasses) {
  struct Expected {
    const char* file;
    const char* postscript;
    const char* family;
    uint32_t weight;
    uint32_t style;
  };
  // The rows stand in the order in which the manager lists its faces, because the loop pairs them
  // by index. The weight is what the manager reports and need not follow the file name: the CJK
  // files named Light are listed with 400.
  const Expected expected[] = {
      {"NotoColorEmoji.ttf", "NotoColorEmoji", "Noto Color Emoji", 400, 0},
      {"NotoSansCJK-Light.ttf", "NotoSansCJK-Light", "Noto Sans CJK JP", 400, 0},
      {"NotoSansCJKjp-Light.otf", "NotoSansCJKjp-Light", "Noto Sans CJK JP", 400, 0},
      {"NotoSansCJKkr-Light.otf", "NotoSansCJKkr-Light", "Noto Sans CJK KR", 400, 0},
      {"NotoSansCJKsc-Light.otf", "NotoSansCJKsc-Light", "Noto Sans CJK SC", 400, 0},
      {"NotoSansCJKtc-Light.otf", "NotoSansCJKtc-Light", "Noto Sans CJK TC", 400, 0},
      {"OpenSans-Bold.ttf", "OpenSans-Bold", "Open Sans", 700, 0},
      {"OpenSans-BoldItalic.ttf", "OpenSans-BoldItalic", "Open Sans", 700, 1},
      {"OpenSans-CondBold.ttf", "OpenSans-CondensedBold", "Open Sans Condensed", 700, 0},
      {"OpenSans-CondLight.ttf", "OpenSans-CondensedLight", "Open Sans Condensed", 300, 0},
      {"OpenSans-CondLightItalic.ttf", "OpenSans-CondensedLightItalic", "Open Sans Condensed", 300, 1},
      {"OpenSans-ExtraBold.ttf", "OpenSans-Extrabold", "Open Sans", 800, 0},
      {"OpenSans-ExtraBoldItalic.ttf", "OpenSans-ExtraboldItalic", "Open Sans", 800, 1},
      {"OpenSans-Italic.ttf", "OpenSans-Italic", "Open Sans", 400, 1},
      {"OpenSans-Light.ttf", "OpenSans-Light", "Open Sans", 300, 0},
      {"OpenSans-LightItalic.ttf", "OpenSans-LightItalic", "Open Sans", 300, 1},
      {"OpenSans-Regular.ttf", "OpenSans-Regular", "Open Sans", 400, 0},
      {"OpenSans-Semibold.ttf", "OpenSans-Semibold", "Open Sans", 600, 0},
      {"OpenSans-SemiboldItalic.ttf", "OpenSans-SemiboldItalic", "Open Sans", 600, 1},
  };
  const std::vector<FontFaceView> faces = m_fonts->faces();
  // This has to stop the test on a mismatch, since the loop below indexes the table with the
  // number of faces.
  ASSERT_EQ(faces.size(), std::size(expected));
  std::vector<uint32_t> identities;
  for (size_t i = 0; i < faces.size(); ++i) {
    const FontFaceView& f = faces[i];
    SCOPED_TRACE(expected[i].file);
    EXPECT_EQ(f.file_name, std::string("./Resources/fonts/") + expected[i].file);
    EXPECT_EQ(f.state, kzv_face_installed);
    EXPECT_EQ(f.postscript_name, expected[i].postscript);
    EXPECT_EQ(f.family_name, expected[i].family);
    EXPECT_EQ(f.weight, expected[i].weight);
    EXPECT_EQ(f.style, expected[i].style);
    EXPECT_FALSE(f.open) << "faces are closed again after reading";
    // Zero is the identity of a face that could not be read, so an installed one must have another
    // value.
    EXPECT_NE(f.identity, 0u);
    identities.push_back(f.identity);
  }
  // std::unique only drops equal neighbours, so the sort must come first. If it then returns the
  // end, no two faces share an identity.
  std::sort(identities.begin(), identities.end());
  EXPECT_EQ(std::unique(identities.begin(), identities.end()), identities.end());
  // Index 16, counted from zero, is OpenSans-Regular, the face the kerning test relies on.
  EXPECT_TRUE(faces[16].kerning);
  EXPECT_EQ(m_fonts->open_face_count(), 0u);
}

TEST_F(FontManagerTest, FaceFindFollowsAliasesLocalesPostScriptNamesAndFamilyScores) {
  struct Case {
    uint32_t language;
    const char* name;
    uint32_t style;
    uint32_t weight;
    const char* expected;
  };
  // An alias is resolved by language, and the face it names wins over the weight asked for.
  // System-Bold at weight 400 gives OpenSans-Bold under key_enus, while under key_zhcn the same
  // alias gives NotoSansCJKsc-Light.
  const Case cases[] = {
      {key_enus, "System-Regular", 0, 400, "OpenSans-Regular"},
      {key_enus, "System-Bold", 0, 400, "OpenSans-Bold"},
      {key_enus, "", 0, 300, "OpenSans-Light"},    // the alias of light
      {key_enus, "", 0, 500, "OpenSans-Regular"},  // any other weight: the regular alias
      {key_enus, "", 0, 700, "OpenSans-Bold"},
      {key_zhcn, "System-Bold", 0, 700, "NotoSansCJKsc-Light"},
      {0, "System-Regular", 0, 400, "(none)"},  // no locale row: the alias matches no face
      {key_enus, "Open Sans", 0, 700, "OpenSans-Bold"},
      {key_enus, "Open Sans", 1, 400, "OpenSans-Italic"},
      {key_enus, "Open Sans", 0, 300, "OpenSans-Light"},
      // No weight matches: the first face of the family with the best score.
      {key_enus, "Open Sans", 0, 500, "OpenSans-Bold"},
      // A PostScript name wins whatever the weight, style and width.
      {key_enus, "OpenSans-Semibold", 1, 100, "OpenSans-Semibold"},
      {key_enus, "Helvetica", 0, 400, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " weight " + std::to_string(c.weight));
    // The language is set again for each row, so rows do not depend on their order.
    m_fonts->set_language(c.language);
    EXPECT_EQ(found(c.name, c.style, c.weight, 5), c.expected);
  }
  uint32_t key = 0;
  // FaceFind returns its status directly, and 14 covers a null name as well as a name without a
  // match. FaceOpen returns handles as positive numbers, so it gives the same status negated.
  // FaceOpenByFile has no status to give: 0 stands for both a null and a missing file.
  EXPECT_EQ(Zvpub_Font_FaceFind(nullptr, 0, 400, 5, &key), 14);
  EXPECT_EQ(Zvpub_Font_FaceOpen(0x12345678), -14);
  EXPECT_EQ(Zvpub_Font_FaceOpenByFile(nullptr), 0);
  EXPECT_EQ(Zvpub_Font_FaceOpenByFile("./Resources/fonts/Missing.ttf"), 0);
  const int32_t by_file = Zvpub_Font_FaceOpenByFile("./Resources/fonts/OpenSans-Italic.ttf");
  ASSERT_GT(by_file, 0);
  EXPECT_EQ(postscript_of(by_file), "OpenSans-Italic");
  Zvpub_Font_FaceRelease(by_file);
}

// Metrics at a size, against FreeType asked directly (the library's own memory and files).
TEST_F(FontManagerTest, SizeMetricsMatchFreeTypeRoundedToWholePixels) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  const std::string path = FontTree::root() + "/Resources/fonts/OpenSans-Regular.ttf";
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
  const int32_t handle = open("OpenSans-Regular");
  for (uint16_t size : {12, 24, 33}) {
    SCOPED_TRACE(size);
    // FreeType counts sizes in 64ths of a point, so 12 becomes 768. A width of 0 means the same as
    // the height, and a resolution of 0 means 72 dpi, where one point is one pixel.
    ASSERT_EQ(FT_Set_Char_Size(face, 0, size * 64, 0, 0), 0);
    FontSizeMetrics m{};
    ASSERT_EQ(Zvpub_Font_FaceGetMetrics(handle, size, &m), 0);
    EXPECT_EQ(m.pixel_size, size);
    // FreeType's metrics are in 64ths of a pixel, so half a pixel is 32.
    EXPECT_EQ(m.line_height, (face->size->metrics.height + 32) / 64);
    EXPECT_EQ(m.ascender, (face->size->metrics.ascender + 32) / 64);
    // Integer division truncates toward zero, so a negative value needs half a pixel subtracted to
    // round to the nearest. For example, -480 is -7.5 pixels: (-480 - 32) / 64 gives -8, while
    // adding 32 would give -7.
    EXPECT_EQ(m.descender, (face->size->metrics.descender - 32) / 64);
    EXPECT_LT(m.descender, 0);
  }
  FontSizeMetrics m{};
  // Status 1 stands for a bad argument, here a zero size or a null output, and 7 for a handle that
  // names no face.
  EXPECT_EQ(Zvpub_Font_FaceGetMetrics(handle, 0, &m), 1);
  EXPECT_EQ(Zvpub_Font_FaceGetMetrics(handle, 24, nullptr), 1);
  EXPECT_EQ(Zvpub_Font_FaceGetMetrics(handle + 1000, 24, &m), 7);
  Zvpub_Font_FaceRelease(handle);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST_F(FontManagerTest, BitmapFacesTakeTheLargestStrikeNotAboveTheSize) {
  const int32_t handle = open("NotoColorEmoji");
  // The rows show strikes of 16 and 24. Size 20 takes 16 and size 30 takes 24, but size 12 lies
  // below the smallest strike and still gets 16, so pixel_size can be larger than the size asked
  // for. Callers must lay out with the reported value.
  const struct {
    uint16_t size;
    uint16_t strike;
  } cases[] = {{20, 16}, {12, 16}, {30, 24}, {24, 24}, {16, 16}, {100, 24}};
  for (const auto& c : cases) {
    FontSizeMetrics m{};
    ASSERT_EQ(Zvpub_Font_FaceGetMetrics(handle, c.size, &m), 0);
    EXPECT_EQ(m.pixel_size, c.strike) << "size " << c.size;
  }
  Zvpub_Font_FaceRelease(handle);
}

// Renders a glyph through the manager and decodes it; the bitmap FreeType itself renders for
// the same glyph (clipped to the glyph's box) must come out byte for byte.
void expect_glyph_matches_freetype(FT_Face reference, int32_t handle, uint16_t size,
                                   uint32_t code_point) {
  // Loading takes two calls. With data null the first one reports the bytes needed in data_size;
  // the second finds the buffer in data and its capacity in data_size, and fills it.
  FontGlyph g{};
  ASSERT_EQ(Zvpub_Font_GlyphLoad(handle, size, code_point, &g), 0);
  std::vector<uint8_t> data(g.data_size);
  g.data = data.data();
  ASSERT_EQ(Zvpub_Font_GlyphLoad(handle, size, code_point, &g), 0);
  ASSERT_EQ(g.pixel_format, kzv_glyph_format_rle);
  // The clamp keeps a negative product from turning into a huge size_t.
  const size_t pixels = static_cast<size_t>(std::max(0, g.width * g.rows));
  std::vector<uint8_t> decoded(pixels);
  rle_decode(g.data, g.data_size, decoded.data(), pixels);

  ASSERT_EQ(FT_Load_Char(reference, code_point, FT_LOAD_DEFAULT), 0);
  // Normal mode gives one coverage byte per pixel, the same layout that the decoded glyph has.
  ASSERT_EQ(FT_Render_Glyph(reference->glyph, FT_RENDER_MODE_NORMAL), 0);
  const FT_Bitmap& b = reference->glyph->bitmap;
  // Starts at zero so that pixels of the glyph's box that lie outside FreeType's bitmap are
  // required to be blank.
  std::vector<uint8_t> expected(pixels, 0);
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.width; ++c) {
      // Maps a pixel of the glyph's box to FreeType's bitmap. Tops are measured upward from the
      // baseline and lefts to the right from the pen. With g.top 18 and bitmap_top 17, br is r -
      // 1: row 0 falls outside and stays blank, and row 1 reads bitmap row 0. With g.left 1 and
      // bitmap_left 2, bc is likewise c - 1.
      const int br = r + (reference->glyph->bitmap_top - g.top);
      const int bc = c + (g.left - reference->glyph->bitmap_left);
      if (br >= 0 && br < static_cast<int>(b.rows) && bc >= 0 && bc < static_cast<int>(b.width)) {
        // Rows of the FreeType bitmap are pitch bytes apart, which need not equal the width.
        expected[r * g.width + c] = b.buffer[br * b.pitch + bc];
      }
    }
  }
  ASSERT_EQ(decoded, expected) << "code point " << code_point << " size " << size;
}

TEST_F(FontManagerTest, EveryGlyphOfAFaceAtThreeSizesDecodesToFreeTypesRendering) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  const std::string path = FontTree::root() + "/Resources/fonts/OpenSans-Regular.ttf";
  FT_Face reference = nullptr;
  ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &reference), 0);
  const int32_t handle = open("OpenSans-Regular");
  int glyphs = 0;
  for (uint16_t size : {11, 24, 48}) {
    // The helper loads from the reference face at whatever size is current, so the size must be
    // set here before the inner loop.
    ASSERT_EQ(FT_Set_Char_Size(reference, 0, size * 64, 0, 0), 0);
    FT_UInt index = 0;
    // FreeType signals the end of the character map with a glyph index of 0, not with a character
    // code.
    for (FT_ULong c = FT_Get_First_Char(reference, &index); index != 0;
         c = FT_Get_Next_Char(reference, c, &index)) {
      expect_glyph_matches_freetype(reference, handle, size, static_cast<uint32_t>(c));
      // A failed ASSERT in the helper only returns from the helper. Without this check the loop
      // would go on and report the same fault for thousands of glyphs.
      if (HasFatalFailure()) return;
      ++glyphs;
    }
  }
  // Guards against a loop that passes because it met almost no characters: over 2000 in three
  // sizes means more than 666 a size on average.
  EXPECT_GT(glyphs, 2000);
  Zvpub_Font_FaceRelease(handle);
  FT_Done_Face(reference);
  FT_Done_FreeType(library);
}

// Each deployed face opens in the default pool on its own and renders a character it has.
TEST_F(FontManagerTest, EveryDeployedFaceOpensAndRendersInTheDefaultPool) {
  const std::vector<FontFaceView> faces = m_fonts->faces();
  for (const FontFaceView& f : faces) {
    SCOPED_TRACE(std::string(f.postscript_name));
    const std::string name(f.postscript_name);
    // The probe has to be a character that the face itself holds: the letter A for Open Sans, a
    // Hangul syllable for the Korean face, an ideograph for the other CJK faces and an emoji for
    // the colour face.
    uint32_t probe = 'A';
    if (name.find("CJK") != std::string::npos) probe = name.find("kr") != std::string::npos ? 0xAC00 : 0x4E00;
    if (name == "NotoColorEmoji") probe = 0x1F600;
    const int32_t handle = open(name.c_str());
    FontGlyph g{};
    ASSERT_EQ(Zvpub_Font_GlyphLoad(handle, 24, probe, &g), 0);
    ASSERT_GT(g.data_size, 0u);
    std::vector<uint8_t> data(g.data_size);
    g.data = data.data();
    ASSERT_EQ(Zvpub_Font_GlyphLoad(handle, 24, probe, &g), 0);
    EXPECT_EQ(std::string(g.face->postscript_name), name) << "rendered by its own face";
    EXPECT_GT(g.width, 0);
    EXPECT_LE(m_fonts->pool_in_use(), kzv_font_pool_size_default);
    // Releasing inside the loop is needed, since there are 19 faces and far fewer handle slots.
    Zvpub_Font_FaceRelease(handle);
  }
}

TEST_F(FontManagerTest, MissingCharactersComeFromTheLanguagesFallbackFaces) {
  const int32_t handle = open("OpenSans-Regular");
  FontGlyph g{};
  // Without a language no face is a fallback: the face draws its glyph 0.
  {
    // Captures the log line that the missing glyph causes, both to check it and to keep it out of
    // the test output. The block ends the capture before the language is set.
    StderrCapture quiet;
    ASSERT_EQ(Zvpub_Font_GlyphLoad(handle, 24, 0x4E00, &g), 0);
    EXPECT_STREQ(g.face->postscript_name, "OpenSans-Regular");
    EXPECT_NE(quiet.text().find("(glyph_index!=0)"), std::string::npos);
  }
  ASSERT_EQ(Zv_Gui_FontSetLanguage(key_enus), 0);
  // Starting from an empty glyph keeps results of the previous load from passing for those of the
  // next.
  g = FontGlyph{};
  ASSERT_EQ(Zvpub_Font_GlyphLoad(handle, 24, 0x4E00, &g), 0);
  EXPECT_STREQ(g.face->file_name, "./Resources/fonts/NotoSansCJK-Light.ttf");
  EXPECT_EQ(g.pixel_size, 24);
  EXPECT_EQ(g.pixel_format, kzv_glyph_format_rle);

  g = FontGlyph{};
  ASSERT_EQ(Zvpub_Font_GlyphLoad(handle, 20, 0x1F600, &g), 0);
  EXPECT_STREQ(g.face->file_name, "./Resources/fonts/NotoColorEmoji.ttf");
  EXPECT_EQ(g.pixel_size, 16) << "the strike the fallback face renders at";
  EXPECT_EQ(g.pixel_format, kzv_glyph_format_bgra);
  EXPECT_EQ(g.stride, static_cast<uint32_t>(g.width) * 4);
  std::vector<uint8_t> pixels(g.data_size);
  g.data = pixels.data();
  ASSERT_EQ(Zvpub_Font_GlyphLoad(handle, 20, 0x1F600, &g), 0);
  size_t opaque = 0;
  // Pixels are four bytes in the order blue, green, red, alpha, so index 3 is the first alpha
  // byte. The sum counts fully opaque pixels.
  for (size_t i = 3; i < pixels.size(); i += 4) opaque += pixels[i] == 255;
  // Dividing by 4 gives pixels and by 3 a third of them. A 16 by 16 glyph would have 1024 bytes,
  // or 256 pixels, and would need more than 85 opaque ones.
  EXPECT_GT(opaque, pixels.size() / 4 / 3) << "a colour glyph with solid pixels";

  // Faces other than the fallbacks are not searched.
  const std::vector<FontFaceView> faces = m_fonts->faces();
  int fallbacks = 0;
  for (const FontFaceView& f : faces) fallbacks += f.state == kzv_face_fallback;
  EXPECT_EQ(fallbacks, 2);
  Zvpub_Font_FaceRelease(handle);
}

TEST_F(FontManagerTest, ControlCodesSixteenToTwentyFiveRenderAsDigits) {
  const int32_t handle = open("OpenSans-Regular");
  // Code 16 must look like '0' and code 25 like '9'. Both loads pass no buffer, so measures and
  // byte counts are compared, not pixels. The width check at the end rules out two empty glyphs
  // agreeing.
  for (uint32_t k = 0; k < 10; ++k) {
    FontGlyph code{};
    FontGlyph digit{};
    ASSERT_EQ(Zvpub_Font_GlyphLoad(handle, 24, 16 + k, &code), 0);
    ASSERT_EQ(Zvpub_Font_GlyphLoad(handle, 24, '0' + k, &digit), 0);
    EXPECT_EQ(code.advance, digit.advance);
    EXPECT_EQ(code.width, digit.width);
    EXPECT_EQ(code.data_size, digit.data_size);
    EXPECT_GT(digit.width, 0);
  }
  Zvpub_Font_FaceRelease(handle);
}

TEST_F(FontManagerTest, GlyphLoadStatuses) {
  const int32_t handle = open("OpenSans-Regular");
  FontGlyph g{};
  ASSERT_EQ(Zvpub_Font_GlyphLoad(handle, 24, 'W', &g), 0);
  EXPECT_EQ(g.data_size, rle_capacity_for(g.width, g.rows)) << "no buffer: the bytes needed";
  std::vector<uint8_t> data(g.data_size);
  g.data = data.data();
  g.data_size -= 1;
  // data_size has just been lowered by one, so adding one restores the true need. The failing call
  // writes that number back, which lets a caller enlarge its buffer and try again.
  const uint32_t needed = g.data_size + 1;
  EXPECT_EQ(Zvpub_Font_GlyphLoad(handle, 24, 'W', &g), 2) << "one byte too small";
  EXPECT_EQ(g.data_size, needed) << "and the bytes needed are told";
  EXPECT_EQ(Zvpub_Font_GlyphLoad(handle, 0, 'W', &g), 1);
  EXPECT_EQ(Zvpub_Font_GlyphLoad(handle, 24, 'W', nullptr), 1);
  EXPECT_EQ(Zvpub_Font_GlyphLoad(-5, 24, 'W', &g), 7);
  // A space needs no bytes: a zero capacity is enough and nothing is rendered.
  FontGlyph space{};
  ASSERT_EQ(Zvpub_Font_GlyphLoad(handle, 24, ' ', &space), 0);
  EXPECT_EQ(space.data_size, 0u);
  EXPECT_GT(space.advance, 0);
  Zvpub_Font_FaceRelease(handle);
}

TEST_F(FontManagerTest, KerningInWholePixelsAndItsStatuses) {
  const int32_t handle = open("OpenSans-Regular");
  // 99 is a value that no case here should produce, so a call that leaves the output untouched is
  // noticed.
  int32_t pixels = 99;
  ASSERT_EQ(Zvpub_Font_KerningGet(handle, 40, 'A', 'V', &pixels), 0);
  EXPECT_LT(pixels, 0);
  ASSERT_EQ(Zvpub_Font_KerningGet(handle, 40, 'o', 'o', &pixels), 0);
  EXPECT_EQ(pixels, 0);
  pixels = 99;
  // A zero character is answered before the handle is looked at: even handle -1 gives status 0 and
  // zero pixels. The same handle with two real characters gives 7 below.
  EXPECT_EQ(Zvpub_Font_KerningGet(-1, 40, 0, 'V', &pixels), 0) << "a zero character first";
  EXPECT_EQ(pixels, 0);
  EXPECT_EQ(Zvpub_Font_KerningGet(handle, 0, 'A', 'V', &pixels), 1);
  EXPECT_EQ(Zvpub_Font_KerningGet(handle, 40, 'A', 'V', nullptr), 1);
  EXPECT_EQ(Zvpub_Font_KerningGet(-1, 40, 'A', 'V', &pixels), 7);
  Zvpub_Font_FaceRelease(handle);
}

TEST_F(FontManagerTest, HandlesAreCountedPerAppAndResolvedForTheCaller) {
  const uint32_t key = key_of("OpenSans-Regular");
  // An app holds at most two of the four handles.
  Zv_Vos_ProcessSetDefaultId(5);
  const int32_t a = Zvpub_Font_FaceOpen(key);
  const int32_t b = Zvpub_Font_FaceOpen(key);
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_LT(Zvpub_Font_FaceOpen(key), 0) << "a third handle of an app";
  EXPECT_TRUE(Zvpub_Font_FaceIsValid(a));
  Zv_Vos_ProcessSetDefaultId(6);
  FontFaceInfo info{};
  // A handle belonging to another app gets the same status as one that names no face at all.
  EXPECT_EQ(Zvpub_Font_FaceGetInfo(a, &info), 7) << "another app's handle";
  Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
  const int32_t c = Zvpub_Font_FaceOpen(key);
  const int32_t d = Zvpub_Font_FaceOpen(key);
  EXPECT_GT(c, 0);
  EXPECT_GT(d, 0);
  EXPECT_LT(Zvpub_Font_FaceOpen(key), 0) << "all four slots taken";
  // Handles are resolved for the current app, so each pair is released under the app that opened
  // it, with a switch back to 5 in between.
  Zvpub_Font_FaceRelease(c);
  Zvpub_Font_FaceRelease(d);
  Zv_Vos_ProcessSetDefaultId(5);
  Zvpub_Font_FaceRelease(a);
  Zvpub_Font_FaceRelease(b);
  EXPECT_FALSE(Zvpub_Font_FaceIsValid(a));
  StderrCapture capture;
  // Releasing a handle a second time is not fatal; it shows only as a log line naming the
  // function.
  Zvpub_Font_FaceRelease(a);
  EXPECT_NE(capture.text().find("Zvpub_Font_FaceRelease"), std::string::npos);
}

TEST_F(FontManagerTest, LanguagesEnableTheirFallbacksAndAnUnknownOneNone) {
  // Reads the states afresh at each call and keeps the order of the catalogue, which is why the
  // result can be compared with a plain ordered list.
  const auto fallbacks = [&] {
    std::vector<std::string> names;
    for (const FontFaceView& f : m_fonts->faces()) {
      if (f.state == kzv_face_fallback) names.emplace_back(f.postscript_name);
    }
    return names;
  };
  EXPECT_TRUE(fallbacks().empty());
  ASSERT_EQ(Zv_Gui_FontSetLanguage(key_zhcn), 0);
  EXPECT_EQ(fallbacks(), (std::vector<std::string>{"NotoColorEmoji", "NotoSansCJK-Light"}));
  // Setting the current language again must neither drop its fallbacks nor add to them.
  ASSERT_EQ(Zv_Gui_FontSetLanguage(key_zhcn), 0);
  EXPECT_EQ(fallbacks().size(), 2u);
  // An unknown language is accepted with status 0, yet it still replaces the earlier one, so the
  // earlier fallbacks must go.
  ASSERT_EQ(Zv_Gui_FontSetLanguage(0x78787878), 0);  // "xxxx": no locale row
  EXPECT_TRUE(fallbacks().empty());
  ASSERT_EQ(Zv_Gui_FontSetLanguage(key_enus), 0);
  EXPECT_EQ(Zv_Gui_FontClearLanguage(), 0u);
  EXPECT_TRUE(fallbacks().empty());
  EXPECT_EQ(m_fonts->language(), 0u);
}

TEST_F(FontManagerTest, UnreadableFilesBecomeUnusableFacesWithOneLogLineEach) {
  FontTree::enter();
  std::filesystem::create_directories(FontTree::root() + "/Resources/fonts");
  {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the manager reads the file.
    std::ofstream(FontTree::root() + "/Resources/fonts/Garbage.ttf") << "not a font at all";
  }
  // The readable file comes last, so finding it installed shows that reading goes on after a
  // missing file and after a malformed one.
  static constexpr const char* files[] = {"./Resources/fonts/Absent.ttf",
                                          "./Resources/fonts/Garbage.ttf",
                                          "./Resources/fonts/OpenSans-Bold.ttf"};
  // Must come before start, because the log lines are written while the files are being read.
  StderrCapture capture;
  start(FontManagerOptions{kzv_font_pool_size_default, files});
  const std::vector<FontFaceView> faces = m_fonts->faces();
  ASSERT_EQ(faces.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    // An unusable face keeps its place in the list, with an empty name and identity 0, so indexes
    // still match the file list.
    EXPECT_EQ(faces[i].state, kzv_face_unusable);
    EXPECT_EQ(faces[i].file_name, "");
    EXPECT_EQ(faces[i].identity, 0u);
  }
  EXPECT_EQ(faces[2].state, kzv_face_installed);
  EXPECT_EQ(count_of(capture.text(), "(font_info_ptr == NULL)"), 2);
  std::filesystem::remove(FontTree::root() + "/Resources/fonts/Garbage.ttf");
}

// Faces close, least recently used first, when FreeType runs out of the pool; a pool too
// small for any face leaves the faces unusable instead of stopping the system.
TEST_F(FontManagerTest, ASmallPoolClosesIdleFacesAndATinyOneFailsWithoutStopping) {
  start(FontManagerOptions{160 * 1024, font_catalogue_files()});
  const char* names[] = {"OpenSans-Regular", "OpenSans-Bold", "OpenSans-Light",
                         "OpenSans-Italic", "OpenSans-Semibold"};
  for (const char* name : names) {
    const int32_t handle = open(name);
    FontGlyph g{};
    ASSERT_EQ(Zvpub_Font_GlyphLoad(handle, 30, 'g', &g), 0) << name;
    EXPECT_LE(m_fonts->pool_in_use(), 160u * 1024);
    // Once released, a face has no handle left and may be closed to make room for the next one.
    Zvpub_Font_FaceRelease(handle);
  }
  EXPECT_LT(m_fonts->open_face_count(), std::size(names)) << "older faces were closed";

  StderrCapture capture;
  // At 16 KiB not even one face can be read. Starting must still return, and a lookup then ends in
  // the ordinary not-found status.
  start(FontManagerOptions{16 * 1024, font_catalogue_files()});
  for (const FontFaceView& f : m_fonts->faces()) EXPECT_EQ(f.state, kzv_face_unusable);
  uint32_t key = 0;
  EXPECT_EQ(Zvpub_Font_FaceFind("OpenSans-Regular", 0, 400, 5, &key), 14);
}

TEST_F(FontManagerTest, InitTwiceFailsAndAHandleKeptAcrossADestroyNamesNoFace) {
  EXPECT_EQ(Zv_Gui_FontInit(), 3);
  const int32_t handle = open("OpenSans-Regular");
  Zv_Gui_FontDestroy();
  EXPECT_FALSE(Zvpub_Font_FaceIsValid(handle)) << "destroying takes the handles back";
  EXPECT_FALSE(m_fonts->initialised());
  ASSERT_EQ(Zv_Gui_FontInit(), 0);
  FontFaceInfo info{};
  // The old handle number must stay dead even after a new init, or a caller that kept it would
  // reach a face it never opened.
  EXPECT_EQ(Zvpub_Font_FaceGetInfo(handle, &info), 7);
  EXPECT_EQ(Zvpub_Font_SetRenderMode(2), 0);
  EXPECT_EQ(Zvpub_Font_SetRenderMode(5), 1);
}

}  // namespace
