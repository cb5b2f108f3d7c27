#pragma once
// The product widgets that scripts reach through classes of their own (the tile list and the
// combo button) belong to the system apps, which stand above this framework. The system apps
// hand their operations in here at start-up; a binding whose operations are not set behaves as
// if its widget were missing (its calls do nothing, its lookups find nothing).
//
// Every operation takes the view and element offsets (0 for none) and returns 0 or a status
// (22 for a bad list or item) unless said otherwise. App thread only.

#include <cstdint>

#include "plix/model/view.h"

// Asks for the tile of an index; answers through supply_tile before returning, or returns 0
// without supplying to decline.
using ZvJsTileListDelegate = int (*)(svgml* view, ElementOffset list, int32_t index, void* data);
// Fills a supplied tile; a non-zero result fails the supply.
using ZvJsTileListConfigure = int (*)(svgml* view, ElementOffset tile, int32_t index, void* data);

struct ZvJsTileListOps {
  // The virtual length when set, else the number of tiles; 0 on failure.
  int32_t (*get_length)(svgml* view, ElementOffset list);
  // Lays the list out first when a layout is pending; either out may be null.
  int (*get_visible_range)(svgml* view, ElementOffset list, int32_t* first, int32_t* last);
  int (*redraw)(svgml* view, ElementOffset list);
  // alignment: 1 top, 2 middle, 3 bottom. flags: 0x2 no animation, 0x10000 keep the viewport,
  // 0x20000 defer the layout.
  int (*insert_item)(svgml* view, ElementOffset list, ElementOffset tile, int32_t index,
                     int32_t alignment, uint32_t flags);
  int (*remove_item)(svgml* view, ElementOffset list, ElementOffset tile, uint32_t flags);
  int (*scroll_to_item)(svgml* view, ElementOffset list, ElementOffset tile, int32_t alignment,
                        uint32_t flags);
  int (*show_item)(svgml* view, ElementOffset list, ElementOffset tile, int32_t alignment,
                   uint32_t flags);
  int (*hide_item)(svgml* view, ElementOffset list, ElementOffset tile, uint32_t flags);
  // A free tile of the pool with that id made available to the list; 0 when there is none.
  ElementOffset (*get_pool_tile)(svgml* view, ElementOffset list, const char* pool_id);
  // The nearest tile list above the element, the tile of it holding the element and its item
  // index; 0, 0 and 0x80000000 when there is none.
  int (*get_list_of_element)(svgml* view, ElementOffset* out_list, ElementOffset* out_tile,
                             int32_t* out_index, ElementOffset element);
  // The materialised tiles in order: the first (and the first loaded index), then each next;
  // 0 at the end.
  ElementOffset (*get_first_item)(svgml* view, ElementOffset list, int32_t* out_first_index);
  ElementOffset (*get_next_item)(svgml* view, ElementOffset list, ElementOffset tile);
  // Makes the list virtual with that length (0x80000000: static again) and fills it.
  int (*set_virtual_length)(svgml* view, ElementOffset list, int32_t length,
                            int32_t first_index, ZvJsTileListDelegate delegate, void* data);
  // Only for the index being requested: a tile of the pool, configured before this returns.
  int (*supply_tile)(svgml* view, ElementOffset list, int32_t index, const char* pool_id,
                     ZvJsTileListConfigure configure, void* data);
};

struct ZvJsComboButtonOps {
  // Plays the button's show (expand) or hide (collapse) animations; at once when not animated.
  int (*show_hide)(svgml* view, ElementOffset button, bool show, bool animated);
  // Plays the button's enable or disable animations.
  int (*enable_disable)(svgml* view, ElementOffset button, bool enable);
};

// Set once at start-up, before any app runs (null clears). The tables must outlive every app.
void Zv_JsAPI_SetTileListOps(const ZvJsTileListOps* ops);
void Zv_JsAPI_SetComboButtonOps(const ZvJsComboButtonOps* ops);
// The tables set, or null.
const ZvJsTileListOps* Zv_JsAPI_TileListOps();
const ZvJsComboButtonOps* Zv_JsAPI_ComboButtonOps();
