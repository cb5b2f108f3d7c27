#include "base/vos/vos_context.h"

#include <atomic>

#include "base/util/no_destructor.h"

namespace zv::vos {

namespace {

std::atomic<Context*> s_installed{nullptr};

}  // namespace

Context& Context::the() {
  if (Context* installed = s_installed.load()) return *installed;
  static NoDestructor<Context> s_context;
  return *s_context;
}

Context::Install::Install(Context& context) : m_previous(s_installed.exchange(&context)) {}

Context::Install::~Install() { s_installed.store(m_previous); }

}  // namespace zv::vos
