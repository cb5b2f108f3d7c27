/*
 * Serves font lookups, metrics, kerning and glyph images from a shared list of face records, using
 * FreeType. Initialisation reads names and classes from the files and closes them again. After
 * that a name is turned into a PostScript key, the key into a handle, and the handle back into a
 * record whenever a size or glyph is wanted. Those calls reopen the FreeType face on demand, and
 * when the pool refuses memory they close faces from the back of the LRU list and try again.
 * Choosing a language only re-marks records as fallbacks, so it has to follow initialisation. The
 * free functions at the end forward to the installed manager.
 */
#include "plix/font/font_manager.h"

#include <ft2build.h>
#include FT_MODULE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <new>

#include "base/i18n/string_table.h"
#include "base/sys/assert.h"
#include "base/vos/thread.h"
#include "plix/font/glyph_rle.h"

namespace {

constexpr uint32_t module_gui = 2;

// Statuses of the manager's interface.
constexpr int status_ok = 0;
constexpr int status_bad_argument = 1;
constexpr int status_no_memory = 2;  // also: the caller's buffer is too small
// Covers a failed initialisation as well as any FreeType error that closing other faces cannot
// cure.
constexpr int status_freetype = 3;
// Also returned when no size can be selected, or when the pool cannot hold a glyph even with every
// other face closed.
constexpr int status_bad_handle = 7;
// face_open returns this negated, as -14, because its positive results are handles.
constexpr int status_not_found = 14;

// Reports and returns, unlike ZV_VERIFY; each caller carries on with its own failure path.
void log_assert(const char* function, const char* expression) {
  ASSERT_Log(module_gui, 0, __FILE__, __LINE__, function, expression);
}

// FreeType's 26.6 value in whole pixels, halves away from zero.
int32_t round_26_6(FT_Pos value) {
  return static_cast<int32_t>(value >= 0 ? (value + 32) / 64 : -((-value + 32) / 64));
}

// Copies an sfnt name: byte for byte for language 0, else the low byte of each UTF-16BE unit.
uint32_t copy_name(const FT_SfntName& name, char* out, uint32_t limit) {
  uint32_t length = 0;
  if (name.language_id == 0) {
    for (FT_UInt i = 0; i < name.string_len && length < limit; ++i) {
      out[length++] = static_cast<char>(name.string[i]);
    }
  } else {
    // Starting at 1 picks the low byte of each big-endian unit: 00 41 00 62 becomes "Ab".
    for (FT_UInt i = 1; i < name.string_len && length < limit; i += 2) {
      out[length++] = static_cast<char>(name.string[i]);
    }
  }
  out[length] = '\0';
  return fletcher32(reinterpret_cast<const uint8_t*>(out), length);
}

zv::plix::FontManager& manager() { return zv::plix::FontManager::the(); }

}  // namespace

namespace zv::plix {

// Sets up only the lock and the handle table, which live as long as the manager; FreeType and the
// faces come and go with init and destroy.
FontManager::FontManager(FontManagerOptions options) : m_options(options) {
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_lock, "GUI Font") == kzv_ok);
  ZV_VERIFY(Zv_Handle_Init(&m_handles, m_slots, kzv_font_handle_slots, 2, 4, true, "Font") ==
            kzv_ok);
}

FontManager::~FontManager() {
  // Must run before the mutex is deleted, because destroy takes it.
  destroy();
  static_cast<void>(Zv_Vos_MutexDelete(&m_lock));
}

bool FontManager::initialised() {
  vos::VosMutexGuard hold(m_lock);
  return m_memory != nullptr;
}

int FontManager::init() {
  // Start-up calls this before any app uses fonts; the lock only satisfies the analysis.
  vos::VosMutexGuard hold(m_lock);
  // A non-null pool is the mark of an initialised manager; destroy and the failure path below
  // reset it for that reason.
  if (m_memory != nullptr) return status_freetype;
  m_memory = std::make_unique<FontMemory>(m_options.pool_size);
  if (FT_New_Library(m_memory->record(), &m_library) != 0) {
    m_library = nullptr;
    m_memory.reset();
    return status_freetype;
  }
  // The library's module classes are not exported: the default set (TrueType, CFF, sfnt and
  // the smooth rasterisers among them) registers them.
  FT_Add_Default_Modules(m_library);
  m_faces = nullptr;
  m_lru_front = m_lru_back = nullptr;
  font_info_open_face_count = 0;
  // Appending through a tail pointer keeps the list in catalogue order, which decides ties in
  // face_find and the order in which fallbacks are tried.
  FontFace** tail = &m_faces;
  for (const char* path : m_options.files) {
    FT_Memory memory = m_memory->record();
    // Face records come from the same pool as FreeType's own data, so they count towards its size,
    // and destroy has to return them through the same memory record.
    void* block = memory->alloc(memory, sizeof(FontFace));
    ZV_VERIFY(block != nullptr);
    auto* face = new (block) FontFace{};
    face->strike_index = -1;
    face->owner = kzv_font_owner_none;
    *tail = face;
    tail = &face->next;
    read_face(face, path);
  }
  // No face is marked as a fallback yet. A key left over from before a destroy would make
  // set_language return early for that same language, leaving it without fallbacks.
  m_language.store(0);
  return status_ok;
}

