// 24-byte insertions in the middle of a 200 KB view: the cost of one edit, relocation of
// parents, ancestors and handles included.

#include <benchmark/benchmark.h>

#include "plix/glue/ui_glue.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/view.h"

namespace {

using namespace zv::plix;

constexpr uint32_t type_g = 0x2740B;
constexpr uint32_t type_rect = 0x23413;
constexpr uint32_t type_var = 0x2041E;
constexpr uint32_t view_bytes = 200'000;

struct BigView {
  PlixContext* context = nullptr;
  svgml* view = nullptr;
  ElementOffset middle = 0;

  explicit BigView(uint32_t creation_flags) {
    context = glue_create_context(nullptr);
    view = create_view(context, "bench.gui", 348, 250, creation_flags, nullptr, nullptr, nullptr,
                       nullptr, nullptr);
    view->state |= view_mutable;
    const ElementHandle root = create_element(view, 4, 0, type_g | element_complete);
    // 16 groups of rects under the root: a realistic depth for the relocation walk.
    ElementHandle group = 0;
    uint32_t count = 0;
    while (view->end < view_bytes) {
      if (count++ % 150 == 0) {
        if (group != 0) (void)release_element_handle(view, group);
        group = create_element(view, view->end, root, type_g | element_complete);
      }
      const ElementHandle h = create_element(view, view->end, group, type_rect | element_complete);
      (void)release_element_handle(view, h);
      if (view->end / 2 < 4 + 112 * 2 + 80 * count && middle == 0 && view->end > view_bytes / 2) {
        middle = get_handle_offset(view, group) + 112;
      }
    }
    (void)compact_store(view);
  }

  ~BigView() {
    PlixHandleTable* table = context_get_handles(context);
    free_view(view);
    (void)free_handle_table(table);
    (void)glue_destroy_context(context);
  }

  // A 24-byte record (the smallest a header allows) at the middle, under its group.
  void insert_middle() {
    const ElementOffset parent = load_u32(get_element_pointer(view, middle) + at_parent);
    (void)insert_space(view, middle, parent, 24, nullptr, 0);
    uint8_t* record = get_element_pointer(view, middle);
    store_u32(record + at_type, type_var | element_complete);
    store_u32(record + at_parent, parent);
    store_u32(record + at_total, 24);
    store_u16(record + at_length, 24);
  }

  void delete_middle() {
    const ElementOffset parent = load_u32(get_element_pointer(view, middle) + at_parent);
    (void)delete_space(view, middle, parent, 24);
  }
};

void BM_insert_24_bytes_mid_view(benchmark::State& state) {
  BigView big(static_cast<uint32_t>(state.range(0)));
  uint32_t inserted = 0;
  for (auto _ : state) {
    big.insert_middle();
    if (++inserted == 1000) {
      // Keep the view near 200 KB: take the insertions out again, untimed.
      state.PauseTiming();
      for (; inserted > 0; --inserted) big.delete_middle();
      state.ResumeTiming();
    }
  }
  state.counters["view_bytes"] = big.view->end;
  state.counters["buffers"] = static_cast<double>(big.view->mem->buffers.size());
}

BENCHMARK(BM_insert_24_bytes_mid_view)
    ->Arg(0)
    ->Arg(create_contiguous)
    ->ArgNames({"contiguous"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
