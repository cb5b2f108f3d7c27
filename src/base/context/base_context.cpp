/*
 * Defines the base context's constructor; the members' own initialisers do the work.
 */
#include "base/context/base_context.h"

namespace zv::base {

Context::Context() = default;

}  // namespace zv::base
