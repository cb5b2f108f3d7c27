#pragma once
// Hands the base's public service shims the simulated devices they forward to. The sensor
// hub's start-up calls it; it may be called again (same table).

namespace zv::host {

void register_public_shims();

}  // namespace zv::host
