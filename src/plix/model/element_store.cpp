/*
 * Keeps a view's element records and its name strings, and edits both while offsets, links and
 * pointers stay consistent. Records sit whole in a chain of buffers, and an offset is a position
 * in the joined run of all buffers, so a buffer's start plus a local index gives a record's
 * address. An edit checks its arguments, moves bytes while noting each moved block, renumbers
 * buffer starts, and has apply_moves correct the watched pointers. It then sets the view's new end
 * and calls relocate, which fixes parent and style links, ancestor totals and handles. That order
 * matters, because relocate finds records through the final starts and end. Compaction changes
 * addresses but not offsets, so it needs no relocate.
 */
#include "plix/model/element_store.h"

#include <algorithm>
#include <cstring>

#include "plix/lib/glue_base.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles_internal.h"
#include "plix/model/render_hooks.h"
#include "plix/model/store_image.h"

using namespace zv::plix;

namespace zv::plix {
namespace {

using Chain = std::vector<std::unique_ptr<svgmlbuffer>>;

// Most entry points test this first. free_store keeps view->mem, so a freed view still passes and
// can be loaded again.
bool usable(const svgml* view) { return view != nullptr && view->mem != nullptr; }
Chain& chain(svgml* view) { return view->mem->buffers; }

uint32_t record_length(const uint8_t* record) { return load_u16(record + at_length); }
uint32_t record_total(const uint8_t* record) { return load_u32(record + at_total); }

// The result is the next multiple of unit, and an exact multiple stays as it is: with unit 8, 10
// gives 17 / 8 * 8 = 16 and 16 gives 16. Zero gives zero, which is why callers that need a real
// buffer also take the maximum with buffer_capacity.
uint32_t round_up(uint32_t n, uint32_t unit) { return (n + unit - 1) / unit * unit; }

// The buffer owns its bytes, and make_unique zeroes them. Length stays at its default, so the
// caller must fill in the bytes and the length.
std::unique_ptr<svgmlbuffer> make_buffer(uint32_t capacity, ElementOffset start) {
  auto buffer = std::make_unique<svgmlbuffer>();
  buffer->owned = std::make_unique<uint8_t[]>(capacity);
  buffer->data = buffer->owned.get();
  buffer->flags = 1;
  buffer->capacity = capacity;
  buffer->start = start;
  return buffer;
}

// Index of the buffer holding offset, walking from the cursor; -1 when none does.
int find_buffer(svgml* view, ElementOffset offset) {
  Chain& c = chain(view);
  if (c.empty()) return -1;
  const auto holds = [&](size_t i) {
    return offset >= c[i]->start && offset < c[i]->start + c[i]->length;
  };
  // Walks in document order stay in the last buffer used or step to the next one.
  size_t i = std::min<size_t>(view->cursor, c.size() - 1);
  // The second test advances i as a side effect, so when the next buffer holds the offset, i
  // already names it. An empty buffer holds nothing, and neither does the view's end offset, which
  // gives -1.
  if (!holds(i) && !(i + 1 < c.size() && holds(++i))) {
    // Elsewhere (a parent, a style at the start of a long view): bisection over the chain,
    // which is in offset order.
    const auto after = std::upper_bound(
        c.begin(), c.end(), offset,
        [](ElementOffset o, const std::unique_ptr<svgmlbuffer>& b) { return o < b->start; });
    // upper_bound yields the first buffer that starts after offset, so the candidate is the one
    // before it. With starts 100, 200 and 300 and offset 250 it lands on 300, and the step back
    // gives the buffer at 200.
    if (after == c.begin()) return -1;
    i = static_cast<size_t>(after - c.begin()) - 1;
    if (!holds(i)) return -1;
  }
  view->cursor = static_cast<uint32_t>(i);
  return static_cast<int>(i);
}

// Rebuilds each start from the start and length of the buffer before. The first buffer's start is
// the anchor and is not recomputed, hence the minimum index of 1, so every earlier buffer must
// already be right.
void renumber(svgml* view, size_t from) {
  Chain& c = chain(view);
  for (size_t i = std::max<size_t>(from, 1); i < c.size(); ++i) {
    c[i]->start = c[i - 1]->start + c[i - 1]->length;
  }
}

// A block of element bytes that moved from one address to another.
struct Move {
  const uint8_t* from;
  uint32_t length;
  uint8_t* to;
};

// Redirects watched pointers from old addresses to new ones. It compares addresses as integers,
// since the blocks belong to different allocations. A pointer that lies in no moved block keeps
// its value.
void apply_moves(svgml* view, const std::vector<Move>& moves) {
  PlixHandleTable* table = view->handles;
  if (table == nullptr) return;
  for (uint32_t i = 0; i < table->watched_count; ++i) {
    uint8_t** watched = table->watched[i];
    if (watched == nullptr || *watched == nullptr) continue;
    const auto p = reinterpret_cast<uintptr_t>(*watched);
    for (const Move& m : moves) {
      const auto from = reinterpret_cast<uintptr_t>(m.from);
      if (p >= from && p < from + m.length) {
        *watched = m.to + (p - from);
        // A pointer is translated at most once, since each move is stated in addresses from before
        // the edit.
        break;
      }
    }
  }
}

// Sizes of the whole records that fill bytes [0, length) of data; false when a record
// header is inconsistent or a record runs past the end.
bool record_units(const uint8_t* data, uint32_t length, std::vector<uint32_t>& units) {
  uint32_t p = 0;
  while (p < length) {
    // Checked before the length is read, so that a short leftover at the end is never read as a
    // header. The zero test below also keeps the loop from standing still.
    if (length - p < record_header_size) return false;
    const uint32_t n = record_length(data + p);
    if (n == 0 || n > max_record_size || record_total(data + p) < n || n > length - p) {
      return false;
    }
    units.push_back(n);
    p += n;
  }
  return true;
}

// Copies size bytes of whole records from a view into out.
bool copy_records(svgml* source, ElementOffset offset, uint32_t size, std::vector<uint8_t>& out,
                  std::vector<uint32_t>& units) {
  out.reserve(size);
  ElementOffset at = offset;
  while (at < offset + size) {
    // Looks up each record afresh because the range may cross from one buffer into the next. On
    // failure, out and units may hold a partial result, which the caller must drop.
    const uint8_t* record = checked_record(source, at);
    if (record == nullptr) return false;
    const uint32_t n = record_length(record);
    if (n > offset + size - at || record_total(record) < n) return false;
    out.insert(out.end(), record, record + n);
    units.push_back(n);
    at += n;
  }
  return true;
}

// Walks the records from offset to the view's end: false when a header is inconsistent.
template <typename F>
bool for_each_record_from(svgml* view, ElementOffset offset, F&& visit) {
  // An edit at the very end leaves nothing to walk, which counts as success. Otherwise offset must
  // be the start of a record, since the walk steps by record lengths from there.
  if (offset >= view->end) return true;
  const int first = find_buffer(view, offset);
  if (first < 0) return false;
  Chain& c = chain(view);
  uint32_t p = offset - c[static_cast<size_t>(first)]->start;
  for (size_t i = static_cast<size_t>(first); i < c.size(); ++i, p = 0) {
    svgmlbuffer& b = *c[i];
    while (p < b.length) {
      if (b.length - p < record_header_size) return false;
      uint8_t* record = b.data + p;
      const uint32_t n = record_length(record);
      if (n == 0 || n > b.length - p) return false;
      visit(record);
      p += n;
    }
  }
  return true;
}

// Fixes every link that the edit at a by s bytes moved; the view's end is already final.
int relocate(svgml* view, ElementOffset a, int64_t s, ElementOffset parent,
             ElementOffset old_end) {
  svgmlumem& mem = *view->mem;
  // no_element is excluded so that an absent link is not shifted into something that looks like an
  // offset. For an insertion of 40 bytes at 100, a link to 120 becomes 160 and a link to 60 stays.
  auto moved = [&](uint32_t v) { return v != no_element && v >= a; };
  if (moved(mem.last_style)) mem.last_style = static_cast<ElementOffset>(mem.last_style + s);
  // After an insertion the walk begins behind the new bytes, which may still be zeroed and carry
  // no valid header. After a deletion the first record that needs fixing has already slid down to
  // a.
  const ElementOffset from = s > 0 ? static_cast<ElementOffset>(a + s) : a;
  // Records before a need no parent fix: their parents lie earlier still, so those offsets did not
  // move.
  const bool walked = for_each_record_from(view, from, [&](uint8_t* record) {
    const uint32_t p = load_u32(record + at_parent);
    if (moved(p)) store_u32(record + at_parent, static_cast<uint32_t>(p + s));
    if ((load_u32(record) & type_code_mask) == type_word_style &&
        record_length(record) >= at_style_next + 4) {
      const uint32_t next = load_u32(record + at_style_next);
      if (moved(next)) store_u32(record + at_style_next, static_cast<uint32_t>(next + s));
    }
  });
  // Adds s to the total of each ancestor, climbing by parent links. The climb ends at the first
  // record that is not marked complete, and the order test below stops a bad link from looping
  // forever.
  for (ElementOffset q = parent; q != no_element;) {
    uint8_t* record = checked_record(view, q);
    if (record == nullptr || (load_u32(record) & element_complete) == 0) break;
    store_u32(record + at_total, static_cast<uint32_t>(record_total(record) + s));
    const ElementOffset up = load_u32(record + at_parent);
    if (up != no_element && up >= q) break;  // a parent always comes first
    q = up;
  }
  // Runs even when the walk failed, because the bytes have already moved and the handles must
  // follow them.
  relocate_handles(view, a, s, old_end);
  if (!walked) {
    glue_error(22);
    return 22;
  }
  return 0;
}

// Lets a caller report an error and return its code in one statement.
int fail(int code) {
  glue_error(code);
  return code;
}

// Grows the contiguous view's one buffer in place to hold needed bytes.
int grow_contiguous(svgml* view, uint32_t needed) {
  Chain& c = chain(view);
  svgmlbuffer& b = *c[0];
  if (needed <= b.capacity) return 0;
  const uint32_t capacity = round_up(needed, buffer_capacity);
  auto data = std::make_unique<uint8_t[]>(capacity);
  if (b.length > 0) std::memcpy(data.get(), b.data, b.length);
  apply_moves(view, {{b.data, b.length, data.get()}});
  b.owned = std::move(data);
  b.data = b.owned.get();
  b.capacity = capacity;
  b.flags |= 1;
  return 0;
}

}  // namespace

// Returns null without reporting an error, which lets callers probe with it. A record must have a
// full header and end inside its own buffer, since records do not straddle buffers. The pointer
// goes stale as soon as an edit or a compaction moves the bytes.
uint8_t* checked_record(svgml* view, ElementOffset offset) {
  if (!usable(view) || offset < view->first || offset >= view->end) return nullptr;
  const int i = find_buffer(view, offset);
  if (i < 0) return nullptr;
  svgmlbuffer& b = *chain(view)[static_cast<size_t>(i)];
  const uint32_t p = offset - b.start;
  if (b.length - p < record_header_size) return nullptr;
  uint8_t* record = b.data + p;
  const uint32_t n = record_length(record);
  if (n < record_header_size || n > b.length - p) return nullptr;
  return record;
}

}  // namespace zv::plix

