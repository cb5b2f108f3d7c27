// The stored order of a reorderable tile list: "/private/data/<list id>-order.csv" in the
// app's own data folder, the ids of its tiles in display order separated by commas, with no
// spaces and no line end. It is written after every drop, insertion and return of a leaving
// tile, and read when the view loads.
//
// The file is outside input: it is read through a small fixed buffer, so an overlong id is
// cut into pieces that match nothing, and only ids of the list's own tiles move anything. It
// is written under a temporary name and renamed, so a kill mid-write leaves the old order.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plix/lib/glue_base.h"
#include "sysapps/widgets/tile_list_internal.h"

namespace zv::sysapps::tile_list {

namespace {

constexpr size_t path_size = 65;     // "/private/data/" + 40 + "-order.csv" + the end
constexpr size_t max_id_length = 40;
constexpr size_t read_buffer = 42;   // topped up to 41 bytes of text before each id

// The order file's path: 0, or the reported status.
int order_path(const List& l, char (&path)[path_size]) {
  const char* id = id_of(l.view, l.element);
  if (id[0] == '\0') {
    static_cast<void>(glue_report_error(__FILE__, __LINE__, 22,
                                        "A TileList must be assigned an ID.", nullptr, nullptr));
    return glue_error(22);
  }
  if (std::strlen(id) > max_id_length) {
    static_cast<void>(
        glue_report_error(__FILE__, __LINE__, 7, "TileList ID is too long.", nullptr, nullptr));
    return glue_error(7);
  }
  // The id names a file of the data folder and nothing outside it.
  if (std::strpbrk(id, "/\\") != nullptr) return glue_error(22);
  std::snprintf(path, sizeof path, "/private/data/%s-order.csv", id);
  return 0;
}

// Closes on every path out.
class OpenFile {
 public:
  OpenFile(PlixContext* context, FILE* file) : m_context(context), m_file(file) {}
  ~OpenFile() { close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  FILE* get() const { return m_file; }
  int close() {
    const int status = m_file != nullptr ? glue_fclose(m_context, m_file) : 0;
    m_file = nullptr;
    return status;
  }

 private:
  PlixContext* m_context;
  FILE* m_file;
};

uint16_t kind_id(const List& l, ElementOffset tile) {
  const uint8_t* r = record_of(l.view, tile);
  return r != nullptr ? widget_id(r) : 0;
}

// The first tile after `after` (the list: from the front) whose id is `id`.
ElementOffset find_after(const List& l, ElementOffset after, const char* id) {
  ElementOffset at = after == l.element ? first_tile(l) : next_tile(l, after);
  for (; at != none_u; at = next_tile(l, at)) {
    if (std::strcmp(id_of(l.view, at), id) == 0) return at;
  }
  return none_u;
}

struct Placement {
  ElementOffset last_placed;  // the list: none placed yet
  ElementOffset first_header = none_u;
  bool item_met = false;
  bool item_before_header = false;
};

void place(const List& l, const char* id, Placement* p) {
  const ElementOffset tile = find_after(l, p->last_placed, id);
  if (tile == none_u) return;
  const uint16_t kind = kind_id(l, tile);
  if (kind == l.s().id_footer) {
    // Footers always end the list.
    link_after(l, l.element, l.s().last_tile, tile);
    return;
  }
  if (tile != p->last_placed) link_after(l, l.element, p->last_placed, tile);
  p->last_placed = tile;
  if (kind == l.s().id_header && p->first_header == none_u) p->first_header = tile;
  if (kind == l.s().id_item && !p->item_met) {
    p->item_met = true;
    p->item_before_header = p->first_header == none_u;
  }
}

}  // namespace

int write_order(const List& l) {
  char path[path_size];
  if (const int status = order_path(l, path); status != 0) return status;
  char temporary[path_size + 4];
  std::snprintf(temporary, sizeof temporary, "%s.tmp", path);
  PlixContext* context = l.view->context;
  OpenFile file(context, glue_fopen(context, temporary, "wb"));
  if (file.get() == nullptr) return glue_errno();
  bool first = true;
  for (ElementOffset at = first_tile(l); at != none_u; at = next_tile(l, at)) {
    const char* id = id_of(l.view, at);
    if (id[0] == '\0' || !counted(l, at)) continue;
    const size_t length = std::strlen(id);
    if ((!first && glue_fwrite(context, ",", 1, 1, file.get()) != 1) ||
        glue_fwrite(context, id, 1, length, file.get()) != length) {
      const int error = glue_errno() != 0 ? glue_errno() : EIO;
      static_cast<void>(file.close());
      static_cast<void>(glue_unlink(context, temporary));
      return glue_error(error);
    }
    first = false;
  }
  if (file.close() != 0 || glue_rename(context, temporary, path) != 0) {
    const int error = glue_errno() != 0 ? glue_errno() : EIO;
    static_cast<void>(glue_unlink(context, temporary));
    return glue_error(error);
  }
  return 0;
}

void store_order(const List& l) {
  if (l.s().has(lf_reorder) && !l.s().is_virtual()) static_cast<void>(write_order(l));
}

int read_order(const List& l) {
  char path[path_size];
  if (const int status = order_path(l, path); status != 0) return status;
  PlixContext* context = l.view->context;
  OpenFile file(context, glue_fopen(context, path, "rb"));
  if (file.get() == nullptr) return 0;  // no stored order: the document's stands
  const int32_t items_before_headers = setting(l.view, l.element, "items-before-headers", 1);
  Placement p{l.element};
  char buffer[read_buffer];
  size_t held = 0;
  bool end = false;
  for (;;) {
    if (!end && held < read_buffer - 1) {
      const size_t got = glue_fread(context, buffer + held, 1, read_buffer - 1 - held, file.get());
      if (got < read_buffer - 1 - held) {
        if (std::ferror(file.get()) != 0) return 0;
        end = true;
      }
      held += got;
    }
    if (held == 0) break;
    const auto* comma = static_cast<const char*>(std::memchr(buffer, ',', held));
    const size_t length = comma != nullptr ? static_cast<size_t>(comma - buffer) : held;
    const size_t used = comma != nullptr ? length + 1 : length;
    char id[read_buffer];
    std::memcpy(id, buffer, length);
    id[length] = '\0';
    if (length > 0) place(l, id, &p);
    std::memmove(buffer, buffer + used, held - used);
    held -= used;
  }
  if (items_before_headers == 0 && p.item_before_header && p.first_header != none_u) {
    // The list starts with its first header; what stood before it follows it, in order.
    ElementOffset after = p.first_header;
    for (ElementOffset at = first_tile(l); at != none_u && at != p.first_header;
         at = first_tile(l)) {
      link_after(l, l.element, after, at);
      after = at;
    }
  }
  return 0;
}

}  // namespace zv::sysapps::tile_list
