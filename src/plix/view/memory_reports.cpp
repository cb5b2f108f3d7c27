/*
 * Renders a view's state flags, memory figures and element statistics as text, nearly all of it
 * through log_line. Two functions compute without printing: one turns flag bits into a short
 * string, the other adds up sizes. The one-line summary and the list of stacked views are built on
 * both. The element report walks the view's records, checks each one before reading it, and
 * finishes by running the buffer report. Failures come back as glue_error codes, while the summary
 * and the list print whatever they could gather.
 */
#include "plix/view/memory_reports.h"

#include <cstdio>
#include <cstring>

#include "base/sys/assert.h"
#include "plix/lib/glue_base.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles_internal.h"
#include "plix/model/element_store.h"

namespace zv::plix {
namespace {

struct KindRow {
  // Label of the row in the printed table.
  const char* name;
  // Compared with an element's type word after type_code_mask is applied, so a match needs the
  // whole masked word to be equal.
  uint32_t type_word;
  // Bytes charged per element of this kind. The report multiplies this figure rather than adding
  // up the lengths stored in the records.
  uint32_t record_size;
};

// Table order is print order. The last row must stay "unknown": it is the fallback for types that
// match no other row, and its size of 0 makes its byte column 0 however many elements land there.
constexpr KindRow kind_rows[] = {
    {"a", 0x21401, 136},          {"animate", 0xF02, 104},        {"animateColor", 0xF03, 104},
    {"animateEnum", 0xD1F, 88},   {"animateFixed", 0xF20, 104},   {"animateLength", 0xF22, 104},
    {"animateMove", 0xF04, 104},  {"animateRotate", 0xD24, 104},  {"animateScale", 0xD25, 136},
    {"animateShort", 0xF23, 96},  {"animateTransform", 0xF05, 136},
    {"animateTranslate", 0xD26, 136},                             {"arc", 0x23406, 80},
    {"audio", 0x20507, 176},      {"canvas", 0x27408, 112},       {"circle", 0x23409, 64},
    {"defs", 0x140A, 32},         {"gradientArc", 0x3340C, 120},  {"gradientRect", 0x3340D, 112},
    {"group", 0x2740B, 112},      {"image", 0x2340E, 168},        {"keymap", 0x2140F, 40},
    {"line", 0x23410, 72},        {"link", 0x1411, 32},           {"mask", 0x7412, 112},
    {"rect", 0x23413, 80},        {"section", 0x20414, 40},       {"set", 0x1415, 680},
    {"style", 0x16, 152},         {"svg", 0x27417, 112},          {"symbol", 0x7418, 112},
    {"text", 0x2F419, 104},       {"textarea", 0x2F41B, 112},     {"tref", 0x2141C, 40},
    {"use", 0x2741D, 112},        {"useMask", 0x7427, 112},       {"var", 0x2041E, 32},
    {"unknown", 0, 0},
};
constexpr size_t kind_row_count = sizeof kind_rows / sizeof kind_rows[0];

struct Bit {
  uint32_t bit;
  const char* text;
};
// One column per entry, in this order and not in bit order. Two entries share the letter "a", so
// only the position tells them apart; inserting or moving an entry shifts the columns a reader
// relies on.
constexpr Bit state_letters[] = {{0x10000, "r"},  {0x20000, "w"},   {0x40000, "m"},
                                 {0x80000, "a"},  {0x100000, "d"},  {0x400000, "e"},
                                 {0x200000, "o"}, {0x100, "h"},     {0x800000, "c"},
                                 {0x1000000, "a"}, {0x200, "C"},    {0x400, "A"}};
// Tested against creation_flags, while the next table is tested against state. The same bit value,
// such as 0x2, therefore gives a different mark in each.
constexpr Bit creation_marks[] = {{0x1, " IV"},  {0x2, " DF"},  {0x4, " MV"},
                                  {0x8, " RO"},  {0x10, " NB"}, {0x20, " CB"},
                                  {0x40, " NL"}, {0x80, " DO"}, {0x1000000, " NC"},
                                  {0x10000, " DL"}};
constexpr Bit state_marks[] = {{0x2, " RB"},  {0x8, " PR"},  {0x10, " RR"},
                               {0x20, " CO"}, {0x40, " UL"}, {0x80, " FI"}};

// Rounds down, so 1 of 3 gives 33, and an empty whole gives 0 instead of a division by zero. The
// 64-bit parameters keep part * 100 from wrapping: 50,000,000 * 100 no longer fits in 32 bits.
uint32_t percent(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0 : static_cast<uint32_t>(part * 100 / whole);
}

const char* path_of(svgml* view) { return view->mem != nullptr ? view->mem->path : ""; }

}  // namespace
}  // namespace zv::plix

