/*
 * Holds the two process-wide pointers to operation tables in atomics, so that a table set on one
 * thread can be read from others; the tables themselves are not copied.
 */
#include "js/document/product_widgets.h"

#include <atomic>

namespace {

// Written at start-up, read by every app's thread.
std::atomic<const ZvJsTileListOps*> s_tile_list_ops{nullptr};
std::atomic<const ZvJsComboButtonOps*> s_combo_button_ops{nullptr};

}  // namespace

void Zv_JsAPI_SetTileListOps(const ZvJsTileListOps* ops) { s_tile_list_ops.store(ops); }

void Zv_JsAPI_SetComboButtonOps(const ZvJsComboButtonOps* ops) { s_combo_button_ops.store(ops); }

const ZvJsTileListOps* Zv_JsAPI_TileListOps() { return s_tile_list_ops.load(); }

const ZvJsComboButtonOps* Zv_JsAPI_ComboButtonOps() { return s_combo_button_ops.load(); }
