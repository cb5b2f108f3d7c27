#pragma once
// The font manager: one process-wide set of faces, one per catalogue file, shared by every
// app's widget library. Names and classes of every file are read once at initialisation; a
// face's FreeType face is open only while needed (an LRU of open faces, the least recently
// used closed when FreeType runs out of pool memory). Apps reach faces through handles of the
// "Font" table (4 slots: 2 per app, 4 for a system app).
//
// Locking: the recursive mutex "GUI Font" guards the face list, the LRU, every face record and
// all FreeType work, so FreeType is used by one thread at a time. The handle table has its own
// lock and is taken inside "GUI Font" (never the other way round). Handles are resolved to
// faces of the current face list only, so a handle kept across a destroy and a new
// initialisation names no face.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/installable.h"
#include "base/vos/handle_table.h"
#include "base/vos/sync.h"
#include "plix/font/font_catalogue.h"
#include "plix/font/font_system.h"
#include "plix/font/font_types.h"

inline constexpr uint8_t kzv_handle_type_font = 23;
inline constexpr uint32_t kzv_font_handle_slots = 4;

// Process-wide entry points (the installed manager).
int Zv_Gui_FontInit();
int Zv_Gui_FontSetLanguage(uint32_t language_key);
uint32_t Zv_Gui_FontClearLanguage();
void Zv_Gui_FontDestroy();
int Zvpub_Font_FaceFind(const char* name, uint32_t style, uint32_t weight, uint32_t width,
                        uint32_t* out_key);
int32_t Zvpub_Font_FaceOpen(uint32_t key);
int32_t Zvpub_Font_FaceOpenByFile(const char* path);
void Zvpub_Font_FaceRelease(int32_t handle);
int Zvpub_Font_FaceGetFtFace(int32_t handle, FT_Face* out_face);
int Zvpub_Font_FaceGetInfo(int32_t handle, FontFaceInfo* out_info);
int Zvpub_Font_FaceGetMetrics(int32_t handle, uint16_t size, FontSizeMetrics* out_metrics);
int Zvpub_Font_KerningGet(int32_t handle, uint16_t size, uint32_t first, uint32_t second,
                          int32_t* out_pixels);
int Zvpub_Font_GlyphLoad(int32_t handle, uint16_t size, uint32_t code_point, FontGlyph* glyph);
int Zvpub_Font_SetRenderMode(int mode);
bool Zvpub_Font_FaceIsValid(int32_t handle);

namespace zv::plix {

struct FontManagerOptions {
  // Bytes FreeType may hold at once (faces, sizes, glyph slots).
  uint32_t pool_size = kzv_font_pool_size_default;
  // The catalogue paths, read in this order.
  std::span<const char* const> files = font_catalogue_files();
};

// A face as a test or benchmark sees it.
struct FontFaceView {
  uint32_t state;
  uint32_t identity;
  std::string_view file_name;
  std::string_view postscript_name;
  std::string_view family_name;
  uint32_t weight;
  uint32_t style;
  uint32_t width;
  bool kerning;
  bool open;
  int32_t strike_index;
  uint32_t pixel_size;
};

class FontManager : public Installable<FontManager> {
 public:
  explicit FontManager(FontManagerOptions options = {});
  ~FontManager();
  FontManager(const FontManager&) = delete;
  FontManager& operator=(const FontManager&) = delete;

  // 0; 3 when initialised already or FreeType cannot start.
  int init() EXCLUDES(m_lock);
  int set_language(uint32_t key) EXCLUDES(m_lock);
  uint32_t clear_language() EXCLUDES(m_lock);
  void destroy() EXCLUDES(m_lock);

  int face_find(const char* name, uint32_t style, uint32_t weight, uint32_t width,
                uint32_t* out_key) EXCLUDES(m_lock);
  int32_t face_open(uint32_t key) EXCLUDES(m_lock);
  int32_t face_open_by_file(const char* path) EXCLUDES(m_lock);
  void face_release(int32_t handle);
  int face_get_ft_face(int32_t handle, FT_Face* out_face) EXCLUDES(m_lock);
  int face_get_info(int32_t handle, FontFaceInfo* out_info) EXCLUDES(m_lock);
  int face_get_metrics(int32_t handle, uint16_t size, FontSizeMetrics* out) EXCLUDES(m_lock);
  int kerning_get(int32_t handle, uint16_t size, uint32_t first, uint32_t second,
                  int32_t* out_pixels) EXCLUDES(m_lock);
  int glyph_load(int32_t handle, uint16_t size, uint32_t code_point, FontGlyph* glyph)
      EXCLUDES(m_lock);
  int set_render_mode(int mode) EXCLUDES(m_lock);
  bool face_is_valid(int32_t handle);

  // Inspection for tests and benchmarks.
  std::vector<FontFaceView> faces() EXCLUDES(m_lock);
  uint32_t open_face_count() EXCLUDES(m_lock);
  uint32_t pool_in_use() EXCLUDES(m_lock);
  uint32_t language() const { return m_language.load(); }
  bool initialised() EXCLUDES(m_lock);

 private:
  FontFace* resolve(int32_t handle) REQUIRES(m_lock);
  void read_face(FontFace* face, const char* path) REQUIRES(m_lock);
  int open(FontFace* face, bool probe) REQUIRES(m_lock);
  int open_new(FontFace* face) REQUIRES(m_lock);
  int close(FontFace* face) REQUIRES(m_lock);
  int close_oldest(const FontFace* except) REQUIRES(m_lock);
  void lru_touch(FontFace* face, bool probe) REQUIRES(m_lock);
  void lru_remove(FontFace* face) REQUIRES(m_lock);
  uint32_t set_size(FontFace* face, uint16_t size) REQUIRES(m_lock);
  uint32_t size_select(FontFace* face, uint16_t size) REQUIRES(m_lock);
  uint32_t glyph_index(FontFace* face, uint32_t code_point) REQUIRES(m_lock);
  int load_with_retry(FontFace* face, uint32_t index, bool render) REQUIRES(m_lock);
  int glyph_create(FontFace* face, uint16_t size, uint32_t code_point, FontGlyph* glyph)
      REQUIRES(m_lock);
  int glyph_load_with_fallback(FontFace* face, uint16_t size, uint32_t code_point,
                               FontGlyph* glyph) REQUIRES(m_lock);
  int32_t kerning(FontFace* face, uint16_t size, uint32_t first, uint32_t second)
      REQUIRES(m_lock);
  const FontLocaleEntry* locale_row(uint32_t key) const;

  const FontManagerOptions m_options;
  ZvVosMutex m_lock;  // "GUI Font"
  ZvHandleTable m_handles{};
  ZvHandleSlot m_slots[kzv_font_handle_slots]{};

  std::unique_ptr<FontMemory> m_memory GUARDED_BY(m_lock);
  FT_Library m_library GUARDED_BY(m_lock) = nullptr;
  FontFace* m_faces GUARDED_BY(m_lock) = nullptr;
  FontFace* m_lru_front GUARDED_BY(m_lock) = nullptr;
  FontFace* m_lru_back GUARDED_BY(m_lock) = nullptr;
  uint8_t font_info_open_face_count GUARDED_BY(m_lock) = 0;
  int32_t m_load_flags GUARDED_BY(m_lock) = 0;
  uint32_t m_next_identity GUARDED_BY(m_lock) = 1;
  std::atomic<uint32_t> m_language{0};
};

}  // namespace zv::plix
