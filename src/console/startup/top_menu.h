#pragma once
// The top menu: the one table that lists every menu of the console, in its documented order.

#include <span>

#include "base/shims/console_neighbours.h"

namespace zv::console {

// The 21 commands and the record that ends the table.
std::span<const ZvMftestCmd> top_menu();

}  // namespace zv::console
