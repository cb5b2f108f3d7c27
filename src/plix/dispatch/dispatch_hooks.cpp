/*
 * Gives dispatch its hook table: the installed one, or a constant table of null hooks when none is
 * installed.
 */
#include "plix/dispatch/dispatch_hooks.h"

namespace zv::plix {
namespace {

constinit const DispatchHooks s_none{};

}  // namespace

void set_dispatch_hooks(const DispatchHooks& hooks) { DispatchHooks::the() = hooks; }

const DispatchHooks& dispatch_hooks() {
  const DispatchHooks* installed = DispatchHooks::installed();
  return installed != nullptr ? *installed : s_none;
}

}  // namespace zv::plix