using namespace zv::plix;

// Writes twelve fixed columns, then a three-character mark for each set flag. With every flag set
// that is 12 + 30 + 18 = 60 characters, and the size must be at least 62 for a result of 0. The
// buffer is terminated even on errors 14 and 132.
int view_state_string(svgml* view, char* buffer, size_t size) {
  if (view == nullptr || buffer == nullptr || size == 0) return glue_error(22);
  size_t used = 0;
  buffer[0] = '\0';
  auto append = [&](const char* piece) {
    const size_t n = std::strlen(piece);
    // The 1 reserves room for the terminator. A piece that does not fit is left out whole, so the
    // buffer keeps the pieces before it.
    if (used + n + 1 > size) return false;
    std::memcpy(buffer + used, piece, n + 1);
    used += n;
    return true;
  };
  for (const Bit& b : state_letters) {
    if (!append((view->state & b.bit) ? b.text : "-")) return glue_error(14);
  }
  for (const Bit& b : creation_marks) {
    if ((view->creation_flags & b.bit) && !append(b.text)) return glue_error(14);
  }
  for (const Bit& b : state_marks) {
    if ((view->state & b.bit) && !append(b.text)) return glue_error(14);
  }
  // A text that fills the buffer exactly is complete and terminated, yet still returns 132;
  // success needs at least one spare byte.
  if (used + 1 >= size) return glue_error(132);
  return 0;
}

// The name buffer goes to strings and is not part of total, so callers can add the two without
// counting it twice. Either output may be null. On error 22 neither is written, which is why
// callers start them at 0.
int view_ram_size(svgml* view, uint32_t* strings, uint32_t* total) {
  if (view == nullptr || view->mem == nullptr) return glue_error(22);
  uint32_t sum = report_view_fixed_size;
  for (const auto& buffer : view->mem->buffers) {
    sum += report_buffer_record_size;
    // Every buffer costs its bookkeeping record, but its capacity counts only when flag bit 1 is
    // set.
    if (buffer->flags & 1) sum += buffer->capacity;
  }
  if (strings != nullptr) *strings = view->mem->ram_capacity;
  if (total != nullptr) *total = sum;
  return 0;
}

void print_view_summary(svgml* view) {
  if (view == nullptr) return;
  uint32_t strings = 0, total = 0;
  (void)view_ram_size(view, &strings, &total);
  char state[view_state_string_size];
  (void)view_state_string(view, state, sizeof state);
  log_line("%40s, RAM size: %8d, State: %s", path_of(view), static_cast<int>(strings + total),
           state);
}

// Prints from the lowest view up to the highest, whichever view is passed in. The heading appears
// even for a null view.
void print_view_list(svgml* view) {
  log_line("                             Path                             Strings        XML"
           "        Sum    Total  State");
  if (view == nullptr) return;
  // The links may form a chain ending in null or a ring leading back to the starting view, and
  // both end the descent. In a ring where A leads down to B, B to C and C to A, starting at A
  // stops at C.
  svgml* bottom = view;
  while (bottom->down != nullptr && bottom->down != view) bottom = bottom->down;
  uint32_t running = 0;
  for (svgml* v = bottom; v != nullptr;) {
    uint32_t strings = 0, xml = 0;
    (void)view_ram_size(v, &strings, &xml);
    // Accumulates over the rows, so the last row's Total covers all views listed.
    running += strings + xml;
    char state[view_state_string_size];
    (void)view_state_string(v, state, sizeof state);
    log_line("%60s %8d + %8d = %8d %8d  %s", path_of(v), static_cast<int>(strings),
             static_cast<int>(xml), static_cast<int>(strings + xml), static_cast<int>(running),
             state);
    v = v->up;
    // Ends the ring case: after C, B and A, going up from A reaches C again. A chain ends through
    // the null test in the loop head. Both rely on up and down mirroring each other.
    if (v == bottom) break;
  }
}

