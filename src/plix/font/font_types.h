#pragma once
// The font manager's records: faces, face information, size metrics and rendered glyphs.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

// Face states.
inline constexpr uint32_t kzv_face_unusable = 0;
inline constexpr uint32_t kzv_face_fallback = 1;  // enabled for the current language
inline constexpr uint32_t kzv_face_installed = 2;

inline constexpr uint32_t kzv_font_owner_none = 127;
inline constexpr uint32_t kzv_font_file_name_size = 64;
inline constexpr uint32_t kzv_font_postscript_size = 32;
inline constexpr uint32_t kzv_font_family_size = 24;

// Pixel formats of rendered glyphs.
inline constexpr uint32_t kzv_glyph_format_rle = 0x10080008;
inline constexpr uint32_t kzv_glyph_format_bgra = 0x01208888;

// One record per catalogue file, allocated from the font pool; the links belong to the
// manager's lists and every field is read and written under the manager's mutex.
struct FontFace {
  FontFace* lru_next;  // the open faces, most recently used first
  FontFace* lru_prev;
  FontFace* next;  // the catalogue list
  uint32_t state;
  uint32_t identity;
  char file_name[kzv_font_file_name_size];
  char postscript_name[kzv_font_postscript_size];
  char family_name[kzv_font_family_size];
  uint32_t weight;
  uint32_t style;  // 0 upright, 1 italic, 2 oblique
  uint32_t width;
  uint8_t kerning;
  uint32_t postscript_key;
  uint32_t family_key;
  uint32_t cached_char;
  uint32_t cached_glyph;
  int32_t strike_index;
  uint32_t pixel_size;
  uint16_t requested_size;
  uint32_t owner;
  FT_Face ft_face;
  // Whether the face is in the list of open faces.
  bool lru_linked;
  // The file stream FreeType reads the face through while it is open.
  FT_StreamRec stream;
};

struct FontFaceInfo {
  uint32_t identity;
  char file_name[kzv_font_file_name_size];
  char postscript_name[kzv_font_postscript_size];
  char family_name[kzv_font_family_size];
  uint32_t weight;
  uint32_t style;
  uint32_t width;
  uint32_t kerning;
};

struct FontSizeMetrics {
  uint32_t face_identity;
  uint16_t pixel_size;
  int16_t line_height;
  int16_t ascender;
  int16_t descender;
};

// Filled by glyph loading; the caller owns the data buffer.
struct FontGlyph {
  uint32_t code_point;
  FontFace* face;
  uint16_t pixel_size;
  int16_t advance;
  int16_t left;
  int16_t top;
  int16_t width;
  int16_t rows;
  uint32_t pixel_format;
  uint32_t stride;
  uint32_t data_size;  // in: the buffer's capacity; out: the bytes used or needed
  uint8_t* data;
};
