#pragma once
// The product's recycling tile list: a vertically scrolling column of tiles (header, item and
// footer elements of a view) that can be reordered by a long press and drag, brings a partly
// visible tile into view when it is tapped and can be virtual, in which case only the tiles near the viewport exist and a client
// delegate fills tiles taken from named pools for each item index as the user scrolls.
//
// Five widget types: "tile-list" (344-byte data block), "tile-list-item", "tile-list-header",
// "tile-list-footer" (128 bytes each) and "tile-list-pool" (16 bytes). The list reads its
// settings from "var" descendants named "reorder-enabled", "peek-enabled", "max-velocity",
// "align-mode", "separator-height-top", "separator-height-bottom" and "items-before-headers".
// A reorderable list (not virtual) keeps the order of its tiles in
// "/private/data/<list id>-order.csv" of the app's data folder and restores it at load.
//
// Every function takes the view (null is a fatal assertion) and the list element (0 for
// none); a list element that is not a valid "tile-list" fails with 22 (element results: 0).
// Flags: 0x2 no animation, 0x10000 keep the viewport, 0x20000 defer the layout. Alignments:
// 1 top, 2 middle, 3 bottom. Indices that stand for nothing are 0x80000000. App thread only;
// the delegate and configure callbacks run inside the calls that trigger them and may call
// back in.

#include <cstdint>

#include "js/document/product_widgets.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

struct PlixContext;

// Asks for the tile of an index: answers through tile_list_supply_tile before returning, or
// returns 0 without supplying to decline; non-zero fails.
using TileListDelegate = ZvJsTileListDelegate;
// Fills a supplied tile; non-zero fails the supply with 22.
using TileListConfigure = ZvJsTileListConfigure;
// After a layout during a captured gesture that pulled the content past an end: pixels
// negative past the top, positive past the bottom. Setting *consumed makes the list give the
// gesture up.
using TileListOverscroll = void (*)(svgml* view, ElementOffset list, int32_t x, int32_t y,
                                    int32_t overscroll, int32_t* consumed);

struct TileListScrollPosition {
  int32_t index;   // item index of the current (anchor) item
  int32_t offset;  // its tile's vertical position in pixels
  int32_t reserved[2];
};

// Registers the five types on the context: 0 or the first registration error.
int tile_list_widget_register(PlixContext* context);

int32_t tile_list_get_length(svgml* view, ElementOffset list);
ElementOffset tile_list_get_item_at(svgml* view, ElementOffset list, int32_t index);
ElementOffset tile_list_find_item(svgml* view, ElementOffset list, const char* id,
                                  int32_t* out_index);
ElementOffset tile_list_get_first_item(svgml* view, ElementOffset list, int32_t* out_first_index);
ElementOffset tile_list_get_next_item(svgml* view, ElementOffset list, ElementOffset tile);
// The tile lifted by a reorder drag and its item index; 0 and none when no drag runs.
ElementOffset tile_list_get_dragged_item(svgml* view, ElementOffset list, int32_t* out_index);
int tile_list_scroll_to_item(svgml* view, ElementOffset list, ElementOffset tile,
                             int32_t alignment, uint32_t flags);
int tile_list_get_list_of_element(svgml* view, ElementOffset* out_list, ElementOffset* out_tile,
                                  int32_t* out_index, ElementOffset element);
int32_t tile_list_get_index_of_element(svgml* view, ElementOffset list, ElementOffset element);
ElementOffset tile_list_get_pool_tile(svgml* view, ElementOffset list, const char* pool_id);
int tile_list_insert_item(svgml* view, ElementOffset list, ElementOffset tile, int32_t index,
                          int32_t alignment, uint32_t flags);
int tile_list_remove_item(svgml* view, ElementOffset list, ElementOffset tile, uint32_t flags);
int tile_list_redraw(svgml* view, ElementOffset list);
int tile_list_show_item(svgml* view, ElementOffset list, ElementOffset tile, int32_t alignment,
                        uint32_t flags);
int tile_list_hide_item(svgml* view, ElementOffset list, ElementOffset tile, uint32_t flags);
int tile_list_set_virtual_length(svgml* view, ElementOffset list, int32_t length,
                                 int32_t first_index, TileListDelegate delegate, void* data);
int tile_list_delete_index(svgml* view, ElementOffset list, int32_t index, uint32_t flags);
int tile_list_insert_index(svgml* view, ElementOffset list, int32_t index, uint32_t flags);
int tile_list_set_overscroll_callback(svgml* view, ElementOffset list,
                                      TileListOverscroll callback);
int tile_list_get_scroll_position(svgml* view, ElementOffset list,
                                  TileListScrollPosition* out_position);
int tile_list_set_scroll_position(svgml* view, ElementOffset list,
                                  const TileListScrollPosition* position);
int tile_list_get_loaded_range(svgml* view, ElementOffset list, int32_t* out_first,
                               int32_t* out_count);
int tile_list_get_visible_range(svgml* view, ElementOffset list, int32_t* out_first,
                                int32_t* out_last);
int tile_list_supply_tile(svgml* view, ElementOffset list, int32_t index, const char* pool_id,
                          TileListConfigure configure, void* data);

// The widget handlers.
int tile_list_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                    uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                    void* data);
int tile_list_item_event(svgml* view, ElementOffset source, ElementOffset target,
                         uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                         intptr_t argument, void* data);
int tile_list_pool_event(svgml* view, ElementOffset source, ElementOffset target,
                         uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                         intptr_t argument, void* data);
