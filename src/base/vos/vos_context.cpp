/*
 * Returns the installed context, or else one built on first use and never destroyed.
 */
#include "base/vos/vos_context.h"

#include <atomic>

#include "base/util/no_destructor.h"

namespace zv::vos {

Context& Context::the() {
  if (Context* current = installed()) return *current;
  static NoDestructor<Context> s_context;
  return *s_context;
}

}  // namespace zv::vos
