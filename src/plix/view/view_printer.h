#pragma once
// Writes a loaded view, or one element with its subtree, back as view markup for debugging:
// one element per line indented by depth, the set attributes in a fixed order per group and
// per kind. Values use the printer's own formats ("0.50", "1.500"); attributes without a
// printing rule are left out, so the output need not read back into an identical view.

#include <cstdint>
#include <cstdio>
#include <string>

#include "plix/model/view.h"

namespace zv::plix {

// A number with n decimals, truncated after rounding the fraction once ("%d." then digits).
std::string format_decimals(double value, int decimals);

}  // namespace zv::plix

// Prints elements [start, end) of the view to file (start 0: the whole view; end 0: the
// start element and its subtree), the first level indented by depth. A view without a store
// or a read-only view prints nothing. 0, or 22 (also through glue_error) for an element that
// cannot be read or a kind without a printing rule; what was printed so far is written.
int print_view(std::FILE* file, svgml* view, ElementOffset start, ElementOffset end,
               int depth);