// Unlike checked_record it does not examine the header, so it also serves for bytes inside a
// record. The view's end offset has no address and is reported as an error.
uint8_t* get_element_pointer(svgml* view, ElementOffset offset) {
  if (!usable(view)) {
    glue_error(22);
    return nullptr;
  }
  const int i = find_buffer(view, offset);
  if (i < 0) {
    glue_error(22);
    return nullptr;
  }
  svgmlbuffer& b = *chain(view)[static_cast<size_t>(i)];
  return b.data + (offset - b.start);
}

// The reverse of get_element_pointer, by a linear search over the buffers. A pointer just past a
// buffer's used bytes belongs to no record and gives no_element, without an error report.
ElementOffset get_element_offset(svgml* view, const uint8_t* pointer) {
  if (!usable(view) || pointer == nullptr) return no_element;
  const auto p = reinterpret_cast<uintptr_t>(pointer);
  for (const auto& b : chain(view)) {
    const auto data = reinterpret_cast<uintptr_t>(b->data);
    if (b->data != nullptr && p >= data && p < data + b->length) {
      return b->start + static_cast<uint32_t>(p - data);
    }
  }
  return no_element;
}

// --- Names -------------------------------------------------------------------------------

namespace {

// Name offset of name in a buffer scanned from start, or 0.
uint32_t scan_names(const uint8_t* data, uint32_t size, uint32_t start, const char* name,
                    uint32_t length) {
  for (uint32_t p = start; p < size;) {
    const uint32_t n = data[p];
    if (n == 0) break;  // the zeroed tail
    if (p + n + 2 > size) break;
    // Characters are compared only when the lengths agree, from the last one back to the first; i
    // reaches 0 when all of them match.
    if (n == length) {
      uint32_t i = n;
      while (i > 0 && data[p + i] == static_cast<uint8_t>(name[i - 1])) --i;
      if (i == 0) return p;
    }
    p += n + 2;
  }
  return 0;
}

// Accepts at only when a zero comes before it and another closes the name. An offset into the
// middle of a name has a letter or the length byte before it and is refused.
bool is_name_entry(const uint8_t* data, uint32_t size, uint32_t at) {
  if (at == 0 || at >= size || data[at - 1] != 0) return false;
  const uint32_t n = data[at];
  return n != 0 && at + n + 1 < size && data[at + n + 1] == 0;
}

// Stops at a zero length or at an entry that would run past size, so a cut-off last entry is not
// counted.
uint32_t count_entries(const uint8_t* data, uint32_t size, uint32_t start) {
  uint32_t count = 0;
  for (uint32_t p = start; p < size;) {
    const uint32_t n = data[p];
    if (n == 0 || p + n + 2 > size) break;
    ++count;
    p += n + 2;
  }
  return count;
}

constexpr uint32_t ram_seed_size = 7;  // four zero bytes and the name "*"

}  // namespace

