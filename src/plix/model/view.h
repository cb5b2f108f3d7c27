#pragma once
// A view and its element store. The store keeps the element tree as one run of records in
// document order, addressed by byte offset (ElementOffset) and held in a chain of buffers
// that never splits a record. Names live once per view in a read-only (ROM) buffer that
// came with the view's bytes and a RAM buffer of names added since; records refer to them
// by 16-bit name offsets.
//
// Ownership: create_view returns a view that free_view destroys; the buffers, the RAM names
// and the memory record belong to the view. ROM names and borrowed element bytes belong to
// the image they came from, which must outlive the view.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct PlixContext;
struct PlixHandleTable;
struct SvgmlParserState;

using ElementOffset = uint32_t;
using ElementHandle = uint32_t;

// The functions a view is created with (their signatures belong to event dispatch).
using PlixViewFunction = void (*)();

// One buffer of the chain: the records of [start, start + length).
struct svgmlbuffer {
  uint32_t flags;    // bit 0: the buffer owns its data
  uint32_t scratch;  // used while bytes are redistributed
  ElementOffset start;
  uint32_t length;
  uint32_t capacity;
  uint8_t* data;
  std::unique_ptr<uint8_t[]> owned;
};

struct svgmlumem {
  char path[256];
  int32_t last_error;
  int32_t width;
  int32_t height;
  uint32_t view_id;
  void* user_data;
  PlixViewFunction handler;
  PlixViewFunction event_hook;
  PlixViewFunction link_function;
  PlixViewFunction trace_hook;
  // The focused, hover, pressed, capture and click-candidate elements, in this order.
  ElementOffset input_state[5];
  int32_t activation_x;
  int32_t activation_y;
  ElementOffset last_style;
  const uint8_t* compiled;  // the compiled image the view's bytes came from
  uint32_t compiled_size;
  uint32_t rom_size;
  const uint8_t* rom_names;
  uint32_t ram_capacity;
  uint32_t ram_used;
  std::unique_ptr<uint8_t[]> ram_names;
  uint32_t bytes_inserted;
  uint32_t bytes_deleted;
  uint32_t bytes_moved;
  // The chain, in offset order.
  std::vector<std::unique_ptr<svgmlbuffer>> buffers;
  // While the view is read: the parser's state (parse_svgml_begin to parse_svgml_free).
  std::unique_ptr<SvgmlParserState, void (*)(SvgmlParserState*)> parser{nullptr, nullptr};
  // The name offset of the view's script (a javascript link), 0 when none.
  uint32_t script_name = 0;
  // The loop's and the renderer's: the time of the view's next animation step and its close
  // deadline (ms, 0 none), the close transition (non-zero when the view has one), and the
  // application's paint handler of canvas elements (a widget handler).
  int64_t next_animation_time = 0;
  int64_t close_deadline = 0;
  int64_t close_transition = 0;
  PlixViewFunction canvas_handler = nullptr;
  // Non-zero while hover is not re-delivered to the view.
  uint8_t hover_suspended = 0;
  // Edit scopes held on the view (MutableScope): the structural-edit bit stays set meanwhile.
  uint32_t edit_scopes = 0;
  // The input handling's pointer state besides input_state: the codes that made the capture
  // and the pressed element (mousedown 6 or longpress 11), the last press's time and place,
  // the last pointer event's phase (its place is the activation point), and the reset mark
  // that stops a pointer event a handler reset the input in.
  int32_t capture_kind = 0;
  int32_t pressed_kind = 0;
  int64_t press_time = 0;
  int32_t press_x = 0;
  int32_t press_y = 0;
  int32_t last_phase = 0;
  uint8_t input_reset = 0;
  // Non-zero while the view's late styles and texts wait for its "load" preparation.
  uint8_t finish_pending = 0;
};

struct svgml {
  svgml* up;
  svgml* down;
  PlixContext* context;
  svgmlumem* mem;
  uint32_t cursor;  // index of the buffer last used for a lookup
  PlixHandleTable* handles;
  uint32_t creation_flags;
  uint32_t state;
  ElementOffset first;
  ElementOffset end;
  std::unique_ptr<svgmlumem> owned_mem;
};

