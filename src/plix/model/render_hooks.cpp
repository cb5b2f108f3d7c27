/*
 * Overwrites the installed hook table in place, and lends readers an all-null table when none is
 * installed.
 */
#include "plix/model/render_hooks.h"

namespace zv::plix {
namespace {

constinit const RenderHooks s_none{};

}  // namespace

void set_render_hooks(const RenderHooks& hooks) { RenderHooks::the() = hooks; }

const RenderHooks& render_hooks() {
  const RenderHooks* installed = RenderHooks::installed();
  return installed != nullptr ? *installed : s_none;
}

}  // namespace zv::plix