// Returns the offset of an existing equal name, else appends one. ROM names take offsets below
// rom_size and RAM names follow on, so one number covers both tables. Zero means no name: it is
// the answer for an empty string and for a failure. Growing the table moves it, which makes
// pointers from get_name_string stale.
uint32_t add_name_string(svgml* view, const char* name) {
  if (!usable(view) || name == nullptr) {
    glue_error(22);
    return 0;
  }
  const size_t length = std::strlen(name);
  if (length == 0) return 0;
  // A read-only view takes names only while it is being parsed. Outside parsing, even a name that
  // is already stored is refused here; find_name_string is the way to look one up.
  if (length > max_name_length ||
      ((view->creation_flags & create_read_only) && !(view->state & view_parsing))) {
    glue_error(22);
    return 0;
  }
  svgmlumem& mem = *view->mem;
  const auto n = static_cast<uint32_t>(length);
  if (mem.rom_size > 0) {
    const uint32_t hit = scan_names(mem.rom_names, mem.rom_size, 4, name, n);
    if (hit != 0) return hit;
  }
  if (mem.ram_names != nullptr) {
    // With a ROM table present the first RAM entry sits at position 0, where a hit returns 0. The
    // extra comparison tells that hit from a miss, and rom_size + 0 is then the right offset.
    const uint32_t hit =
        scan_names(mem.ram_names.get(), mem.ram_used, mem.rom_size > 0 ? 0 : 4, name, n);
    if (hit != 0 || (mem.rom_size > 0 && mem.ram_used > 0 && mem.ram_names[0] == n &&
                     std::memcmp(mem.ram_names.get() + 1, name, n) == 0)) {
      return mem.rom_size + hit;
    }
  }
  if (mem.ram_names == nullptr) {
    mem.ram_names = std::make_unique<uint8_t[]>(buffer_capacity);
    mem.ram_capacity = buffer_capacity;
    mem.ram_used = 0;
    // Without ROM names the RAM table gets its own seed, so real names begin at 7 and offset 0
    // stays free to mean no name. With ROM names the RAM part starts directly at its byte 0.
    if (mem.rom_size == 0) {
      mem.ram_names[4] = 1;
      mem.ram_names[5] = '*';
      mem.ram_used = ram_seed_size;
    }
  }
  // Tested before the table grows, so a name that does not fit leaves the stored names and
  // ram_used unchanged.
  if (mem.rom_size + mem.ram_used + n + 2 > max_name_offset) {
    glue_error(12);
    return 0;
  }
  if (mem.ram_capacity < mem.ram_used + n + 2) {
    const uint32_t capacity = std::min(
        (mem.ram_used + n + 20001) / buffer_capacity * buffer_capacity, max_names_size);
    auto grown = std::make_unique<uint8_t[]>(capacity);
    std::memcpy(grown.get(), mem.ram_names.get(), mem.ram_used);
    mem.ram_names = std::move(grown);
    mem.ram_capacity = capacity;
  }
  uint8_t* at = mem.ram_names.get() + mem.ram_used;
  at[0] = static_cast<uint8_t>(n);
  std::memcpy(at + 1, name, n);
  at[n + 1] = 0;
  // Taken before ram_used advances, so it points at the new entry's length byte. With rom_size 100
  // and 30 bytes used, the name gets offset 130.
  const uint32_t offset = mem.rom_size + mem.ram_used;
  mem.ram_used += n + 2;
  return offset;
}

