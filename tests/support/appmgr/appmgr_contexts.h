#pragma once
// The contexts app management stands on and its own, installed for the C calls while they
// live: the base's first (so a tree made the file system's root afterwards is its own), then
// the host's, the services' and app management's. Destroyed in reverse, each putting back what
// the calls reached before.

#include "appmgr/startup/appmgr_context.h"
#include "base/context/base_context.h"
#include "host/support/device_support.h"

namespace zv::test {

class AppmgrContexts {
 public:
  AppmgrContexts() = default;
  AppmgrContexts(const AppmgrContexts&) = delete;
  AppmgrContexts& operator=(const AppmgrContexts&) = delete;

  appmgr::Context& appmgr() { return m_appmgr; }

 private:
  base::Context m_base;
  host::Context m_host{m_base};
  host::Context::Install m_host_installed{m_host};
  services::Context m_services{m_host};
  services::Context::Install m_services_installed{m_services};
  appmgr::Context m_appmgr{m_services};
  appmgr::Context::Install m_appmgr_installed{m_appmgr};
};

}  // namespace zv::test
