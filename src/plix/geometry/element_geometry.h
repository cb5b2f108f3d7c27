#pragma once
// Element geometry without drawing: the pixel size an element lays its children out in, an
// element's box against a pen and a parent size, its corners in an ancestor's coordinates
// through nested groups (translated, rotated, scaled), its bounds in the view, and the bounds
// of the visible content below an element. Widgets, layout containers, links and the public
// API ask these; the renderer resolves the same values while it draws.
//
// Lengths are the view language's (pixels, a percentage of the parent's dimension, the pen's
// relative mark). A parent dimension of 0x80000000 is undetermined: lengths with a percentage
// along it then sit at the pen with no extent. Quads are four corners (x0, y0), (x1, y0),
// (x1, y1), (x0, y1), eight floats. Operations that are marked so report their 22 through the
// glue's error report.

#include <cstdint>

#include "plix/model/view.h"

inline constexpr int32_t kplix_undetermined = static_cast<int32_t>(0x80000000u);

// The element's box: 0; 22 when the element is not found.
int element_box(svgml* view, ElementOffset element, int32_t pen_x, int32_t pen_y,
                int32_t parent_width, int32_t parent_height, float* out_x0, float* out_y0,
                float* out_x1, float* out_y1);
// The size the element lays its children out in: 0; 22 (reported) when the element or an
// ancestor is not found.
int element_size(svgml* view, ElementOffset element, int32_t* out_width, int32_t* out_height);
// As element_size; the view's size for 0x80000000.
int get_element_size(svgml* view, ElementOffset element, int32_t* out_width,
                     int32_t* out_height);
// The element's corners in the ancestor's coordinates (0x80000000 or the root: the view's):
// 0; 22 (reported) for a null quad, a length other than 8 or an unset element.
int element_quad(svgml* view, ElementOffset ancestor, int32_t* out_ancestor_width,
                 int32_t* out_ancestor_height, ElementOffset element, int32_t quad_length,
                 float* out_quad);
// The element's bounds in view pixels (the view's box for the root): 0; 22 (reported) for an
// unset element.
int element_bounds(svgml* view, ElementOffset element, int32_t* out_x, int32_t* out_y,
                   int32_t* out_width, int32_t* out_height);
int element_bounds_in(svgml* view, ElementOffset ancestor, int32_t* out_ancestor_width,
                      int32_t* out_ancestor_height, ElementOffset element, int32_t* out_x,
                      int32_t* out_y, int32_t* out_width, int32_t* out_height);
int element_extent(svgml* view, ElementOffset element, int32_t* out_width, int32_t* out_height);
// The bounds of what lies below the element in a width × height box, counting only the
// listed kinds (all when kind_count is 0): 0; 22 (reported) for an unset element or a count
// without a list. Nothing measured gives a quad of zeros.
int subtree_quad(svgml* view, ElementOffset element, int32_t width, int32_t height,
                 float* out_quad, int32_t kind_count, const uint32_t* kinds);
// Flags: bit 0 the width is undetermined, bit 1 the height.
int get_subtree_bounds(svgml* view, ElementOffset element, int32_t* out_x, int32_t* out_y,
                       int32_t* out_width, int32_t* out_height, uint32_t flags,
                       const uint32_t* kinds, int32_t kind_count);
int get_widget_bounds(svgml* view, ElementOffset element, int32_t* out_x, int32_t* out_y,
                      int32_t* out_width, int32_t* out_height);
int get_widget_size(svgml* view, ElementOffset element, int32_t* out_width,
                    int32_t* out_height);
// The bounds of the element's use, svg and a content.
int get_widget_content_size(svgml* view, ElementOffset element, int32_t* out_width,
                            int32_t* out_height);

// A text element's width, advance width, height, fitted font size and the bytes shown (any
// out may be null; all are zeroed first): 0; 22 when the element is not a text.
int measure_text_element(svgml* view, ElementOffset element, int32_t* out_width,
                         int32_t* out_advance, int32_t* out_height, int32_t* out_font_size,
                         int32_t* out_bytes);
// A textArea's width, the height its lines take and the bytes that fit, in its own height or
// box_height (0x80000000: its own), at most `rows` rows (0x8000: no limit): 0; 22 (reported)
// when the element is not a textArea, 22 when its size cannot be determined.
int measure_text_area(svgml* view, ElementOffset element, int32_t* out_width,
                      int32_t* out_height, int32_t* out_bytes, int32_t box_height, int16_t rows);