// Looks up without adding. The result is 0 for a null or empty name and 2 for one that is not
// stored, so callers must test for 2 before using the result as an offset.
uint32_t find_name_string(svgml* view, const char* name) {
  if (!usable(view)) {
    glue_error(2);
    return 2;
  }
  if (name == nullptr || name[0] == '\0') return 0;
  const size_t length = std::strlen(name);
  if (length > max_name_length) return 2;
  const auto n = static_cast<uint32_t>(length);
  svgmlumem& mem = *view->mem;
  if (mem.rom_size > 0) {
    const uint32_t hit = scan_names(mem.rom_names, mem.rom_size, 4, name, n);
    if (hit != 0) return hit;
  }
  if (mem.ram_names != nullptr) {
    const uint32_t start = mem.rom_size > 0 ? 0 : 4;
    // The first RAM entry is compared by hand because scan_names would report its position, 0, as
    // a miss.
    if (start == 0 && mem.ram_used > 0 && mem.ram_names[0] == n &&
        std::memcmp(mem.ram_names.get() + 1, name, n) == 0) {
      return mem.rom_size;
    }
    const uint32_t hit = scan_names(mem.ram_names.get(), mem.ram_used, start, name, n);
    if (hit != 0) return mem.rom_size + hit;
  }
  return 2;
}

// Gives an empty string, never null, for an offset that is not the start of an entry. The text
// lies inside the table, so it must not be kept across calls that replace the table:
// add_name_string, trim_name_buffer or free_store.
const char* get_name_string(svgml* view, uint32_t name_offset) {
  if (!usable(view) || name_offset == 0) return "";
  const svgmlumem& mem = *view->mem;
  if (name_offset < mem.rom_size) {
    return is_name_entry(mem.rom_names, mem.rom_size, name_offset)
               ? reinterpret_cast<const char*>(mem.rom_names + name_offset + 1)
               : "";
  }
  // Turns the shared offset into a RAM position: with rom_size 100, offset 130 is byte 30.
  const uint32_t k = name_offset - mem.rom_size;
  if (mem.ram_names == nullptr || k >= mem.ram_used) return "";
  const uint8_t* ram = mem.ram_names.get();
  // The byte before the first RAM name is the ROM's last byte.
  const bool before_ok = k > 0 ? ram[k - 1] == 0 : mem.rom_size > 0 && mem.rom_names[mem.rom_size - 1] == 0;
  const uint32_t n = ram[k];
  if (!before_ok || n == 0 || k + n + 1 >= mem.ram_used || ram[k + n + 1] != 0) return "";
  return reinterpret_cast<const char*>(ram + k + 1);
}

int count_names(svgml* view, PlixNameCounts* out) {
  if (!usable(view) || out == nullptr) return fail(22);
  const svgmlumem& mem = *view->mem;
  // Counting starts behind the four leading bytes. Without ROM names the seeded "*" is counted as
  // a RAM name.
  out->rom_names = mem.rom_size > 0 ? count_entries(mem.rom_names, mem.rom_size, 4) : 0;
  out->rom_size = mem.rom_size;
  out->ram_names = mem.ram_names != nullptr
                       ? count_entries(mem.ram_names.get(), mem.ram_used, mem.rom_size > 0 ? 0 : 4)
                       : 0;
  out->ram_capacity = mem.ram_capacity;
  out->ram_used = mem.ram_used;
  return 0;
}

// Copies the names into a block of the size in use, with at least 4 bytes. Offsets do not change,
// but text pointers do, and the next new name has to grow the table again.
int trim_name_buffer(svgml* view) {
  if (!usable(view)) return fail(22);
  svgmlumem& mem = *view->mem;
  if (mem.ram_names == nullptr || mem.ram_capacity == mem.ram_used) return 0;
  const uint32_t capacity = std::max<uint32_t>(mem.ram_used, 4);
  auto trimmed = std::make_unique<uint8_t[]>(capacity);
  std::memcpy(trimmed.get(), mem.ram_names.get(), mem.ram_used);
  mem.ram_names = std::move(trimmed);
  mem.ram_capacity = capacity;
  return 0;
}

// --- Watched pointers ------------------------------------------------------------------

int watch_pointer(svgml* view, uint8_t** address) {
  if (!usable(view) || view->handles == nullptr || address == nullptr) return fail(22);
  PlixHandleTable& table = *view->handles;
  if (table.watched_count >= max_watched_pointers) return fail(22);
  table.watched[table.watched_count++] = address;
  return 0;
}

