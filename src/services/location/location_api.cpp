// The location calls of the system: thin shells over the services context's location
// service.

#include "services/location/location.h"

namespace {

// Looked up afresh on each call; nothing is cached here.
zv::services::Location& location() { return zv::services::Location::the(); }

}  // namespace

// Must precede registrations, since init fills the release tags. It has no failure to report, so
// the result is always 0.
int32_t Zv_ServiceLocation_Init() {
  location().init();
  return 0;
}

// Null is dropped here because the service takes a reference.
void GpsSystemFixUpdate(const ZvGpsFix* fix) {
  if (fix != nullptr) location().fix_update(*fix);
}

// The service runs the fix update as part of this call, so the same reading need not also be
// passed to GpsSystemFixUpdate.
void GpsSystemLocationUpdate(const ZvGpsFix* fix) {
  if (fix != nullptr) location().location_update(*fix);
}

void Zv_ServiceLocation_SetFixState(uint8_t state) { location().set_fix_state(state); }

uint32_t Zv_ServiceLocation_RegisterPosition(uint8_t mode, uint32_t minimum_interval,
                                             int32_t minimum_change, int32_t queue,
                                             ZvLocationPosition* buffer) {
  return location().register_position(mode, minimum_interval, minimum_change, queue, buffer);
}

bool Zv_ServiceLocation_Unregister(int32_t queue, uint32_t kind) {
  return location().unregister(queue, kind);
}

bool Zv_ServiceLocation_GetFixState(uint8_t* out_state) {
  return location().fix_state(out_state);
}

bool Zv_ServiceLocation_GetLatLon(uint32_t* out_timestamp, double* out_latitude,
                                  double* out_longitude) {
  return location().lat_lon(out_timestamp, out_latitude, out_longitude);
}

uint8_t Zv_ServiceLocation_GetAccuracy(double* out) { return location().accuracy(out); }
uint8_t Zv_ServiceLocation_GetHeading(double* out) { return location().heading(out); }
uint8_t Zv_ServiceLocation_GetAltitude(double* out) { return location().altitude(out); }
uint8_t Zv_ServiceLocation_GetSpeed(double* out) { return location().speed(out); }
// A constant answer that does not consult the service, so it stays 2 whether or not the receiver
// is running.
uint32_t Zv_ServiceLocation_GetGpsSource() { return 2; }
// Returns 1 even for a null out; the value is independent of the fix state.
uint32_t Zv_ServiceLocation_GetDistance(uint32_t* out) { return location().distance(out); }
uint32_t Zv_ServiceLocation_GetLiveCounter(uint32_t* out) { return location().live_counter(out); }
