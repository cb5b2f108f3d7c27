#pragma once
// The location service: keeps the last GPS record the GPS source delivered, answers position,
// speed, heading, altitude and accuracy queries, and notifies subscriber queues of new
// positions (kind 2, rate-limited by each subscriber's minimum interval) and of fix-state
// changes (kind 3). Subscribers of modes 1 and 2 need the receiver: the first starts the
// connected GPS and the last one leaving stops it and forgets the fix.
//
// Locking: m_service ("LocSvc") guards the subscribers, the received flags and the count of
// active GPS users; m_data ("LocDat") guards the stored fix and location record. Neither is
// held while the other is taken. Messages are sent, and the receiver started or stopped,
// after both are released.

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "base/vos/lock.h"
#include "host/support/device_support.h"

// The GPS record as the GPS source delivers it; Qn fields are the value times 2^n.
struct ZvGpsFix {
  uint32_t timestamp;  // seconds
  uint32_t unused0;
  int32_t altitude;  // metres, Q4
  uint8_t fix_state;  // 0 no fix
  uint8_t unused1[15];
  uint8_t latitude_hemisphere;  // 0 north, 1 south
  uint8_t latitude_degrees;
  uint8_t unused2[2];
  int32_t latitude_minutes;  // Q14
  uint8_t longitude_hemisphere;  // 0 east, 1 west
  uint8_t longitude_degrees;
  uint8_t unused3[2];
  int32_t longitude_minutes;  // Q14
  int32_t heading;  // degrees, Q7
  int32_t speed;  // knots, Q7
  uint8_t hour;
  uint8_t minute;
  uint8_t unused4[2];
  uint32_t milliseconds;  // into the minute
  int32_t accuracy;  // metres, Q7
};
static_assert(sizeof(ZvGpsFix) == 64);
static_assert(offsetof(ZvGpsFix, latitude_hemisphere) == 28);
static_assert(offsetof(ZvGpsFix, longitude_minutes) == 40);
static_assert(offsetof(ZvGpsFix, hour) == 52);
static_assert(offsetof(ZvGpsFix, accuracy) == 60);

struct ZvLocationPosition {
  uint8_t latitude_hemisphere;
  uint8_t latitude_degrees;
  uint8_t unused0[2];
  int32_t latitude_minutes;
  uint8_t longitude_hemisphere;
  uint8_t longitude_degrees;
  uint8_t unused1[2];
  int32_t longitude_minutes;
};
static_assert(sizeof(ZvLocationPosition) == 16);

enum ZvLocationKind : uint32_t {
  kzv_location_distance = 1,
  kzv_location_position = 2,
  kzv_location_fix_state = 3,
  kzv_location_velocity = 4,
  kzv_location_live_pace = 5,
};

struct ZvLocationSubscriber {
  int32_t channel;  // 0: free slot
  uint32_t kind;
  uint32_t mode;  // 1, 2: needs the receiver; 3: passive
  int32_t current_value;
  int32_t last_value;
  uint32_t last_time;
  int32_t minimum_change;
  uint32_t minimum_interval;
  int32_t second_value;
  void* buffer;
};

int32_t Zv_ServiceLocation_Init();
void GpsSystemFixUpdate(const ZvGpsFix* fix);
void GpsSystemLocationUpdate(const ZvGpsFix* fix);
void Zv_ServiceLocation_SetFixState(uint8_t state);
// 1 when registered; 0 when no slot is free (a console line says so) or the channel is
// refused.
uint32_t Zv_ServiceLocation_RegisterPosition(uint8_t mode, uint32_t minimum_interval,
                                             int32_t minimum_change, int32_t queue,
                                             ZvLocationPosition* buffer);
// True when the subscriber's channel closed; false (and a console line) when the queue has no
// subscriber of that kind.
bool Zv_ServiceLocation_Unregister(int32_t queue, uint32_t kind);
bool Zv_ServiceLocation_GetFixState(uint8_t* out_state);
bool Zv_ServiceLocation_GetLatLon(uint32_t* out_timestamp, double* out_latitude,
                                  double* out_longitude);
