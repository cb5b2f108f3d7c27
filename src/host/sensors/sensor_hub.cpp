/*
 * Buffers samples per sensor between a producer that calls enqueue and a reader whose read_batch
 * or read_samples empties the buffer. Opening claims the sensor's client queue and issues a handle
 * that refers to the sensor's record, which is how closing checks that handle and sensor belong
 * together. Starting, stopping, reading and enqueueing check only the sensor number, so they also
 * work on a sensor that nobody has opened.
 */
#include "host/sensors/sensor_hub.h"

#include <cstring>

#include "base/sys/assert.h"
#include "base/vos/thread.h"

namespace zv::host {

namespace {

// Indexed by sensor number, so the order must follow the constants: accelerometer 0, gyroscope 1,
// orientation 2.
constexpr ZvMsgType s_types[kzv_sensor_count] = {kzv_msg_accel, kzv_msg_gyro, kzv_msg_orientation};
constexpr uint8_t handle_type = 0;

// Guards the indexing of m_sensors and s_types; the number is unsigned, so the upper bound alone
// is enough.
bool known(uint32_t sensor) { return sensor < kzv_sensor_count; }

}  // namespace

SensorHub::SensorHub() {
  ZV_VERIFY(Zv_Handle_Init(&m_table, m_slots, table_slots, table_slots, table_slots, false,
                           "SmSnsHb") == kzv_ok);
  for (Sensor& sensor : m_sensors) {
    ZV_VERIFY(Zv_Vos_MutexCreate(&sensor.mutex, "shubmtx") == kzv_ok);
    // The batch has no initialiser of its own, and its count must be 0 before the first enqueue
    // appends at that index.
    std::memset(&sensor.batch, 0, sizeof sensor.batch);
  }
}

SensorHub::~SensorHub() {
  for (Sensor& sensor : m_sensors) static_cast<void>(Zv_Vos_MutexDelete(&sensor.mutex));
}

ZvStatus SensorHub::open(uint32_t sensor, int32_t client_queue, uint32_t rate_hz,
                         ZvHandle* out_handle) {
  // Only the low 16 bits count: 65536 becomes 0 and is refused, while 65636 is taken as 100.
  const uint32_t rate = rate_hz & 0xFFFFu;
  if (!known(sensor) || client_queue <= 0 || rate == 0 || out_handle == nullptr) {
    return kzv_invalid_param;
  }
  Sensor& record = m_sensors[sensor];
  // A refused open returns before it can overwrite the rate of the app that holds the sensor.
  if (!record.client_queue.claim(client_queue)) return kzv_busy;
  record.rate.store(rate);
  const ZvHandle handle = Zv_Handle_Create(&m_table, &record, Zv_Vos_ProcessGetCurrentId(),
                                           handle_type, false, nullptr);
  *out_handle = handle;
  // Failure arrives as a negated status, so -2 is returned as 2. The claim is undone, or the
  // sensor would stay busy with no handle able to close it. The caller's out handle has received
  // the negative value by then.
  if (handle < 0) {
    record.client_queue.set(0);
    return static_cast<ZvStatus>(-handle);
  }
  return kzv_ok;
}

// The handle test short-circuits: the claim is released only after the handle has matched, and an
// unknown sensor is refused before m_sensors is indexed.
ZvStatus SensorHub::close(uint32_t sensor, ZvHandle handle) {
  // Only the opener's own handle closes: a stray close (say, after a refused open) must not
  // take the sensor from the app that has it.
  if (!is_valid_handle(sensor, handle) || !m_sensors[sensor].client_queue.release()) {
    return kzv_invalid_handle;
  }
  return Zv_Handle_Delete(&m_table, handle, Zv_Vos_ProcessGetCurrentId());
}

bool SensorHub::is_valid_handle(uint32_t sensor, ZvHandle handle) {
  if (!known(sensor)) return false;
  // The lookup gives the record stored at creation, so a gyroscope handle presented for the
  // accelerometer fails on the differing address.
  return Zv_Handle_Get(&m_table, handle, Zv_Vos_ProcessGetCurrentId(), handle_type) ==
         &m_sensors[sensor];
}

ZvStatus SensorHub::start(uint32_t sensor) {
  if (!known(sensor)) return kzv_invalid_param;
  Sensor& record = m_sensors[sensor];
  {
    // Samples left from an earlier run are dropped here, before the start is announced; the scope
    // frees the mutex ahead of the send.
    zv::vos::VosMutexGuard guard(record.mutex);
    std::memset(&record.batch, 0, sizeof record.batch);
  }
  // This is the rate of the latest successful claim, which closing does not reset; it is 0 if the
  // sensor was never opened.
  const uint32_t rate = record.rate.load();
  ZV_VERIFY(m_event_queue.send(s_types[sensor], kzv_sensor_event_started, 0, &rate, sizeof rate) ==
            kzv_ok);
  return kzv_ok;
}

ZvStatus SensorHub::stop(uint32_t sensor) {
  if (!known(sensor)) return kzv_invalid_param;
  ZV_VERIFY(m_event_queue.send(s_types[sensor], kzv_sensor_event_stopped, 0) == kzv_ok);
  return kzv_ok;
}

ZvStatus SensorHub::read_batch(uint32_t sensor, ZvSensorBatch& out) {
  if (!known(sensor)) return kzv_invalid_param;
  Sensor& record = m_sensors[sensor];
  zv::vos::VosMutexGuard guard(record.mutex);
  if (record.batch.count == 0) return kzv_invalid_handle;
  // The whole record is copied, unused slots included; those are zero because enqueue writes only
  // real samples and both readers clear what they take.
  std::memcpy(&out, &record.batch, sizeof out);
  std::memset(&record.batch, 0, sizeof record.batch);
  return kzv_ok;
}

ZvStatus SensorHub::read_samples(uint32_t sensor, ZvSensorSample* out, uint32_t& out_count) {
  if (!known(sensor)) return kzv_invalid_param;
  Sensor& record = m_sensors[sensor];
  zv::vos::VosMutexGuard guard(record.mutex);
  const uint32_t count = record.batch.count;
  if (count == 0) return kzv_invalid_handle;
  // Only the held part is copied and cleared: past `count` the buffer is already clear.
  std::memcpy(out, record.batch.samples, count * sizeof(ZvSensorSample));
  // Clearing the taken part keeps the slots past the count zero, as the partial copy here and the
  // full copy in read_batch expect.
  std::memset(record.batch.samples, 0, count * sizeof(ZvSensorSample));
  record.batch.count = 0;
  record.batch.newest_timestamp = 0;
  // Written only on success; the early returns leave the caller's count as it was.
  out_count = count;
  return kzv_ok;
}

ZvStatus SensorHub::enqueue(uint32_t sensor, const ZvSensorBatch& batch) {
  if (!known(sensor)) return kzv_invalid_param;
  Sensor& record = m_sensors[sensor];
  {
    zv::vos::VosMutexGuard guard(record.mutex);
    // The 8-bit counts are added as int and cannot wrap. With 10 held, 4 more fit exactly, while 5
    // make 15 and the whole batch is refused.
    if (record.batch.count + batch.count > kzv_sensor_batch_capacity) return kzv_busy;
    // Keeps the larger stamp, so a batch with an older one does not move it back.
    if (batch.newest_timestamp > record.batch.newest_timestamp) {
      record.batch.newest_timestamp = batch.newest_timestamp;
    }
    std::memcpy(&record.batch.samples[record.batch.count], batch.samples,
                batch.count * sizeof(ZvSensorSample));
    // The check above limits the sum to 14, so the narrowing loses nothing.
    record.batch.count = static_cast<uint8_t>(record.batch.count + batch.count);
  }
  // Samples are buffered whether or not an app has the sensor open; only an open sensor's
  // client is told.
  return record.client_queue.send(s_types[sensor], kzv_sensor_event_data_ready, 0);
}

uint32_t SensorHub::sample_period_us(uint32_t sensor) const {
  if (!known(sensor)) return 0;
  const uint32_t rate = m_sensors[sensor].rate.load();
  // The division drops the remainder: a rate of 100 gives 10000, and 60 gives 16666.
  return rate == 0 ? 0 : 1000000u / rate;
}

}  // namespace zv::host

