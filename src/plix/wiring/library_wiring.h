#pragma once
// Connects the widget library's parts that cannot include each other: the element model and
// the view language reach the renderer, view loading reaches the renderer and the view stack,
// and dispatch reaches the view stack, each through a table that this registers. Start-up
// calls it once after the glue's global set-up, before any app thread runs.

namespace zv::plix {

void register_library_tables();

}  // namespace zv::plix
