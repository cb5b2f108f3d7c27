#include "plix/dispatch/dispatch_hooks.h"

namespace zv::plix {
namespace {

// Written at start-up before any app thread runs; a plain object keeps it free of
// destructors that could run while those threads still dispatch.
DispatchHooks s_hooks{};

}  // namespace

void set_dispatch_hooks(const DispatchHooks& hooks) { s_hooks = hooks; }

const DispatchHooks& dispatch_hooks() { return s_hooks; }

}  // namespace zv::plix
