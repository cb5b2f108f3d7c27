#include "base/vos/vos_context.h"

#include "base/util/no_destructor.h"

namespace zv::vos {

Context& Context::the() {
  static NoDestructor<Context> s_context;
  return *s_context;
}

}  // namespace zv::vos