using zv::host::SensorHub;

void Zv_ServiceSensorHub_Init() {
  // Asking for the hub is enough, as its constructor does the set-up.
  static_cast<void>(SensorHub::the());
}

ZvStatus Zv_ServiceSensorHub_SetEventQueue(int32_t queue) {
  SensorHub::the().set_event_queue(queue);
  return kzv_ok;
}

// The process id passed in is not used: the handle is tied to the process that makes the call, so
// the close must come from that same process.
ZvStatus Zv_ServiceSensorHub_Open(uint32_t sensor, int32_t client_queue, ZvProcessId,
                                  uint32_t rate_hz, ZvHandle* out_handle) {
  return SensorHub::the().open(sensor, client_queue, rate_hz, out_handle);
}

ZvStatus Zv_ServiceSensorHub_Close(uint32_t sensor, ZvProcessId, ZvHandle handle) {
  return SensorHub::the().close(sensor, handle);
}

bool Zv_ServiceSensorHub_IsValidHandle(uint32_t sensor, ZvHandle handle) {
  return SensorHub::the().is_valid_handle(sensor, handle);
}

ZvStatus Zv_ServiceSensorHub_Start(uint32_t sensor) { return SensorHub::the().start(sensor); }

ZvStatus Zv_ServiceSensorHub_Stop(uint32_t sensor) { return SensorHub::the().stop(sensor); }

ZvStatus Zv_ServiceSensorHub_ReadBatch(uint32_t sensor, ZvSensorBatch* out) {
  if (out == nullptr) return kzv_invalid_param;
  return SensorHub::the().read_batch(sensor, *out);
}

ZvStatus Zv_ServiceSensorHub_ReadSamples(uint32_t sensor, ZvSensorSample* out,
                                         uint32_t* out_count) {
  if (out == nullptr || out_count == nullptr) return kzv_invalid_param;
  return SensorHub::the().read_samples(sensor, out, *out_count);
}

ZvStatus Zv_ServiceSensorHub_EnqueueSamples(uint32_t sensor, const ZvSensorBatch* batch) {
  if (batch == nullptr) return kzv_invalid_param;
  return SensorHub::the().enqueue(sensor, *batch);
}

uint32_t Zv_ServiceSensorHub_GetSamplePeriodUs(uint32_t sensor) {
  return SensorHub::the().sample_period_us(sensor);
}

ZvStatus Zv_ServiceSensorHub_IsPresent(bool* out) {
  if (out == nullptr) return kzv_invalid_handle;
  *out = true;
  return kzv_ok;
}
