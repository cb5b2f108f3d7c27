#pragma once
// A host context of the test's own on the installed base context, installed for the C entry
// points while it lives: the simulated devices, the open files and the control server the
// calls reach are the test's alone.

#include "base/context/base_context.h"
#include "host/startup/host_context.h"

namespace zv::test {

class HostContextScope {
 public:
  HostContextScope() = default;
  HostContextScope(const HostContextScope&) = delete;
  HostContextScope& operator=(const HostContextScope&) = delete;

  host::Context& context() { return m_context; }

 private:
  host::Context m_context{base::Context::the()};
  host::Context::Install m_installed{m_context};
};

}  // namespace zv::test