// Fills the parts of a record that outlive its FreeType face. A file that cannot be opened keeps
// its place in the list, but as unusable and with an empty file name, so face_open_by_file and
// set_language pass over it.
void FontManager::read_face(FontFace* face, const char* path) {
  ZV_VERIFY(std::strlen(path) < kzv_font_file_name_size);
  face->state = kzv_face_installed;
  std::strncpy(face->file_name, path, kzv_font_file_name_size - 1);
  if (open(face, true) != status_ok) {
    log_assert("_fontFaceInit", "(font_info_ptr == NULL)");
    face->state = kzv_face_unusable;
    face->file_name[0] = '\0';
    return;
  }
  // A size of 0 means none was asked for yet, so open does not try to restore one.
  face->requested_size = 0;
  face->kerning = FT_HAS_KERNING(face->ft_face) ? 1 : 0;
  const FT_UInt names = FT_Get_Sfnt_Name_Count(face->ft_face);
  // A file can carry the same name for several platforms and languages; each match overwrites the
  // one before, so the last readable record wins.
  for (FT_UInt i = 0; i < names; ++i) {
    FT_SfntName name{};
    if (FT_Get_Sfnt_Name(face->ft_face, i, &name) != 0) continue;
    if (name.name_id == TT_NAME_ID_PS_NAME) {
      face->postscript_key = copy_name(name, face->postscript_name, kzv_font_postscript_size - 1);
    } else if (name.name_id == TT_NAME_ID_FONT_FAMILY) {
      face->family_key = copy_name(name, face->family_name, kzv_font_family_size - 1);
    }
  }
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face->ft_face, FT_SFNT_OS2));
  // FreeType marks a missing OS/2 table with version 0xFFFF; such a face gets the regular weight
  // and normal width instead.
  if (os2 != nullptr && os2->version != 0xFFFF) {
    face->weight = os2->usWeightClass;
    face->width = os2->usWidthClass;
    // Bit 0 is italic and bit 9 oblique. Italic is tested first, so a face with both bits set gets
    // style 1.
    face->style = (os2->fsSelection & 1) != 0 ? 1 : (os2->fsSelection & (1 << 9)) != 0 ? 2 : 0;
  } else {
    face->weight = 400;
    face->width = 5;
    face->style = 0;
  }
  // Only the record is needed from here on; closing gives the pool back before the next file is
  // read.
  static_cast<void>(close(face));
  // The counter is not reset by destroy, so a face read after a new initialisation gets a new
  // identity.
  face->identity = m_next_identity++;
}

// Makes a single attempt and closes no other face. status_ok alone does not mean success: a file
// that FreeType rejects for another reason leaves ft_face null, which open checks after its loop.
int FontManager::open_new(FontFace* face) {
  if (zv_font_stream_open(&face->stream, face->file_name) != 0) return status_not_found;
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = &face->stream;
  FT_Face opened = nullptr;
  // FreeType closes the stream itself when the face fails to open or is done. A face that
  // opened while the pool refused something lacks a table: it counts as out of memory.
  const uint32_t refusals = m_memory->refusals();
  const FT_Error error = FT_Open_Face(m_library, &args, 0, &opened);
  if (m_memory->refusals() != refusals) {
    if (error == 0) static_cast<void>(FT_Done_Face(opened));
    return status_no_memory;
  }
  if (error == FT_Err_Out_Of_Memory) return status_no_memory;
  if (error == FT_Err_Cannot_Open_Resource) return status_not_found;
  face->ft_face = error == 0 ? opened : nullptr;
  return status_ok;
}

// Brings the face into memory if needed and updates its place in the LRU list. A probe only wants
// to know whether a character exists, so a face opened for one is queued as the next to be closed.
int FontManager::open(FontFace* face, bool probe) {
  if (face->ft_face != nullptr) {
    lru_touch(face, probe);
    return status_ok;
  }
  // Whatever was cached belonged to the previous FreeType face and must not be taken for the state
  // of the new one.
  face->lru_linked = false;
  face->cached_char = 0;
  face->cached_glyph = 0;
  face->strike_index = -1;
  face->pixel_size = 0;
  face->owner = kzv_font_owner_none;
  int result = open_new(face);
  // Each turn closes one open face, so the loop ends with a result or an empty LRU list. The face
  // being opened is not linked yet, so it cannot be picked itself.
  while (result == status_no_memory) {
    if (close_oldest(nullptr) != status_ok) {
      // The pool cannot hold this face even alone: the face stays closed.
      log_assert("_faceOpen", "font pool exhausted");
      return status_freetype;
    }
    result = open_new(face);
  }
  if (face->ft_face == nullptr) return status_freetype;
  face->owner = Zv_Vos_ProcessGetCurrentId();
  // A new FreeType face has no size selected. Restoring the last one lets size_select go on
  // trusting requested_size after the face was closed in between.
  if (face->requested_size != 0) static_cast<void>(set_size(face, face->requested_size));
  lru_touch(face, probe);
  return status_ok;
}