// Each gives 0 (output untouched) before the first fix or while the fix state is 0, else the
// fix state.
uint8_t Zv_ServiceLocation_GetAccuracy(double* out_metres);
uint8_t Zv_ServiceLocation_GetHeading(double* out_degrees);
uint8_t Zv_ServiceLocation_GetAltitude(double* out_metres);
uint8_t Zv_ServiceLocation_GetSpeed(double* out_metres_per_second);
uint32_t Zv_ServiceLocation_GetGpsSource();
uint32_t Zv_ServiceLocation_GetDistance(uint32_t* out);
uint32_t Zv_ServiceLocation_GetLiveCounter(uint32_t* out);

namespace zv::services {

// The receiver that position subscribers switch on and off.
class GpsReceiver {
 public:
  virtual ~GpsReceiver() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
};

// The host's connected-GPS stub.
class HostGps final : public GpsReceiver {
 public:
  void start() override;
  void stop() override;
};

class Location {
 public:
  // The installed services context's, for the C entry points.
  static Location& the();

  static constexpr uint32_t subscriber_count = 5;

  Location(host::Clock& clock, GpsReceiver& gps) : m_clock(clock), m_gps(gps) {}
  Location(const Location&) = delete;
  Location& operator=(const Location&) = delete;

  void init();
  void fix_update(const ZvGpsFix& fix);
  void location_update(const ZvGpsFix& fix);
  void set_fix_state(uint8_t state);
  uint32_t register_position(uint8_t mode, uint32_t minimum_interval, int32_t minimum_change,
                             int32_t queue, ZvLocationPosition* buffer);
  bool unregister(int32_t queue, uint32_t kind);

  bool fix_state(uint8_t* out_state);
  bool lat_lon(uint32_t* out_timestamp, double* out_latitude, double* out_longitude);
  uint8_t accuracy(double* out);
  uint8_t heading(double* out);
  uint8_t altitude(double* out);
  uint8_t speed(double* out);
  uint32_t distance(uint32_t* out);
  uint32_t live_counter(uint32_t* out);
  bool gps_in_use();

 private:
  struct ReleaseTag {
    Location* location;
    uint32_t slot;
  };
  struct Send {
    int32_t channel;
    uint32_t kind;
    void* buffer;
  };
  using Sends = std::array<Send, subscriber_count>;

  uint32_t now_seconds() { return static_cast<uint32_t>(m_clock.now_ms() / 1000); }
  // The stored fix when one has been received and its state is not 0.
  bool usable_fix(ZvGpsFix& out);
  static void send_all(const Sends& sends, uint32_t now);
  static void subscriber_released(void* user_data);

  host::Clock& m_clock;
  GpsReceiver& m_gps;

  zv::vos::Lock m_service;  // "LocSvc"
  std::array<ZvLocationSubscriber, subscriber_count> m_subscribers GUARDED_BY(m_service){};
  std::array<ReleaseTag, subscriber_count> m_tags{};
  bool m_fix_received GUARDED_BY(m_service) = false;
  bool m_location_received GUARDED_BY(m_service) = false;
  uint8_t m_active_users GUARDED_BY(m_service) = 0;
  uint16_t m_status GUARDED_BY(m_service) = 0;  // bit 0: GPS in use

  zv::vos::Lock m_data;  // "LocDat"
  ZvGpsFix m_fix GUARDED_BY(m_data){};
  struct Record {
    int32_t heading;
    int32_t speed;  // metres per second, Q7
    int32_t accuracy;
    ZvLocationPosition position;
    uint32_t time_of_day;
    uint16_t milliseconds;
  } m_record GUARDED_BY(m_data){};
  std::array<int32_t, 20> m_live_data GUARDED_BY(m_data){};  // nothing writes it in this build
};

}  // namespace zv::services
