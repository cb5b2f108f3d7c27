#pragma once
// The simulated motion-sensor hub: accelerometer (0), gyroscope (1) and orientation (2).
// The control server's thread hands in samples; app threads open, start, read, stop and close.
// Each sensor buffers at most 14 pending samples and tells the app that opened it when data
// is ready; starting and stopping are announced to the control server's event queue.
//
// Lock order: each sensor's mutex ("shubmtx") is taken alone and never held while a message
// is sent. Open, close and the rate are single words written by the one app using the sensor.

#include <atomic>
#include <cstdint>

#include "base/msg_types.h"
#include "base/status.h"
#include "base/vos/handle_table.h"
#include "base/vos/sync.h"
#include "host/support/device_support.h"

inline constexpr uint32_t kzv_sensor_accelerometer = 0;
inline constexpr uint32_t kzv_sensor_gyroscope = 1;
inline constexpr uint32_t kzv_sensor_orientation = 2;
inline constexpr uint32_t kzv_sensor_count = 3;
inline constexpr uint8_t kzv_sensor_batch_capacity = 14;

// Subtypes of the sensor message types (65, 49, 55).
inline constexpr uint16_t kzv_sensor_event_started = 0;  // to the event queue; payload: rate
inline constexpr uint16_t kzv_sensor_event_stopped = 1;  // to the event queue
inline constexpr uint16_t kzv_sensor_event_data_ready = 4;  // to the client queue

struct ZvSensorMotion {
  int16_t x;
  int16_t y;
  int16_t z;
  int16_t reserved;
  uint32_t zero[2];
};

// Unit quaternion, each component in Q30.
struct ZvSensorQuaternion {
  int32_t w;
  int32_t x;
  int32_t y;
  int32_t z;
};

struct ZvSensorSample {
  uint32_t timestamp;
  union {
    ZvSensorMotion motion;          // accelerometer, gyroscope
    ZvSensorQuaternion quaternion;  // orientation
  };
};
static_assert(sizeof(ZvSensorSample) == 20);

struct ZvSensorBatch {
  uint32_t newest_timestamp;
  uint8_t count;
  uint8_t reserved[3];
  ZvSensorSample samples[kzv_sensor_batch_capacity];
};
static_assert(sizeof(ZvSensorBatch) == 288);

// Creates the handle table "SmSnsHb" and the sensors' mutexes (fatal on failure), and
// registers the simulated devices with the public service shims.
void Zv_ServiceSensorHub_Init();
// Remembers the control server's event queue. Statuses: 0.
ZvStatus Zv_ServiceSensorHub_SetEventQueue(int32_t queue);
// Statuses: 0 with the handle; 1 for an unknown sensor, a client queue of 0 or less, a rate
// of 0 (taken as 16 bits) or a null out handle; 17 when the sensor is already open; 2 when no
// handle is left.
ZvStatus Zv_ServiceSensorHub_Open(uint32_t sensor, int32_t client_queue, ZvProcessId caller,
                                  uint32_t rate_hz, ZvHandle* out_handle);
// Statuses: 7 when the sensor is not open or the handle is not the caller's handle of that
// sensor; otherwise the handle deletion's status.
ZvStatus Zv_ServiceSensorHub_Close(uint32_t sensor, ZvProcessId caller, ZvHandle handle);
bool Zv_ServiceSensorHub_IsValidHandle(uint32_t sensor, ZvHandle handle);
// Clears the sensor's buffer and announces the start. Statuses: 0; 1 for an unknown sensor.
ZvStatus Zv_ServiceSensorHub_Start(uint32_t sensor);
// Announces the stop; the buffer is kept. Statuses: 0; 1 for an unknown sensor.
ZvStatus Zv_ServiceSensorHub_Stop(uint32_t sensor);
// Takes every held sample. Statuses: 0; 7 when none is held; 1 for an unknown sensor or null.
ZvStatus Zv_ServiceSensorHub_ReadBatch(uint32_t sensor, ZvSensorBatch* out);
// Takes every held sample into `out`, which has room for kzv_sensor_batch_capacity, and
// writes only those: the number taken in `out_count`. Statuses as ReadBatch's.
ZvStatus Zv_ServiceSensorHub_ReadSamples(uint32_t sensor, ZvSensorSample* out,
                                         uint32_t* out_count);
// Stores the batch's samples behind the held ones, all or nothing, and tells an open sensor's
// client. Statuses: 0; 17 when they do not fit; 1 for an unknown sensor or null; otherwise
// the data-ready send's status (the samples stay stored).
ZvStatus Zv_ServiceSensorHub_EnqueueSamples(uint32_t sensor, const ZvSensorBatch* batch);
// 1,000,000 / rate; 0 for an unknown sensor or one never opened.
uint32_t Zv_ServiceSensorHub_GetSamplePeriodUs(uint32_t sensor);
// Statuses: 0 with the flag 1; 7 for a null out.
ZvStatus Zv_ServiceSensorHub_IsPresent(bool* out);

namespace zv::host {

class SensorHub {
 public:
  // The process's hub (built on first use; never destroyed).
  static SensorHub& the();

  SensorHub();
  ~SensorHub();
  SensorHub(const SensorHub&) = delete;
  SensorHub& operator=(const SensorHub&) = delete;

  void set_event_queue(int32_t queue) { m_event_queue.set(queue); }
  ZvStatus open(uint32_t sensor, int32_t client_queue, uint32_t rate_hz, ZvHandle* out_handle);
  ZvStatus close(uint32_t sensor, ZvHandle handle);
  bool is_valid_handle(uint32_t sensor, ZvHandle handle);
  ZvStatus start(uint32_t sensor);
  ZvStatus stop(uint32_t sensor);
  ZvStatus read_batch(uint32_t sensor, ZvSensorBatch& out);
  ZvStatus read_samples(uint32_t sensor, ZvSensorSample* out, uint32_t& out_count);
  ZvStatus enqueue(uint32_t sensor, const ZvSensorBatch& batch);
  uint32_t sample_period_us(uint32_t sensor) const;

 private:
  struct Sensor {
    ZvVosMutex mutex;
    std::atomic<uint32_t> rate{0};
    QueueSlot client_queue;                // holds a queue: open
    ZvSensorBatch batch GUARDED_BY(mutex);
  };

  static constexpr uint32_t table_slots = 128;

  ZvHandleTable m_table{};
  ZvHandleSlot m_slots[table_slots]{};
  Sensor m_sensors[kzv_sensor_count];
  QueueSlot m_event_queue;
};

}  // namespace zv::host