namespace zv::plix {

inline constexpr ElementOffset no_element = 0x80000000u;
// The "not set up" word of fields, attributes, data blocks and event arguments (what it means
// where: plix/dispatch/element_access.h).
inline constexpr uint32_t unset_word = 0x80000000u;
inline constexpr int32_t unset = static_cast<int32_t>(unset_word);
inline constexpr ElementOffset system_endpoint = 0xFFFFFFFFu;
inline constexpr ElementOffset application_endpoint = 0xFFFFFFFEu;
inline constexpr ElementOffset first_element_offset = 4;

inline constexpr uint32_t buffer_capacity = 20000;
inline constexpr uint32_t max_record_size = 20000;
inline constexpr uint32_t record_header_size = 24;
inline constexpr uint32_t max_name_length = 255;
inline constexpr uint32_t max_name_offset = 65279;
inline constexpr uint32_t max_names_size = 65280;

// Creation flags.
inline constexpr uint32_t create_read_only = 0x8;
inline constexpr uint32_t create_contiguous = 0x20;

// View state bits.
inline constexpr uint32_t view_owns_compiled = 0x1;
inline constexpr uint32_t view_borrowed = 0x2;
inline constexpr uint32_t view_parsing = 0x4;
inline constexpr uint32_t view_edited = 0x20;
inline constexpr uint32_t view_mutable = 0x40000;

// Type-word bits.
inline constexpr uint32_t type_code_mask = 0x3FFFF;
inline constexpr uint32_t element_complete = 0x4000000;
// Set on svg and use containers while their subtree is between the two passes of a load or
// reload; layout containers defer re-layout while it is set.
inline constexpr uint32_t element_loading = 0x8000000;
inline constexpr uint32_t class_names = 0x400;
inline constexpr uint32_t class_widget = 0x1000;
inline constexpr uint32_t class_drawable = 0x2000;
inline constexpr uint32_t class_container = 0x4000;
inline constexpr uint32_t class_template = 0x20000;
inline constexpr uint32_t type_word_style = 0x16;
inline constexpr uint32_t type_word_symbol = 0x7418;
inline constexpr uint32_t type_word_mask = 0x7412;
inline constexpr uint32_t type_word_use = 0x2741D;

// Header fields.
inline constexpr uint32_t at_type = 0, at_parent = 4, at_total = 8, at_length = 12,
                          at_id = 14, at_ns = 16, at_class = 18, at_widget = 20,
                          at_style_next = 24, at_drawable_name = 44, at_container_name = 48;

// Holds the view's structural-edit permission (view_mutable) for a scope and gives it back
// as it was. Nested scopes and invalidations inside one keep the bit set.
class [[nodiscard]] MutableScope {
 public:
  explicit MutableScope(svgml* view) : m_view(view) {
    m_was_set = (m_view->state & view_mutable) != 0;
    m_view->state |= view_mutable;
    ++m_view->mem->edit_scopes;
  }
  ~MutableScope() {
    --m_view->mem->edit_scopes;
    if (!m_was_set && m_view->mem->edit_scopes == 0) m_view->state &= ~view_mutable;
  }
  MutableScope(const MutableScope&) = delete;
  MutableScope& operator=(const MutableScope&) = delete;

 private:
  svgml* m_view;
  bool m_was_set = false;
};

}  // namespace zv::plix

// Creates an empty view (not linked into the stack); the first view of a context becomes
// its view list. Null on failure (12 out of memory, 22 a bad context or handle table size).
svgml* create_view(PlixContext* context, const char* path, int32_t width, int32_t height,
                   uint32_t creation_flags, void* user_data, PlixViewFunction handler,
                   PlixViewFunction event_hook, PlixViewFunction link_function,
                   PlixViewFunction trace_hook);
// Unlinks the view, releases its handles, frees its store and the view itself.
void free_view(svgml* view);
