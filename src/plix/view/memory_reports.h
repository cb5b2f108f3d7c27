#pragma once
// How a view uses memory, for tuning: element kinds, top-level fragments, name buffers and
// element buffers with the store's edit statistics, and a one-line summary per view with its
// state and creation flags. Every line goes to the console through log_line.

#include <cstddef>
#include <cstdint>

#include "plix/model/view.h"

namespace zv::plix {

// The record sizes the reports count with, as the device lays them out.
inline constexpr uint32_t report_buffer_record_size = 32;    // struct svgmlbuffer
inline constexpr uint32_t report_view_record_size = 40;      // struct svgml
inline constexpr uint32_t report_memory_record_size = 448;   // struct svgmlumem
inline constexpr uint32_t report_handle_entry_size = 20;     // per handle
inline constexpr uint32_t report_handle_context_size = 36;   // the handle table itself
inline constexpr uint32_t report_view_fixed_size = 488;      // view and memory record
inline constexpr uint32_t report_reserved_handles = 4;
inline constexpr size_t view_state_string_size = 64;

}  // namespace zv::plix

// The state string: twelve state letters ('-' when clear), then the creation flags and the
// further state bits that are set (" MV", " RB", ...). 0; 14 when a piece does not fit; 132
// when the string fills the whole buffer.
int view_state_string(svgml* view, char* buffer, size_t size);
// The RAM name capacity, and the view's fixed records, buffer records and owned buffer
// capacities together: 0, or 22.
int view_ram_size(svgml* view, uint32_t* strings, uint32_t* total);
int print_view_memory_report(svgml* view);
int print_view_buffers_report(svgml* view);
void print_view_summary(svgml* view);
void print_view_list(svgml* view);