// Also accepts a face that is already closed. The record, its names and its requested size stay,
// so open can bring it back later.
int FontManager::close(FontFace* face) {
  lru_remove(face);
  if (face->ft_face == nullptr) return status_ok;
  const FT_Error error = FT_Done_Face(face->ft_face);
  face->ft_face = nullptr;
  face->owner = kzv_font_owner_none;
  return error != 0 ? status_freetype : status_ok;
}

// Takes the face at the back of the list, skipping except, whose glyph slot the caller is still
// using. status_not_found tells the retry loops that nothing more can be freed.
int FontManager::close_oldest(const FontFace* except) {
  FontFace* candidate = m_lru_back;
  while (candidate != nullptr && candidate == except) candidate = candidate->lru_prev;
  if (candidate == nullptr) return status_not_found;
  lru_remove(candidate);
  // A linked face is an open one: open links it only once FreeType has succeeded, and both ways of
  // closing unlink it.
  ZV_VERIFY(candidate->ft_face != nullptr);
  static_cast<void>(FT_Done_Face(candidate->ft_face));
  candidate->ft_face = nullptr;
  candidate->owner = kzv_font_owner_none;
  return status_ok;
}

// A face that was already open moves to the front even on a probe; only a newly opened one goes to
// the back. If glyph_create then uses the probed face, size_select moves it to the front.
void FontManager::lru_touch(FontFace* face, bool probe) {
  if (face->lru_linked) {
    if (m_lru_front == face) return;
    lru_remove(face);
    // lru_remove has just taken the face out and lowered the count; the code below links it again
    // and raises the count back.
    probe = false;
  }
  face->lru_linked = true;
  ++font_info_open_face_count;
  if (probe) {
    face->lru_next = nullptr;
    face->lru_prev = m_lru_back;
    if (m_lru_back != nullptr) m_lru_back->lru_next = face;
    m_lru_back = face;
    if (m_lru_front == nullptr) m_lru_front = face;
  } else {
    face->lru_prev = nullptr;
    face->lru_next = m_lru_front;
    if (m_lru_front != nullptr) m_lru_front->lru_prev = face;
    m_lru_front = face;
    if (m_lru_back == nullptr) m_lru_back = face;
  }
}

void FontManager::lru_remove(FontFace* face) {
  // Makes a second removal harmless, so the open face count cannot drop twice for one face.
  if (!face->lru_linked) return;
  (face->lru_prev != nullptr ? face->lru_prev->lru_next : m_lru_front) = face->lru_next;
  (face->lru_next != nullptr ? face->lru_next->lru_prev : m_lru_back) = face->lru_prev;
  face->lru_next = face->lru_prev = nullptr;
  face->lru_linked = false;
  --font_info_open_face_count;
}

// Returns the size now in force, or 0 on failure. The face must be open.
uint32_t FontManager::set_size(FontFace* face, uint16_t size) {
  FT_Face ft = face->ft_face;
  face->strike_index = -1;
  uint32_t result = 0;
  if (FT_IS_SCALABLE(ft)) {
    // With both resolutions 0 FreeType assumes 72 dpi, where one point is one pixel, so the size
    // in pixels only needs scaling to 26.6.
    result = FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(size) * 64, 0, 0) == 0 ? size : 0;
  } else {
    // Bitmap faces offer fixed strikes only. An exact match wins, then the largest strike below
    // the size, and only if there is none the smallest above it. With strikes of 20, 40 and 64, a
    // request for 32 selects 20 and a request for 16 also selects 20.
    int best = -1;
    uint32_t best_size = 0;
    for (int i = 0; i < ft->num_fixed_sizes; ++i) {
      const uint32_t nominal = static_cast<uint32_t>((ft->available_sizes[i].size + 63) / 64);
      if (nominal == size) {
        best = i;
        best_size = nominal;
        break;
      }
      const bool better = best < 0 ||
                          (nominal < size && (best_size > size || nominal > best_size)) ||
                          (nominal > size && best_size > size && nominal < best_size);
      if (better) {
        best = i;
        best_size = nominal;
      }
    }
    if (best >= 0 && FT_Select_Size(ft, best) == 0) {
      face->strike_index = best;
      result = best_size;
    }
  }
  face->pixel_size = result;
  // Stored even on failure; size_select also requires a nonzero pixel_size, so a failed size is
  // tried again.
  face->requested_size = size;
  return result;
}

