#pragma once
// The system services' state: one object per service, built by start-up in the order of the
// start-up sequence and never destroyed, because the system's threads outlive main(). Only
// the public call shells use Context::the(); tests build their own services.

namespace zv::services {

class Context {
 public:
  static Context& the();

  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

}  // namespace zv::services
