#pragma once
// What the element model and the view language ask of the rendering side, which sits above
// them: one table that start-up (or a test) registers. A null entry is a part this build does
// not have:
// - font_family_selectable: every family is accepted;
// - localize, localized_length: texts stay as they are;
// - view_changed: a change to a view is not noted (nothing redraws it);
// - release_surface: cached surfaces are not released (their slots age out by themselves).
//
// The table is one of the library's (plix/startup/plix_library.h), which start-up fills and
// installs before any app thread runs (tests install their own), then only read. With no
// library installed every entry reads as null.

#include <cstdint>

#include "base/installable.h"

#include "plix/model/view.h"

namespace zv::plix {

// Where canvas, mask, symbol, svg and use elements and mask instances keep their cached
// surface: its id (32 bits, 0x80000000 none) and whether its content is current (8 bits).
inline constexpr uint32_t at_surface_id = 84;
inline constexpr uint32_t at_surface_valid = 92;
inline constexpr uint32_t no_surface_id = 0x80000000u;

struct RenderHooks : Installable<RenderHooks> {
  // Whether the font glue can select the family at the size.
  bool (*font_family_selectable)(svgml* view, const char* family, int32_t size);
  // Localises the text in place: the new length, or a negative value on failure.
  int32_t (*localize)(svgml* view, int32_t length, int32_t capacity, char* buffer);
  // The length the id text can resolve to (0 when it cannot be resolved).
  int32_t (*localized_length)(svgml* view, int32_t length, const char* text);
  // The view changed and must be drawn again (the renderer recomputes its state bits).
  void (*view_changed)(svgml* view);
  // Drops one reference to a surface slot of the context's display.
  void (*release_surface)(PlixContext* context, int32_t id);
};

// Replaces the installed table's entries (fatal with no library installed).
void set_render_hooks(const RenderHooks& hooks);
// The installed table, or one with every entry null.
const RenderHooks& render_hooks();

}  // namespace zv::plix