// Callers test the result for 0 and read pixel_size for the size in force, which for a bitmap face
// can differ from the one requested.
uint32_t FontManager::size_select(FontFace* face, uint16_t size) {
  if (face == nullptr || open(face, false) != status_ok) return 0;
  if (size == face->requested_size && face->pixel_size != 0) return size;
  return set_size(face, size);
}

// Remembers the last character looked up, misses included, so glyph_create after a fallback search
// does not search the character map again. Returns 0 when the face lacks the character or cannot
// be opened.
uint32_t FontManager::glyph_index(FontFace* face, uint32_t code_point) {
  if (face == nullptr || open(face, true) != status_ok) return 0;
  // Character 0 is the empty state of the cache set by open, so it is never answered from it.
  if (face->cached_char == code_point && code_point != 0) return face->cached_glyph;
  FT_UInt index = FT_Get_Char_Index(face->ft_face, code_point);
  // Characters 16 to 25 stand in for the digits when the face does not map them itself: 16 + 32 =
  // 48, which is '0', and 25 gives '9'.
  if (index == 0 && code_point >= 16 && code_point <= 25) {
    index = FT_Get_Char_Index(face->ft_face, code_point + 32);
  }
  face->cached_char = code_point;
  face->cached_glyph = index;
  return index;
}

// Loads (and with render, rasterises) a glyph into the face's slot, closing other faces while
// FreeType runs out of pool memory: 0, 2 when nothing is left to close, 3 for another error.
int FontManager::load_with_retry(FontFace* face, uint32_t index, bool render) {
  for (;;) {
    // FreeType can report success although an allocation failed along the way, so the refusal
    // count is compared as well as the error.
    const uint32_t refusals = m_memory->refusals();
    FT_Error error = 0;
    if (!render) {
      FT_Int32 flags = m_load_flags;
      // Without this flag FreeType does not deliver the BGRA bitmaps of a colour face.
      if (FT_HAS_COLOR(face->ft_face)) flags |= FT_LOAD_COLOR;
      error = FT_Load_Glyph(face->ft_face, index, flags);
    } else {
      error = FT_Render_Glyph(face->ft_face->glyph, FT_RENDER_MODE_NORMAL);
    }
    const bool refused = m_memory->refusals() != refusals;
    if (error == 0 && !refused) return status_ok;
    if (error != FT_Err_Out_Of_Memory && !refused) return status_freetype;
    // The face itself is spared: closing it would free the glyph slot that is being filled or
    // rendered.
    if (close_oldest(face) != status_ok) {
      log_assert("_glyphCreate", "font pool exhausted");
      return status_no_memory;
    }
  }
}