// Drops the latest registration, whichever address it was, so watch and unwatch calls must nest
// like a stack.
int unwatch_pointer(svgml* view) {
  if (!usable(view) || view->handles == nullptr || view->handles->watched_count == 0) {
    return fail(22);
  }
  PlixHandleTable& table = *view->handles;
  table.watched[--table.watched_count] = nullptr;
  return 0;
}

// --- Building from an image --------------------------------------------------------------

int load_store_image(svgml* view, const uint8_t* image, size_t image_size) {
  if (!usable(view) || image == nullptr) return fail(22);
  if (!chain(view).empty() || view->end != view->first) return fail(22);
  StoreImage parts{};
  if (const int status = split_store_image(image, image_size, &parts); status != 0) {
    return fail(status);
  }
  if (const int status = validate_store_image(parts.elements, parts.element_size, parts.names,
                                              parts.names_size);
      status != 0) {
    return fail(status);
  }
  Chain& c = chain(view);
  svgmlumem& mem = *view->mem;
  const uint32_t e = parts.element_size;
  if (view->creation_flags & create_read_only) {
    // The buffer's owned member stays null, so destroying the buffer does not free the image. The
    // view_borrowed state makes the insert, delete, grow and shrink functions refuse the view.
    auto b = std::make_unique<svgmlbuffer>();
    b->data = const_cast<uint8_t*>(parts.elements);  // never written: the view is borrowed
    b->start = first_element_offset;
    b->length = e;
    b->capacity = e;
    c.push_back(std::move(b));
    view->state |= view_borrowed;
  } else if (view->creation_flags & create_contiguous) {
    // The outer maximum gives an image without elements a usable buffer too, as rounding 0 up
    // yields 0.
    auto b = make_buffer(std::max(round_up(e, buffer_capacity), buffer_capacity),
                         first_element_offset);
    std::memcpy(b->data, parts.elements, e);
    b->length = e;
    c.push_back(std::move(b));
  } else {
    // Whole subtrees while they fit, else the record alone with its children next.
    uint32_t p = 0;
    while (p < e) {
      // Each buffer starts at the offset its first record has in the image, so links stored in the
      // records hold without changes.
      auto b = make_buffer(buffer_capacity, first_element_offset + p);
      uint32_t used = 0;
      while (p + used < e) {
        const uint8_t* record = parts.elements + p + used;
        const uint32_t total = record_total(record);
        // With 500 bytes free, a subtree of 2000 bytes whose root record is 60 long adds just
        // those 60, and the loop then tries the first child. When not even the record fits, the
        // buffer is closed and the record opens the next one.
        const uint32_t n = total <= buffer_capacity - used ? total : record_length(record);
        if (n > buffer_capacity - used) break;
        used += n;
      }
      std::memcpy(b->data, parts.elements + p, used);
      b->length = used;
      p += used;
      c.push_back(std::move(b));
    }
  }
  view->cursor = 0;
  view->end = first_element_offset + e;
  mem.compiled = image;
  mem.compiled_size = static_cast<uint32_t>(image_size);
  if (parts.names_size > 0) {
    mem.rom_names = parts.names;
    mem.rom_size = parts.names_size;
  }
  mem.ram_names.reset();
  mem.ram_capacity = 0;
  mem.ram_used = 0;
  return 0;
}

// --- Inserting and deleting --------------------------------------------------------------

namespace {

// Index of the buffer whose bytes an insertion at offset a splits, for a in [first, end].
size_t insertion_buffer(svgml* view, ElementOffset a) {
  Chain& c = chain(view);
  const int i = find_buffer(view, a);
  if (i >= 0) return static_cast<size_t>(i);
  // At the end of the run: the last buffer that holds bytes, else the first.
  size_t last = 0;
  // Empty buffers are passed over, so an append continues right behind the last record, with a
  // split equal to that buffer's length and no tail.
  for (size_t j = 0; j < c.size(); ++j) {
    if (c[j]->length > 0) last = j;
  }
  return last;
}

// Places content (whole units) and then the tail records that followed the split point
// of buffer i: into buffer i while it has room, then all the rest at the front of the next
// buffer when that one has room for it, else into a new buffer chained in after it.
void pack_after(svgml* view, size_t i, const uint8_t* content, const std::vector<uint32_t>& units,
                const uint8_t* tail, const std::vector<uint32_t>& tail_units,
                const uint8_t* tail_origin, std::vector<Move>& moves) {
  struct Unit {
    const uint8_t* bytes;
    uint32_t length;
    const uint8_t* origin;  // where a moved record was; null for new bytes
  };
  std::vector<Unit> all;
  uint32_t p = 0;
  for (uint32_t n : units) {
    all.push_back({content + p, n, nullptr});
    p += n;
  }
  p = 0;
  for (uint32_t n : tail_units) {
    all.push_back({tail + p, n, tail_origin + p});
    p += n;
  }
  uint64_t remaining = 0;
  for (const Unit& u : all) remaining += u.length;

  Chain& c = chain(view);
  svgmlumem& mem = *view->mem;
  size_t current = i;
  auto put = [&](svgmlbuffer& b, uint32_t at, const Unit& u) {
    std::memcpy(b.data + at, u.bytes, u.length);
    // New bytes have no old address, so they add no move and do not count as moved.
    if (u.origin != nullptr) {
      moves.push_back({u.origin, u.length, b.data + at});
      mem.bytes_moved += u.length;
    }
  };
  for (size_t k = 0; k < all.size(); ++k) {
    svgmlbuffer* b = c[current].get();
    if (b->capacity - b->length < all[k].length) {
      svgmlbuffer* next = current + 1 < c.size() ? c[current + 1].get() : nullptr;
      // The next buffer takes all the remaining units or none, so record order holds. The test
      // repeats with a smaller remaining each time a buffer fills: a neighbour with 300 bytes free
      // is passed over for 900 but takes the last 200.
      if (next != nullptr && next->data != nullptr && next->capacity - next->length >= remaining) {
        const auto shift = static_cast<uint32_t>(remaining);
        if (next->length > 0) {
          // Its own records shift up to make room at the front, and this move must be noted too,
          // since watched pointers may point into them.
          std::memmove(next->data + shift, next->data, next->length);
          moves.push_back({next->data, next->length, next->data + shift});
          mem.bytes_moved += next->length;
        }
        uint32_t at = 0;
        for (; k < all.size(); ++k) {
          put(*next, at, all[k]);
          at += all[k].length;
        }
        next->length += shift;
        return;
      }
      // The new buffer goes in directly after the current one, so the old neighbour stays next in
      // line and may still take what is left.
      const ElementOffset start = b->start + b->length;
      c.insert(c.begin() + static_cast<ptrdiff_t>(current + 1),
               make_buffer(buffer_capacity, start));
      b = c[++current].get();
    }
    put(*b, b->length, all[k]);
    b->length += all[k].length;
    remaining -= all[k].length;
  }
}

}  // namespace

