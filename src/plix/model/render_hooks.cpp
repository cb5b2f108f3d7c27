#include "plix/model/render_hooks.h"

namespace zv::plix {
namespace {

// Written at start-up before any app thread runs; a plain object has no destructor to race
// with those threads.
RenderHooks s_hooks{};

}  // namespace

void set_render_hooks(const RenderHooks& hooks) { s_hooks = hooks; }

const RenderHooks& render_hooks() { return s_hooks; }

}  // namespace zv::plix