// Works in two steps for the caller. With a null data pointer it fills in the metrics and the
// bytes needed without rendering; with a buffer it also writes the image and sets data_size to the
// bytes used.
int FontManager::glyph_create(FontFace* face, uint16_t size, uint32_t code_point,
                              FontGlyph* glyph) {
  uint32_t index = glyph_index(face, code_point);
  // A missing character is logged but not refused: index 0 is the font's own missing-glyph shape,
  // and that is what gets drawn.
  if (index == 0) {
    ASSERT_LogData(module_gui, 0, __FILE__, __LINE__, "_glyphCreate", "(glyph_index!=0)",
                   &code_point, sizeof code_point);
  }
  if (size_select(face, size) == 0) return status_bad_handle;
  const int loaded = load_with_retry(face, index, false);
  // Pool exhaustion is turned into another status, because status_no_memory from this method tells
  // the caller to come back with a larger buffer.
  if (loaded == status_no_memory) return status_bad_handle;
  if (loaded != status_ok) return loaded;

  FT_GlyphSlot slot = face->ft_face->glyph;
  const FT_Glyph_Metrics& m = slot->metrics;
  // The left bearing is rounded away from zero, so 70 becomes 2 and -70 becomes -2.
  const FT_Pos bearing_x = m.horiBearingX;
  const int32_t left = static_cast<int32_t>(bearing_x > 0 ? (bearing_x + 63) / 64
                                                          : -((-bearing_x + 63) / 64));
  const int32_t top = static_cast<int32_t>((m.horiBearingY + 63) / 64);
  // The parts above and below the baseline are rounded up separately so that the baseline falls on
  // a pixel row. With horiBearingY 640 and height 800, top is 703 / 64 = 10, the part below is 223
  // / 64 = 3, and rows is 13.
  const int32_t rows = top + static_cast<int32_t>((m.height - m.horiBearingY + 63) / 64);
  const int32_t width = static_cast<int32_t>(m.width / 64);
  glyph->code_point = code_point;
  glyph->face = face;
  glyph->pixel_size = static_cast<uint16_t>(face->pixel_size);
  glyph->advance = static_cast<int16_t>(round_26_6(m.horiAdvance));
  glyph->left = static_cast<int16_t>(left);
  glyph->top = static_cast<int16_t>(top);
  glyph->width = static_cast<int16_t>(width);
  glyph->rows = static_cast<int16_t>(rows);

  uint32_t needed = 0;
  const bool outline = slot->format == FT_GLYPH_FORMAT_OUTLINE;
  if (outline) {
    glyph->pixel_format = kzv_glyph_format_rle;
    glyph->stride = 0;
    // This is a capacity; the encoded length is known only after rendering and replaces it at the
    // end.
    needed = rle_capacity_for(width, rows);
  } else if (slot->format == FT_GLYPH_FORMAT_BITMAP &&
             slot->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
    glyph->pixel_format = kzv_glyph_format_bgra;
    glyph->stride = static_cast<uint32_t>(std::max(width, 0)) * 4;
    needed = width > 0 && rows > 0 ? static_cast<uint32_t>(rows) * glyph->stride : 0;
  } else {
    log_assert("_glyphCreate", "false");
    return status_bad_handle;
  }
  if (glyph->data == nullptr) {
    glyph->data_size = needed;
    return status_ok;
  }
  if (glyph->data_size < needed) {
    // The caller learns the bytes needed, so that it can retry with a larger buffer.
    glyph->data_size = needed;
    return status_no_memory;
  }
  // A box without pixels succeeds with no data and skips rendering.
  if (needed == 0) {
    glyph->data_size = 0;
    return status_ok;
  }
  // Both failures become status_freetype, again so that status_no_memory keeps its one meaning.
  // For a glyph that is already a bitmap FreeType has nothing to render.
  const int rendered = load_with_retry(face, index, true);
  if (rendered != status_ok) return status_freetype;
  const FT_Bitmap& bitmap = slot->bitmap;
  const int32_t pitch = bitmap.pitch;
  const uint8_t* top_row = bitmap.buffer;
  // A negative pitch means the bottom row is stored first. For 3 rows and a pitch of -8 the top
  // row starts at byte 16, and adding the pitch then walks down through 8 and 0.
  if (pitch < 0 && top_row != nullptr) {
    top_row += static_cast<ptrdiff_t>(bitmap.rows - 1) * -pitch;
  }
  if (outline) {
    // Rows go in top-down from the 8-bit rendering, clipped to the glyph's box.
    RleEncoder encoder;
    rle_init(&encoder, glyph->data, width, rows, static_cast<int16_t>(left),
             static_cast<int16_t>(top), glyph->data_size);
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      rle_add_bitmap(&encoder, top_row, static_cast<int32_t>(bitmap.width),
                     static_cast<int32_t>(bitmap.rows), pitch, slot->bitmap_left,
                     slot->bitmap_top);
    }
    uint32_t written = 0;
    rle_finish(&encoder, &written);
    glyph->data_size = written;
    return status_ok;
  }
  if (pitch % 4 != 0) return status_freetype;
  // The strike's bitmap and the box computed from the metrics can differ in size. Only their
  // overlap is copied, and clearing the buffer first leaves the rest transparent.
  const uint32_t copy_rows = std::min<uint32_t>(static_cast<uint32_t>(rows), bitmap.rows);
  const uint32_t copy_bytes =
      std::min<uint32_t>(glyph->stride, static_cast<uint32_t>(bitmap.width) * 4);
  std::memset(glyph->data, 0, needed);
  for (uint32_t r = 0; r < copy_rows; ++r) {
    std::memcpy(glyph->data + r * glyph->stride, top_row + static_cast<ptrdiff_t>(r) * pitch,
                copy_bytes);
  }
  glyph->data_size = needed;
  return status_ok;
}

int FontManager::glyph_load_with_fallback(FontFace* face, uint16_t size, uint32_t code_point,
                                          FontGlyph* glyph) {
  // The requested face wins whenever it has the character; fallbacks are consulted only on a miss.
  if (m_faces == nullptr || glyph_index(face, code_point) != 0) {
    return glyph_create(face, size, code_point, glyph);
  }
  // Open fallback faces first; closed ones are opened for probing only while some remain.
  int closed = 0;
  // Costs no file access, since the faces examined here are already open.
  for (FontFace* f = m_faces; f != nullptr; f = f->next) {
    if (f == face || f->state != kzv_face_fallback) continue;
    if (f->ft_face == nullptr) {
      ++closed;
    } else if (glyph_index(f, code_point) != 0) {
      return glyph_create(f, size, code_point, glyph);
    }
  }
  // Every probe here may read a file and close another face. A fallback opened in vain sits at the
  // back of the LRU list, so it is the first to make room for the next one.
  for (FontFace* f = m_faces; f != nullptr && closed > 0; f = f->next) {
    if (f == face || f->state != kzv_face_fallback || f->ft_face != nullptr) continue;
    --closed;
    if (glyph_index(f, code_point) != 0) return glyph_create(f, size, code_point, glyph);
  }
  // No fallback has the character, so the requested face draws its missing-glyph shape.
  return glyph_create(face, size, code_point, glyph);
}

