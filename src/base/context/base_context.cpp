#include "base/context/base_context.h"

#include "base/util/no_destructor.h"

namespace zv::base {

Context::Context() = default;

Context& Context::the() {
  static NoDestructor<Context> s_context;
  return *s_context;
}

}  // namespace zv::base
