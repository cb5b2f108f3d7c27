#include "host/simcontrol/sim_control_services.h"

namespace zv::simcontrol {

namespace {

// Every service the control protocol reaches lands in a later issue; each fills its entry.
constexpr Services built_services{};

const Services* s_services = &built_services;

}  // namespace

const Services& services() { return *s_services; }

}  // namespace zv::simcontrol

void Zv_SimControl_SetServices(const zv::simcontrol::Services* services) {
  zv::simcontrol::s_services = services != nullptr ? services : &zv::simcontrol::built_services;
}