// The kerning flag read at initialisation answers for faces without a kerning table, so they are
// not opened for nothing.
int32_t FontManager::kerning(FontFace* face, uint16_t size, uint32_t first, uint32_t second) {
  if (face == nullptr || face->kerning == 0 || first == 0 || second == 0) return 0;
  if (open(face, false) != status_ok) return 0;
  const uint32_t left = glyph_index(face, first);
  const uint32_t right = glyph_index(face, second);
  // The size has to be in force before the query, because the default mode returns a distance
  // scaled to the current size.
  if (left == 0 || right == 0 || size_select(face, size) == 0) return 0;
  FT_Vector delta{};
  if (FT_Get_Kerning(face->ft_face, left, right, FT_KERNING_DEFAULT, &delta) != 0) {
    log_assert("_glyphKerningGet", "(rc == 0)");
    return 0;
  }
  return round_26_6(delta.x);
}

// Null when the key matches no supported locale; callers then use no substitutes and no fallbacks.
const FontLocaleEntry* FontManager::locale_row(uint32_t key) const {
  for (const FontLocaleEntry& row : font_locales()) {
    if (font_locale_key(row.locale) == key) return &row;
  }
  return nullptr;
}

// The handle must belong to the calling process. The pointer from the table is only compared with
// the list and not read before it is found there.
FontFace* FontManager::resolve(int32_t handle) {
  if (handle <= 0) return nullptr;
  auto* face = static_cast<FontFace*>(
      Zv_Handle_Get(&m_handles, handle, Zv_Vos_ProcessGetCurrentId(), kzv_handle_type_font));
  for (FontFace* f = m_faces; f != nullptr; f = f->next) {
    if (f == face) return face;
  }
  return nullptr;
}

// The first test needs no lock because the key is atomic. An unknown key is stored too and leaves
// every usable face an ordinary one.
int FontManager::set_language(uint32_t key) {
  if (key == m_language.load()) return status_ok;
  vos::VosMutexGuard hold(m_lock);
  m_language.store(key);
  const FontLocaleEntry* row = locale_row(key);
  for (FontFace* f = m_faces; f != nullptr; f = f->next) {
    if (f->state == kzv_face_unusable) continue;
    // Clearing the mark first drops the previous language's fallbacks before those of the new row
    // are set.
    f->state = kzv_face_installed;
    if (row == nullptr) continue;
    for (uint32_t i = 0; i < row->fallback_count; ++i) {
      if (std::strncmp(f->file_name, row->fallback_files[i], kzv_font_file_name_size) == 0) {
        f->state = kzv_face_fallback;
      }
    }
  }
  return status_ok;
}

uint32_t FontManager::clear_language() {
  vos::VosMutexGuard hold(m_lock);
  m_language.store(0);
  for (FontFace* f = m_faces; f != nullptr; f = f->next) {
    if (f->state == kzv_face_fallback) f->state = kzv_face_installed;
  }
  return 0;
}

// Does nothing on a manager that is not initialised, so the destructor can call it after an
// explicit destroy. The order matters: faces go before the library, and the pool goes last because
// both are freed through it.
void FontManager::destroy() {
  vos::VosMutexGuard hold(m_lock);
  if (m_memory == nullptr) return;
  FT_Memory memory = m_memory->record();
  for (FontFace* f = m_faces; f != nullptr;) {
    // Read before the record is freed, since the link lives inside it.
    FontFace* next = f->next;
    static_cast<void>(close(f));
    f->~FontFace();
    memory->free(memory, f);
    f = next;
  }
  m_faces = nullptr;
  // Handles of the faces just freed are taken back, so that one kept by an app names nothing
  // after a new initialisation.
  for (ZvProcessId app = 0; app < kzv_app_id_none; ++app) {
    static_cast<void>(Zv_Handle_CleanupHandlesForApp(app, &m_handles));
  }
  if (font_info_open_face_count != 0) log_assert("Zv_Gui_FontDestroy", "font_info_open_face_count == 0");
  font_info_open_face_count = 0;
  m_lru_front = m_lru_back = nullptr;
  if (FT_Done_Library(m_library) != 0) log_assert("Zv_Gui_FontDestroy", "rc == 0");
  m_library = nullptr;
  m_memory.reset();
}

