#pragma once
// The tile list as element classes: `TileList` and `VirtualTileList` for a "tile-list" element,
// `TileListItem` and `VirtualTileListItem` for its items, headers and footers. A static list
// shows the items written in its view; a virtual one has a length and asks the app's delegate
// for the content of each index as it scrolls into view, on tiles recycled from named pools.
//
// The binding keeps no state: every member finds its element through the wrapper and calls the
// tile-list widget through the operations the system apps hand in (product_widgets.h). Without
// them a list behaves as if it had no items and every change does nothing. App thread only.

#include <cstdint>

#include "plix/model/view.h"
#include "quickjs.h"

struct ZvJsSvgAssoc;

// The rows of the widget-type table (svg_widgets.h) for "tile-list" and for its items.
// `TileList` and `VirtualTileList` under the parent prototype, their constructors on the
// receiver.
void prv_tile_list_create_classes(JSValueConst parent_prototype, JSValueConst receiver);
// `TileListItem` and `VirtualTileListItem` likewise.
void prv_tile_list_create_item_classes(JSValueConst parent_prototype, JSValueConst receiver);
// `VirtualTileList` for a list with a `var` "virtual" of value 1 in its subtree, else `TileList`.
uint16_t prv_tile_list_class_of_list(svgml* view, ElementOffset element);
// `VirtualTileListItem` when the list holding the item, header or footer is virtual, else
// `TileListItem`.
uint16_t prv_tile_list_class_of_item(svgml* view, ElementOffset element);
// The "listforward" (28) or "listbackward" (29) event of a list's wrapper, with `first`,
// `middle` and `last`; undefined for other events and other wrappers.
JSValue prv_tile_list_translate_event(ZvJsSvgAssoc* assoc, uint32_t code, int32_t first,
                                      int32_t middle, int32_t last);