// Opens room for size bytes before the record at offset, or appends when offset is the view's end.
// With a source view the bytes are copies of its records; without one they are zeros, which
// checked_record rejects until the caller writes a header. parent names the record whose total,
// with those above it, must grow.
int insert_space(svgml* view, ElementOffset offset, ElementOffset parent, uint32_t size,
                 svgml* source_view, ElementOffset source_offset) {
  if (!usable(view) || (view->state & view_borrowed)) return fail(22);
  if (offset < view->first || offset > view->end) return fail(22);
  if (size == 0) return 0;
  // Keeps the new end at or below 0x7FFFFFFF; written as a subtraction so that the test itself
  // cannot overflow.
  if (size > 0x7FFFFFFFu - view->end) return fail(12);
  // The new bytes first, whole records when they come from a view: the source may be this
  // view, whose bytes the insertion moves.
  std::vector<uint8_t> content;
  std::vector<uint32_t> units;
  if (source_view != nullptr) {
    if (!copy_records(source_view, source_offset, size, content, units)) return fail(22);
  } else {
    if (size > max_record_size && !(view->creation_flags & create_contiguous)) return fail(22);
    content.assign(size, 0);
    units.push_back(size);
  }
  svgmlumem& mem = *view->mem;
  mem.bytes_inserted += size;
  Chain& c = chain(view);
  const ElementOffset old_end = view->end;
  std::vector<Move> moves;
  if (c.empty()) {
    const uint32_t capacity = (view->creation_flags & create_contiguous)
                                  ? std::max(round_up(size, buffer_capacity), buffer_capacity)
                                  : buffer_capacity;
    c.push_back(make_buffer(capacity, view->first));
    view->cursor = 0;
  }
  if (view->creation_flags & create_contiguous) {
    svgmlbuffer& b = *c[0];
    // May replace b.data, so the split addresses are worked out after this call.
    if (const int status = grow_contiguous(view, b.length + size); status != 0) {
      mem.last_error = status;
      return fail(status);
    }
    const uint32_t split = offset - b.start;
    const uint32_t tail = b.length - split;
    if (tail > 0) {
      std::memmove(b.data + split + size, b.data + split, tail);
      moves.push_back({b.data + split, tail, b.data + split + size});
      mem.bytes_moved += tail;
      view->state |= view_edited;
    }
    std::memcpy(b.data + split, content.data(), size);
    b.length += size;
  } else {
    const size_t i = insertion_buffer(view, offset);
    svgmlbuffer& b = *c[i];
    const uint32_t split = offset - b.start;
    const uint32_t tail = b.length - split;
    // An offset on a buffer boundary also equals the end of the buffer before. If that one starts
    // at 100 and holds 50 bytes, an insertion at 150 can go behind its last record.
    if (split == 0 && i > 0 && c[i - 1]->start + c[i - 1]->length == offset &&
        c[i - 1]->capacity - c[i - 1]->length >= size) {
      // Room at the end of the buffer before: nothing moves.
      svgmlbuffer& before = *c[i - 1];
      std::memcpy(before.data + before.length, content.data(), size);
      before.length += size;
    } else if (b.capacity - b.length >= size) {
      if (tail > 0) {
        std::memmove(b.data + split + size, b.data + split, tail);
        moves.push_back({b.data + split, tail, b.data + split + size});
        mem.bytes_moved += tail;
        view->state |= view_edited;
      }
      std::memcpy(b.data + split, content.data(), size);
      b.length += size;
    } else {
      // Copied out first, because pack_after may write the new content over the tail's old place.
      std::vector<uint8_t> tail_bytes(b.data + split, b.data + b.length);
      std::vector<uint32_t> tail_units;
      // Checked while the chain is still untouched, so a bad header can be refused with just the
      // counter to undo.
      if (!record_units(tail_bytes.data(), tail, tail_units)) {
        mem.bytes_inserted -= size;
        return fail(22);
      }
      const uint8_t* tail_origin = b.data + split;
      b.length = split;
      pack_after(view, i, content.data(), units, tail_bytes.data(), tail_units, tail_origin,
                 moves);
      view->state |= view_edited;
    }
    // Begins one buffer early because the content may have gone into the buffer before, which
    // shifts the start of buffer i itself.
    renumber(view, i > 0 ? i - 1 : 0);
  }
  apply_moves(view, moves);
  view->end += size;
  return relocate(view, offset, size, parent, old_end);
}