// Turns a name into the PostScript key that face_open expects. An alias is first replaced by the
// current locale's substitute. A PostScript match then wins outright, whatever the style, weight
// and width; otherwise the best member of the matching family is taken.
int FontManager::face_find(const char* name, uint32_t style, uint32_t weight, uint32_t width,
                           uint32_t* out_key) {
  if (name == nullptr || out_key == nullptr) return status_not_found;
  const auto& aliases = font_aliases();
  // An empty name selects the light, bold or regular system alias by weight, and then passes
  // through the same substitution as an alias given by name.
  if (name[0] == '\0') name = weight == 300 ? aliases[0] : weight == 700 ? aliases[2] : aliases[1];
  for (size_t i = 0; i < aliases.size(); ++i) {
    if (std::strncmp(name, aliases[i], kzv_font_postscript_size) != 0) continue;
    if (const FontLocaleEntry* row = locale_row(m_language.load()); row != nullptr) {
      name = row->substitutes[i];
    }
    break;
  }
  const uint32_t key = fletcher32(reinterpret_cast<const uint8_t*>(name), std::strlen(name));
  vos::VosMutexGuard hold(m_lock);
  for (FontFace* f = m_faces; f != nullptr; f = f->next) {
    if (f->postscript_key == key) {
      *out_key = key;
      return status_ok;
    }
  }
  const FontFace* best = nullptr;
  uint32_t best_score = 0;
  for (FontFace* f = m_faces; f != nullptr; f = f->next) {
    if (f->family_key != key) continue;
    // The leading 1 lets a family member with no matching attribute still be chosen. For weight
    // 700, style 0, width 5, a face with 400, 0, 5 scores 3 and one with 700, 0, 5 scores 4. On a
    // tie the earlier face in the list stays.
    const uint32_t score = 1 + (f->weight == weight) + (f->style == style) + (f->width == width);
    if (score > best_score) {
      best = f;
      best_score = score;
    }
  }
  if (best == nullptr) return status_not_found;
  *out_key = best->postscript_key;
  return status_ok;
}

// Creates only a handle; the FreeType face is opened by the first call that needs a size or a
// glyph.
int32_t FontManager::face_open(uint32_t key) {
  vos::VosMutexGuard hold(m_lock);
  for (FontFace* f = m_faces; f != nullptr; f = f->next) {
    if (f->postscript_key != key) continue;
    return Zv_Handle_Create(&m_handles, f, Zv_Vos_ProcessGetCurrentId(), kzv_handle_type_font,
                            false, nullptr);
  }
  return -status_not_found;
}

// Reports every failure as 0, including one from the handle table, while face_open passes negative
// statuses on.
int32_t FontManager::face_open_by_file(const char* path) {
  if (path == nullptr) return 0;
  vos::VosMutexGuard hold(m_lock);
  for (FontFace* f = m_faces; f != nullptr; f = f->next) {
    if (f->state == kzv_face_unusable ||
        std::strncmp(f->file_name, path, kzv_font_file_name_size) != 0) {
      continue;
    }
    const int32_t handle = Zv_Handle_Create(&m_handles, f, Zv_Vos_ProcessGetCurrentId(),
                                            kzv_handle_type_font, false, nullptr);
    return handle > 0 ? handle : 0;
  }
  return 0;
}

// Only the handle goes away. The face record is shared, and its FreeType face stays open until the
// LRU list or destroy closes it.
void FontManager::face_release(int32_t handle) {
  if (Zv_Handle_Delete(&m_handles, handle, Zv_Vos_ProcessGetCurrentId()) != kzv_ok) {
    log_assert("Zvpub_Font_FaceRelease", "false");
  }
}

// Does not open the face, so the pointer is null while it is closed, and it is valid only until
// the face is closed again.
int FontManager::face_get_ft_face(int32_t handle, FT_Face* out_face) {
  vos::VosMutexGuard hold(m_lock);
  FontFace* face = resolve(handle);
  if (face == nullptr || out_face == nullptr) return status_bad_handle;
  *out_face = face->ft_face;
  return status_ok;
}

// Answers from the record filled at initialisation, so it works without opening the file.
int FontManager::face_get_info(int32_t handle, FontFaceInfo* out_info) {
  vos::VosMutexGuard hold(m_lock);
  FontFace* face = resolve(handle);
  if (face == nullptr || out_info == nullptr) return status_bad_handle;
  FontFaceInfo& info = *out_info;
  info.identity = face->identity;
  std::memcpy(info.file_name, face->file_name, sizeof info.file_name);
  std::memcpy(info.postscript_name, face->postscript_name, sizeof info.postscript_name);
  std::memcpy(info.family_name, face->family_name, sizeof info.family_name);
  info.weight = face->weight;
  info.style = face->style;
  info.width = face->width;
  info.kerning = face->kerning;
  return status_ok;
}

int FontManager::face_get_metrics(int32_t handle, uint16_t size, FontSizeMetrics* out) {
  if (size == 0 || out == nullptr) return status_bad_argument;
  vos::VosMutexGuard hold(m_lock);
  FontFace* face = resolve(handle);
  if (face == nullptr || size_select(face, size) == 0) return status_bad_handle;
  const FT_Size_Metrics& m = face->ft_face->size->metrics;
  out->face_identity = face->identity;
  out->pixel_size = static_cast<uint16_t>(face->pixel_size);
  out->line_height = static_cast<int16_t>((m.height + 32) / 64);
  out->ascender = static_cast<int16_t>((m.ascender + 32) / 64);
  // The descender is normally negative, so half a pixel is subtracted to round to the nearest:
  // -300 gives -332 / 64 = -5.
  out->descender = static_cast<int16_t>((m.descender - 32) / 64);
  return status_ok;
}