int print_view_buffers_report(svgml* view) {
  if (view == nullptr || view->mem == nullptr) return glue_error(22);
  const svgmlumem& mem = *view->mem;
  const char* path = path_of(view);
  log_line("%40s:", path);
  log_line("%40s:            offsets,    used/alloc,  unused", "memory allocations for name buffers");
  log_line("%40s: %7u .. %7u,  %6u/%6u, %6u (%2u%%)", "ROM name buffer", 0u, mem.rom_size,
           mem.rom_size, mem.rom_size, 0u, 0u);
  // Unsigned, so it relies on ram_used not exceeding ram_capacity.
  const uint32_t free_names = mem.ram_capacity - mem.ram_used;
  // RAM name offsets continue where the ROM names end. With rom_size 1000, 200 bytes used and a
  // capacity of 256, the row reads 1000 .. 1200, 200/256, 56 unused (21%).
  log_line("%40s: %7u .. %7u,  %6u/%6u, %6u (%2u%%)", "RAM name buffer", mem.rom_size,
           mem.rom_size + mem.ram_used, mem.ram_used, mem.ram_capacity, free_names,
           percent(free_names, mem.ram_capacity));
  log_line("%28u name buffer in RAM: %u bytes used / %u bytes available, %u unused bytes (%2u%%)",
           1u, mem.ram_used, mem.ram_capacity, free_names, percent(free_names, mem.ram_capacity));
  log_line("%s", "");
  log_line("%40s:            offsets,    used/alloc,  unused", "memory allocations for SVG buffers");
  uint32_t used = 0, capacity = 0, number = 0;
  for (const auto& buffer : mem.buffers) {
    const uint32_t unused = buffer->capacity - buffer->length;
    log_line("%40u: %7u .. %7u,  %6u/%6u, %6u (%2u%%)", ++number, buffer->start,
             buffer->start + buffer->length, buffer->length, buffer->capacity, unused,
             percent(unused, buffer->capacity));
    used += buffer->length;
    // Adds every buffer's capacity whatever its flags, so this sum can exceed what view_ram_size
    // counts.
    capacity += buffer->capacity;
  }
  log_line("%20u SVG content buffers: %u bytes used / %u bytes available, %u unused bytes (%2u%%)",
           number, used, capacity, capacity - used, percent(capacity - used, capacity));
  log_line("%s", "");
  const uint32_t all_used = used + mem.ram_used, all_capacity = capacity + mem.ram_capacity;
  log_line("%40s: %u bytes used / %u bytes available, %u unused bytes (%2u%%)",
           "total buffer allocations for XML", all_used, all_capacity, all_capacity - all_used,
           percent(all_capacity - all_used, all_capacity));
  log_line("%s", "");
  log_line("%40s:", "auxiliary buffer allocations");
  log_line("%19u * struct svgmlbuffer: %u * %u = %u bytes allocated", number, number,
           report_buffer_record_size, number * report_buffer_record_size);
  log_line("%25u * struct svgml: %u * %u = %u bytes allocated", 1u, 1u, report_view_record_size,
           report_view_record_size);
  log_line("%21u * struct svgmlumem: %u * %u = %u bytes allocated", 1u, 1u,
           report_memory_record_size, report_memory_record_size);
  if (view->handles != nullptr) {
    const auto entries = static_cast<uint32_t>(view->handles->entries.size());
    // Reserved entries are left out of the handle count, clamped at 0 to avoid unsigned wrap, but
    // their bytes are in the total. The total therefore does not equal handles times entry size.
    log_line("%18u shared handle context: %u handles * %u bytes per handle, total of %u bytes "
             "allocated",
             1u, entries > report_reserved_handles ? entries - report_reserved_handles : 0u,
             report_handle_entry_size,
             entries * report_handle_entry_size + report_handle_context_size);
  }
  log_line("%s", "");
  const char* const labels[] = {"total bytes inserted", "total bytes deleted",
                                "total bytes memmoved"};
  const uint32_t figures[] = {mem.bytes_inserted, mem.bytes_deleted, mem.bytes_moved};
  for (int i = 0; i < 3; ++i) {
    // Measured against the bytes used in the SVG buffers, without names, so it can pass 100%: 300
    // bytes moved against 200 used prints 150%.
    log_line("%40s: %9u (%3u%% relative to used bytes )", labels[i], figures[i],
             percent(figures[i], used));
  }
  log_line("%s", "");
  return 0;
}

