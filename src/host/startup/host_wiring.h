#pragma once
// Connects host modules that do not include each other: the base's public device shims to the
// simulated sensors and activity counters, and the display's frame stream to the control
// server. Start-up calls it once, before any thread exists.

namespace zv::host {

class Context;

void wire_host_modules(Context& host);

}  // namespace zv::host