int FontManager::kerning_get(int32_t handle, uint16_t size, uint32_t first, uint32_t second,
                             int32_t* out_pixels) {
  // The output is set to 0 ahead of the remaining checks, so it is defined even when the handle
  // turns out to be bad.
  if (size == 0 || out_pixels == nullptr) return status_bad_argument;
  *out_pixels = 0;
  if (first == 0 || second == 0) return status_ok;
  vos::VosMutexGuard hold(m_lock);
  FontFace* face = resolve(handle);
  if (face == nullptr) return status_bad_handle;
  *out_pixels = kerning(face, size, first, second);
  return status_ok;
}

int FontManager::glyph_load(int32_t handle, uint16_t size, uint32_t code_point, FontGlyph* glyph) {
  if (size == 0 || glyph == nullptr) return status_bad_argument;
  vos::VosMutexGuard hold(m_lock);
  FontFace* face = resolve(handle);
  if (face == nullptr) return status_bad_handle;
  return glyph_load_with_fallback(face, size, code_point, glyph);
}

// Modes 1 to 4 index the table from 0, so mode 2 turns off both the font's own hinting and the
// automatic hinter. The flags are used by glyph loads from now on.
int FontManager::set_render_mode(int mode) {
  static constexpr int32_t flags[] = {0, FT_LOAD_NO_HINTING | FT_LOAD_NO_AUTOHINT,
                                      FT_LOAD_NO_AUTOHINT, FT_LOAD_FORCE_AUTOHINT};
  if (mode < 1 || mode > 4) return status_bad_argument;
  vos::VosMutexGuard hold(m_lock);
  m_load_flags = flags[mode - 1];
  return status_ok;
}

// Asks the handle table alone, without the search through the face list that resolve makes.
bool FontManager::face_is_valid(int32_t handle) {
  return handle > 0 && Zv_Handle_Get(&m_handles, handle, Zv_Vos_ProcessGetCurrentId(),
                                     kzv_handle_type_font) != nullptr;
}

// The names in the result are views into the face records, so they must not be used after destroy.
std::vector<FontFaceView> FontManager::faces() {
  vos::VosMutexGuard hold(m_lock);
  std::vector<FontFaceView> out;
  for (FontFace* f = m_faces; f != nullptr; f = f->next) {
    out.push_back({f->state, f->identity, f->file_name, f->postscript_name, f->family_name,
                   f->weight, f->style, f->width, f->kerning != 0, f->ft_face != nullptr,
                   f->strike_index, f->pixel_size});
  }
  return out;
}

uint32_t FontManager::open_face_count() {
  vos::VosMutexGuard hold(m_lock);
  return font_info_open_face_count;
}

uint32_t FontManager::pool_in_use() {
  vos::VosMutexGuard hold(m_lock);
  return m_memory != nullptr ? m_memory->in_use() : 0;
}

}  // namespace zv::plix

int Zv_Gui_FontInit() { return manager().init(); }
int Zv_Gui_FontSetLanguage(uint32_t language_key) { return manager().set_language(language_key); }
uint32_t Zv_Gui_FontClearLanguage() { return manager().clear_language(); }
void Zv_Gui_FontDestroy() { manager().destroy(); }

int Zvpub_Font_FaceFind(const char* name, uint32_t style, uint32_t weight, uint32_t width,
                        uint32_t* out_key) {
  return manager().face_find(name, style, weight, width, out_key);
}

int32_t Zvpub_Font_FaceOpen(uint32_t key) { return manager().face_open(key); }
int32_t Zvpub_Font_FaceOpenByFile(const char* path) { return manager().face_open_by_file(path); }
void Zvpub_Font_FaceRelease(int32_t handle) { manager().face_release(handle); }

int Zvpub_Font_FaceGetFtFace(int32_t handle, FT_Face* out_face) {
  return manager().face_get_ft_face(handle, out_face);
}

int Zvpub_Font_FaceGetInfo(int32_t handle, FontFaceInfo* out_info) {
  return manager().face_get_info(handle, out_info);
}

int Zvpub_Font_FaceGetMetrics(int32_t handle, uint16_t size, FontSizeMetrics* out_metrics) {
  return manager().face_get_metrics(handle, size, out_metrics);
}

int Zvpub_Font_KerningGet(int32_t handle, uint16_t size, uint32_t first, uint32_t second,
                          int32_t* out_pixels) {
  return manager().kerning_get(handle, size, first, second, out_pixels);
}

int Zvpub_Font_GlyphLoad(int32_t handle, uint16_t size, uint32_t code_point, FontGlyph* glyph) {
  return manager().glyph_load(handle, size, code_point, glyph);
}

int Zvpub_Font_SetRenderMode(int mode) { return manager().set_render_mode(mode); }

bool Zvpub_Font_FaceIsValid(int32_t handle) { return manager().face_is_valid(handle); }