int print_view_memory_report(svgml* view) {
  if (view == nullptr || view->mem == nullptr) return glue_error(22);
  uint32_t counts[kind_row_count] = {};
  uint32_t bytes[kind_row_count] = {};
  uint32_t element_bytes = 0;
  // Steps by each record's own length and so visits nested elements too. The later walk steps by
  // the total and skips them: for a record at 100 with length 112 and total 300, this loop goes on
  // to 212, that one to 400.
  for (ElementOffset at = view->first; at < view->end;) {
    const uint8_t* record = checked_record(view, at);
    if (record == nullptr) return glue_error(22);
    const uint32_t length = load_u16(record + at_length);
    // A length below the header size, 0 above all, would stall the walk or land inside the same
    // header. Nothing has been printed yet at this point.
    if (length < record_header_size) return glue_error(22);
    const uint32_t word = load_u32(record + at_type) & type_code_mask;
    // Starts at the "unknown" row, which the search below leaves out.
    size_t row = kind_row_count - 1;
    for (size_t i = 0; i + 1 < kind_row_count; ++i) {
      if (kind_rows[i].type_word == word) row = i;
    }
    ++counts[row];
    bytes[row] += kind_rows[row].record_size;
    // Uses the stored length, so it also covers unknown elements and can differ from the sum of
    // the per-kind bytes.
    element_bytes += length;
    at += length;
  }
  PlixNameCounts names{};
  (void)count_names(view, &names);

  const char* path = path_of(view);
  log_line("%s", "");
  log_line("%40s: Element offsets %u .. %u", path, view->first, view->end);
  log_line("%s", "");
  log_line("%40s:            offsets,    size", "top-level fragments");
  const uint32_t range = view->end > view->first ? view->end - view->first : 0;
  for (ElementOffset at = view->first; at < view->end;) {
    const uint8_t* record = checked_record(view, at);
    if (record == nullptr) return glue_error(22);
    const uint32_t total = load_u32(record + at_total);
    // Keeps this walk moving forward as well, but a failure here returns after part of the report
    // is already out.
    if (total < record_header_size) return glue_error(22);
    const uint32_t id = load_u16(record + at_id);
    const char* name = id != 0 ? get_name_string(view, id) : "<unnamed>";
    log_line("%40s: %7u .. %7u, %7u (%2u%%)", name, at, at + total, total,
             percent(total, range));
    at += total;
  }
  log_line("%s", "");
  // The base for the percentages below: elements plus RAM names. ROM names are outside it, hence
  // the fixed 0% on their line.
  const uint32_t total = element_bytes + names.ram_used;
  auto line = [&](const char* label, uint32_t count, uint32_t average, uint32_t size) {
    log_line("%40s: %6d * %4d = %8d %3d%%", label, static_cast<int>(count),
             static_cast<int>(average), static_cast<int>(size),
             static_cast<int>(percent(size, total)));
  };
  uint32_t element_count = 0;
  for (uint32_t c : counts) element_count += c;
  // Printed without the helper because its share is 100 by definition; percent would give 0 for an
  // empty view.
  log_line("%40s: %6d * %4d = %8d %3d%%", "total size of elements and strings in RAM",
           static_cast<int>(element_count + names.ram_names),
           static_cast<int>(element_count + names.ram_names == 0
                                ? 0
                                : total / (element_count + names.ram_names)),
           static_cast<int>(total), 100);
  line("elements in the SVG buffers", element_count,
       element_count == 0 ? 0 : element_bytes / element_count, element_bytes);
  line("strings in the RAM name buffer", names.ram_names,
       names.ram_names == 0 ? 0 : names.ram_used / names.ram_names, names.ram_used);
  log_line("%40s: %6d * %4d = %8d %3d%%", "strings in the ROM name buffer",
           static_cast<int>(names.rom_names),
           static_cast<int>(names.rom_names == 0 ? 0 : names.rom_size / names.rom_names),
           static_cast<int>(names.rom_size), 0);
  for (size_t i = 0; i < kind_row_count; ++i) {
    // A kind with no elements shows its table size as the average, so the column stays useful as a
    // reference.
    line(kind_rows[i].name, counts[i],
         counts[i] == 0 ? kind_rows[i].record_size : bytes[i] / counts[i], bytes[i]);
  }
  log_line("%s", "");
  return print_view_buffers_report(view);
}