// Removes whole records, possibly across several buffers, and takes size off the totals from
// parent upwards. The range is checked in full before a byte moves, so a refused call changes
// nothing.
int delete_space(svgml* view, ElementOffset offset, ElementOffset parent, uint32_t size) {
  if (!usable(view) || (view->state & view_borrowed)) return fail(22);
  if (size == 0) return 0;
  if (offset < view->first || offset >= view->end || size > view->end - offset) {
    return fail(22);
  }
  // Whole records only: the range must start and end on record boundaries.
  for (ElementOffset at = offset; at < offset + size;) {
    const uint8_t* record = checked_record(view, at);
    if (record == nullptr || record_length(record) > offset + size - at) return fail(22);
    at += record_length(record);
  }
  svgmlumem& mem = *view->mem;
  mem.bytes_deleted += size;
  view->state |= view_edited;
  const ElementOffset old_end = view->end;
  const ElementOffset stop = offset + size;
  Chain& c = chain(view);
  std::vector<Move> moves;
  size_t first_touched = c.size();
  for (size_t i = 0; i < c.size(); ++i) {
    svgmlbuffer& b = *c[i];
    // Clips the range to this buffer, using starts from before the deletion. Deleting 150 to 250
    // from buffers covering 100 to 220 and 220 to 300 cuts 70 bytes off the first, then 30 off the
    // front of the second, whose other 50 slide down.
    const ElementOffset lo = std::max(offset, b.start);
    const ElementOffset hi = std::min(stop, b.start + b.length);
    if (b.length == 0 || lo >= hi) continue;
    first_touched = std::min(first_touched, i);
    const uint32_t from = hi - b.start;
    const uint32_t to = lo - b.start;
    const uint32_t rest = b.length - from;
    if (rest > 0) {
      std::memmove(b.data + to, b.data + from, rest);
      moves.push_back({b.data + from, rest, b.data + to});
      mem.bytes_moved += rest;
    }
    b.length -= from - to;
  }
  apply_moves(view, moves);
  // Must come before empty buffers are erased: if the first one goes, its successor becomes the
  // anchor that renumber does not recompute, so its start has to be right by then.
  if (first_touched < c.size()) renumber(view, first_touched);
  // Buffers emptied by the deletion leave the chain (one stays for the next insertion).
  for (size_t i = c.size(); i-- > 0 && c.size() > 1;) {
    if (c[i]->length == 0) c.erase(c.begin() + static_cast<ptrdiff_t>(i));
  }
  if (view->cursor >= c.size()) view->cursor = 0;
  view->end -= size;
  return relocate(view, offset, -static_cast<int64_t>(size), parent, old_end);
}

// Trims the names, then repacks the records if view_edited is set. Insertions set that flag when
// they move existing bytes, so a store built by appending alone keeps its buffers as they are.
// Record pointers change unless they are watched.
int compact_store(svgml* view) {
  if (!usable(view)) return fail(22);
  if (view->state & view_borrowed) return 0;
  (void)trim_name_buffer(view);
  if (!(view->state & view_edited)) return 0;
  Chain& c = chain(view);
  if (view->creation_flags & create_contiguous) {
    if (!c.empty()) {
      svgmlbuffer& b = *c[0];
      const uint32_t capacity = std::max(round_up(b.length, buffer_capacity), buffer_capacity);
      if (capacity != b.capacity) {
        auto data = std::make_unique<uint8_t[]>(capacity);
        std::memcpy(data.get(), b.data, b.length);
        apply_moves(view, {{b.data, b.length, data.get()}});
        b.owned = std::move(data);
        b.data = b.owned.get();
        b.capacity = capacity;
      }
    }
    view->state &= ~view_edited;
    return 0;
  }
  if (view->end == view->first) {
    view->state &= ~view_edited;
    return 0;
  }
  // Repack whole records in order into full buffers; offsets do not change.
  Chain packed;
  std::vector<Move> moves;
  packed.push_back(make_buffer(buffer_capacity, view->first));
  for (const auto& b : c) {
    std::vector<uint32_t> units;
    // The old chain is still whole here, so a bad header ends the call with the store as it was.
    if (!record_units(b->data, b->length, units)) return fail(22);
    uint32_t p = 0;
    for (uint32_t n : units) {
      svgmlbuffer* target = packed.back().get();
      if (target->capacity - target->length < n) {
        packed.push_back(make_buffer(buffer_capacity, target->start + target->length));
        target = packed.back().get();
      }
      std::memcpy(target->data + target->length, b->data + p, n);
      moves.push_back({b->data + p, n, target->data + target->length});
      view->mem->bytes_moved += n;
      target->length += n;
      p += n;
    }
  }
  // Watched pointers are redirected while the old buffers still exist; the assignment below frees
  // them.
  apply_moves(view, moves);
  c = std::move(packed);
  view->cursor = 0;
  view->state &= ~view_edited;
  return 0;
}

// Empties the store but keeps view->mem, so the view can be loaded again: load_store_image
// requires an empty chain and an end equal to first. The image is merely forgotten, not freed, as
// the store does not own it.
int free_store(svgml* view) {
  if (!usable(view)) return fail(22);
  empty_view_handles(view);
  svgmlumem& mem = *view->mem;
  chain(view).clear();
  view->cursor = 0;
  view->state &= ~(view_borrowed | view_edited | 0x200u | 0x400u);
  mem.ram_names.reset();
  mem.ram_capacity = 0;
  mem.ram_used = 0;
  mem.rom_names = nullptr;
  mem.rom_size = 0;
  mem.compiled = nullptr;
  mem.compiled_size = 0;
  view->end = view->first;
  // Called last, so the hook sees the view already empty.
  if (const auto changed = render_hooks().view_changed) changed(view);
  return 0;
}

