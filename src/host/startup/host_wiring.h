#pragma once
// Connects host modules that do not include each other: the base's public device shims to the
// simulated sensors and activity counters, and the display's frame stream to the control
// server. Start-up calls it before any thread exists; calling it again changes nothing.

namespace zv::host {

void wire_host_modules();

}  // namespace zv::host