// Also clears the last error, the last style, the input state and the activation point, which
// free_store alone leaves in place.
int reset_store(svgml* view) {
  if (!usable(view)) return fail(22);
  svgmlumem& mem = *view->mem;
  mem.last_error = 0;
  mem.last_style = no_element;
  for (ElementOffset& o : mem.input_state) o = no_element;
  mem.activation_x = static_cast<int32_t>(no_element);
  mem.activation_y = static_cast<int32_t>(no_element);
  return free_store(view);
}

namespace zv::plix {

// Adds zeroed bytes at the end of one record, ahead of its children and whatever else follows. For
// a record at 200 with length 60 and extra 20, the edit point is 260, and a child there moves to
// 280.
int grow_record(svgml* view, ElementOffset offset, uint32_t extra) {
  if (!usable(view) || (view->state & view_borrowed)) return fail(22);
  uint8_t* record = checked_record(view, offset);
  if (record == nullptr) return fail(22);
  const uint32_t length = record_length(record);
  if (extra == 0) return 0;
  if (length + extra > max_record_size) return fail(22);
  svgmlumem& mem = *view->mem;
  const ElementOffset old_end = view->end;
  const ElementOffset a = offset + length;
  std::vector<Move> moves;
  if (view->creation_flags & create_contiguous) {
    // Comes before the buffer is looked up, since growing replaces the data; the record pointer
    // taken above must not be used after this.
    if (const int status = grow_contiguous(view, chain(view)[0]->length + extra); status != 0) {
      return fail(status);
    }
  }
  const int found = find_buffer(view, offset);
  if (found < 0) return fail(22);
  const auto i = static_cast<size_t>(found);
  svgmlbuffer& b = *chain(view)[i];
  const uint32_t at = a - b.start;
  const uint32_t tail = b.length - at;
  if (b.capacity - b.length >= extra) {
    std::memmove(b.data + at + extra, b.data + at, tail);
    std::memset(b.data + at, 0, extra);
    if (tail > 0) moves.push_back({b.data + at, tail, b.data + at + extra});
    mem.bytes_moved += tail;
    b.length += extra;
  } else {
    // The record and everything after it in its buffer move on to fresh room.
    const uint32_t from = offset - b.start;
    // The grown record travels as a single unit, so it stays in one piece even if it ends up in
    // another buffer.
    std::vector<uint8_t> grown(b.data + from, b.data + at);
    grown.resize(length + extra, 0);
    std::vector<uint8_t> rest(b.data + at, b.data + b.length);
    std::vector<uint32_t> rest_units;
    if (!record_units(rest.data(), tail, rest_units)) return fail(22);
    const uint8_t* old_record = b.data + from;
    const uint8_t* origin = b.data + at;
    b.length = from;
    pack_after(view, i, grown.data(), {length + extra}, rest.data(), rest_units, origin, moves);
    // The lookup in the next statement goes by offset, so the starts must already be right.
    renumber(view, i);
    // pack_after treats the grown record as new content and notes no move for it, so a watched
    // pointer into the record would be left behind without this entry.
    moves.push_back({old_record, length, get_element_pointer(view, offset)});
    mem.bytes_moved += length;
    view->state |= view_edited;
  }
  mem.bytes_inserted += extra;
  renumber(view, i);
  apply_moves(view, moves);
  view->end += extra;
  // Fetches the address again because the record may have moved. The length must be in place
  // before relocate, which reaches this record through checked_record.
  store_u16(get_element_pointer(view, offset) + at_length, static_cast<uint16_t>(length + extra));
  // The record itself is passed as the parent, so its own total grows along with those of its
  // ancestors.
  return relocate(view, a, extra, offset, old_end);
}

// Cuts bytes off the end of one record and closes the gap within its buffer. For a record at 200
// with length 80 and less 16, the edit point is 264, and the record that followed at 280 now
// starts there.
int shrink_record(svgml* view, ElementOffset offset, uint32_t less) {
  if (!usable(view) || (view->state & view_borrowed)) return fail(22);
  uint8_t* record = checked_record(view, offset);
  if (record == nullptr) return fail(22);
  const uint32_t length = record_length(record);
  if (less == 0) return 0;
  // The header must survive. The subtraction cannot wrap, as checked_record has already refused
  // lengths below the header size.
  if (less > length - record_header_size) return fail(22);
  const int found = find_buffer(view, offset);
  if (found < 0) return fail(22);
  const auto i = static_cast<size_t>(found);
  svgmlbuffer& b = *chain(view)[i];
  const ElementOffset old_end = view->end;
  const ElementOffset a = offset + length - less;
  const uint32_t at = offset + length - b.start;
  const uint32_t tail = b.length - at;
  std::vector<Move> moves;
  if (tail > 0) {
    std::memmove(b.data + at - less, b.data + at, tail);
    moves.push_back({b.data + at, tail, b.data + at - less});
  }
  view->mem->bytes_moved += tail;
  view->mem->bytes_deleted += less;
  b.length -= less;
  view->state |= view_edited;
  renumber(view, i);
  apply_moves(view, moves);
  view->end -= less;
  store_u16(b.data + (offset - b.start) + at_length, static_cast<uint16_t>(length - less));
  // As in grow_record, the record counts as its own parent here, so its total shrinks too.
  return relocate(view, a, -static_cast<int64_t>(less), offset, old_end);
}

}  // namespace zv::plix
