// The router copies what it needs out of its table under "SwitchboardRouter" and sends after
// releasing it: a queue being deleted calls the channel's release callback, which takes the
// router lock, so sending under it could deadlock with the queue table.

#include "services/switchboard/router_scheduler.h"

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"
#include "services/switchboard/switchboard.h"

namespace zv::services {

// --- router ---

SwbRouter::SwbRouter(Switchboard& board, SwitchboardHost& host, SwbMutex& data)
    : m_board(board), m_host(host), m_data(data) {
  // Each slot's context is passed as user data when its channel opens, so the router has to stay
  // at the same address for as long as a channel is open. That is why the contexts are filled once
  // here and never moved.
  for (uint32_t i = 0; i < kzv_swb_max_endpoints; ++i) m_release_contexts[i] = {this, i};
}

ZvStatus SwbRouter::router_init() {
  SwbGuard guard(m_router_lock);
  m_endpoints = {};
  return kzv_ok;
}

// Frees the slot named by the context. It takes the router lock itself, so code that closes a
// channel must not be holding that lock.
void SwbRouter::endpoint_channel_released(void* user_data) {
  const auto* context = static_cast<const ReleaseContext*>(user_data);
  SwbGuard guard(context->owner->m_router_lock);
  context->owner->m_endpoints[context->index] = Endpoint{};
}

// Works in three stages: reserve a slot under the lock, open the channel outside it, then store
// the channel or give the slot back. The reservation already carries the event id, so a second
// registration of the same event gets kzv_busy even while the first is still opening its channel.
ZvStatus SwbRouter::register_endpoint(ZvSwbEndpointEvent event, int32_t queue,
                                        uint32_t change_mask) {
  // router_handle_change tests two bits, 1 for deletions and 2 for creations, so 3 asks for both
  // and is the highest mask with a meaning.
  ZV_VERIFY(change_mask <= 3);
  uint32_t index = kzv_swb_max_endpoints;
  {
    SwbGuard guard(m_router_lock);
    for (const Endpoint& endpoint : m_endpoints) {
      if (endpoint.in_use && endpoint.event_id == event) return kzv_busy;
    }
    for (uint32_t i = 0; i < kzv_swb_max_endpoints; ++i) {
      if (!m_endpoints[i].in_use) {
        index = i;
        break;
      }
    }
    // The index still has its starting value, one past the last slot, when no slot was free.
    if (index == kzv_swb_max_endpoints) return kzv_not_permitted;
    // Reserved while the channel opens outside the lock.
    m_endpoints[index] = Endpoint{event, queue, 0, change_mask, true};
  }
  const int32_t channel = Zv_Vos_MsgChannelOpen(queue, kzv_msg_switchboard_endpoint,
                                                &endpoint_channel_released,
                                                &m_release_contexts[index]);
  SwbGuard guard(m_router_lock);
  // A negative return is a status with its sign turned, so -5 is handed back as status 5, while 0
  // carries no status and becomes kzv_error. The reservation is undone in both cases, or the event
  // would stay busy with no channel behind it.
  if (channel <= 0) {
    m_endpoints[index] = Endpoint{};
    return channel < 0 ? static_cast<ZvStatus>(-channel) : kzv_error;
  }
  m_endpoints[index].channel = channel;
  return kzv_ok;
}

// A slot whose channel is still 0 is reserved but not yet open, and counts as absent here. The
// number returned is a copy, so the channel may be closed by another thread once the lock is
// released.
int32_t SwbRouter::endpoint_channel(ZvSwbEndpointEvent event) {
  SwbGuard guard(m_router_lock);
  for (const Endpoint& endpoint : m_endpoints) {
    if (endpoint.in_use && endpoint.channel > 0 && endpoint.event_id == event) {
      return endpoint.channel;
    }
  }
  return 0;
}

ZvStatus SwbRouter::unregister_endpoint(ZvSwbEndpointEvent event) {
  // The router lock is free again when this returns, which the close below needs because the
  // release callback takes it.
  const int32_t channel = endpoint_channel(event);
  if (channel == 0) return kzv_index_out_of_range;
  // The channel's release callback frees the slot.
  return Zv_Vos_MsgChannelClose(channel);
}

// Holds the data lock from the lookup to the end and takes the router lock briefly inside it, in
// endpoint_channel, which keeps the one permitted order of the two. The reference is taken before
// the send so that the record is already held when the receiver sees the message. After a
// successful send nothing here releases it.
ZvStatus SwbRouter::dispatch_event(ZvSwbRecordId record_id, ZvSwbEndpointEvent event_id,
                                     uint32_t context) {
  SwbGuard data(m_data);
  const int32_t channel = endpoint_channel(event_id);
  if (channel == 0) return kzv_index_out_of_range;
  bool referenced = false;
  // Id 0 stands for an event without a record, which needs no reference. If the reference cannot
  // be taken, that is logged and the message is still sent.
  if (record_id != 0) {
    referenced = m_board.store().take_reference(record_id, kzv_swb_client_router) == kzv_ok;
    if (!referenced) {
      Zv_DebugLog_Print(kzv_log_error, "Router cannot take reference on record %d",
                        static_cast<int>(record_id));
    }
  }
  const ZvSwbEndpointMsg message{record_id, event_id, context};
  const ZvStatus status =
      Zv_Vos_MsgChannelSend(channel, kzv_msg_switchboard_endpoint, kzv_swb_endpoint_event,
                            static_cast<uint32_t>(m_host.now_ms()), &message, sizeof message);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Router cannot send message for event_id %d",
                      static_cast<int>(event_id));
    // Only a reference taken by this call is given back; releasing without the flag could drop a
    // count that belongs to another holder.
    if (referenced &&
        m_board.store().release_reference(record_id, kzv_swb_client_router) != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Router cannot release reference on record %d",
                        static_cast<int>(record_id));
    }
  }
  return status;
}

// Updates and scans are accepted but send nothing. A creation needs a non-zero id, while a
// deletion is passed on with whatever id it has. A failed send does not stop the loop, so the
// other endpoints are still told before kzv_error is returned.
ZvStatus SwbRouter::router_handle_change(uint32_t type, ZvSwbRecordId id) {
  uint32_t wanted_bit = 0;
  uint16_t subtype = 0;
  switch (type) {
    case kzv_swb_change_created:
      if (id == 0) return kzv_invalid_param;
      wanted_bit = 2;
      subtype = kzv_swb_endpoint_record_created;
      break;
    case kzv_swb_change_deleted:
      wanted_bit = 1;
      subtype = kzv_swb_endpoint_records_deleted;
      break;
    case kzv_swb_change_updated:
      return id != 0 ? kzv_ok : kzv_invalid_param;
    case kzv_swb_change_scanned:
      return kzv_ok;
    default:
      return kzv_invalid_param;
  }
  std::array<Endpoint, kzv_swb_max_endpoints> targets;
  {
    SwbGuard guard(m_router_lock);
    targets = m_endpoints;
  }
  ZvStatus result = kzv_ok;
  const ZvSwbEndpointMsg message{id, 0, 0};
  for (const Endpoint& endpoint : targets) {
    // For a creation the wanted bit is 2: mask 3 gives 3 & 2 = 2 and the message goes out, mask 1
    // gives 1 & 2 = 0 and the endpoint is skipped.
    if (!endpoint.in_use || endpoint.channel <= 0 || (endpoint.change_mask & wanted_bit) == 0) {
      continue;
    }
    if (Zv_Vos_MsgChannelSend(endpoint.channel, kzv_msg_switchboard_endpoint, subtype,
                              static_cast<uint32_t>(m_host.now_ms()), &message,
                              sizeof message) != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Router cannot send message for subtype %d to msg_q %u",
                        subtype, static_cast<unsigned>(endpoint.queue));
      result = kzv_error;
    }
  }
  return result;
}

// Closes from a copy of the table, because the release callback takes the router lock and could
// not run while this method held it. Every open channel is tried, and the last failure is the one
// returned.
ZvStatus SwbRouter::router_shutdown() {
  std::array<Endpoint, kzv_swb_max_endpoints> endpoints;
  {
    SwbGuard guard(m_router_lock);
    endpoints = m_endpoints;
  }
  ZvStatus result = kzv_ok;
  for (const Endpoint& endpoint : endpoints) {
    if (endpoint.in_use && endpoint.channel > 0) {
      const ZvStatus status = Zv_Vos_MsgChannelClose(endpoint.channel);
      if (status != kzv_ok) result = status;
    }
  }
  SwbGuard guard(m_router_lock);
  // This also clears slots that no callback has freed, such as those whose close failed.
  m_endpoints = {};
  return result;
}

// --- scheduler ---

ZvStatus SwbScheduler::scheduler_init() {
  // Triggers at or before start-up count as past: rearm_timer and scheduler_handle_timer both pass
  // over a trigger that is not later than this time.
  m_last_dispatch_ms = m_host.now_ms();
  Zv_DebugLog_Print(kzv_log_debug, "Scheduler starting dispatch time: %llu",
                    static_cast<unsigned long long>(m_last_dispatch_ms));
  const ZvStatus status = m_host.scheduler_timer_create();
  if (status != kzv_ok) Zv_DebugLog_Print(kzv_log_error, "Scheduler cannot create timer");
  return status;
}

// Once get_section_data succeeds, each path closes the file and releases the record's reference,
// so a parse failure is kept in status instead of returned at once. When get_section_data fails
// there is nothing to give back. A release that fails is logged and leaves the status alone.
ZvStatus SwbScheduler::read_scheduler_config(ZvSwbSectionId section, swb::SchedulerConfig* out) {
  ZvSwbRecordId record = 0;
  FILE* file = nullptr;
  uint32_t size = 0;
  ZvStatus status = m_board.data_access().get_section_data(section, &record, &file, &size,
                                                           kzv_swb_client_scheduler);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Scheduler cannot get section_id 0x%x, status = %d", section,
                      status);
    return status;
  }
  Zv_DebugLog_Print(kzv_log_info, "Parsing Scheduler Configuration for record %u", record);
  pb_istream_t stream = swb::stream_from_file(file, size);
  if (!swb::decode_scheduler(&stream, out)) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to parse record: [%s]", swb::stream_error(&stream));
    status = kzv_error;
  }
  std::fclose(file);
  if (m_board.store().release_reference(record, kzv_swb_client_scheduler) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Scheduler cannot release reference on record %u", record);
  }
  return status;
}

// Type 1 counts from the record's stored time: 100 s with a delay of 2,500 ms triggers at 102,500
// ms. Type 2 is an absolute time in seconds. Another type, or a missing value, still returns
// kzv_ok with out_has false, so callers must test that flag before they read out_ms.
ZvStatus SwbScheduler::trigger_time(ZvSwbRecordId record, const swb::SchedulerConfig& config,
                                   bool* out_has, uint64_t* out_ms) {
  *out_has = false;
  if (config.type == 1 && config.has_delay) {
    uint32_t seconds = 0;
    const ZvStatus status = m_board.store().get_record_time(record, &seconds);
    if (status != kzv_ok) return status;
    *out_ms = uint64_t{seconds} * 1000 + config.delay_ms;
    *out_has = true;
  } else if (config.type == 2 && config.has_time) {
    // A time too far ahead to count in milliseconds stays the farthest time there is.
    *out_ms = config.time_s > UINT64_MAX / 1000 ? UINT64_MAX : config.time_s * 1000;
    *out_has = true;
  }
  return kzv_ok;
}

ZvStatus SwbScheduler::dispatch_section_events(ZvSwbSectionId section) {
  ZvSwbRecordId record = 0;
  FILE* file = nullptr;
  uint32_t size = 0;
  ZvStatus status = m_board.data_access().get_section_data(section, &record, &file, &size,
                                                           kzv_swb_client_scheduler);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Scheduler cannot get section_id 0x%x, status = %d", section,
                      status);
    return status;
  }
  const pb_istream_t stream = swb::stream_from_file(file, size);
  ZvSwbEventSetRef ref{};
  static_cast<void>(SwbDataAccess::save_event_set_ref(&stream, 2, &ref));
  // The file is no longer needed once the place of the event set is saved. The reference is kept
  // until after the dispatch, so the record stays held while its events go out.
  std::fclose(file);
  status = m_board.data_access().dispatch_event_set(record, &ref);
  if (status == kzv_ok) {
    Zv_DebugLog_Print(kzv_log_debug, "Scheduler successfully dispatched section 0x%x", section);
  } else {
    Zv_DebugLog_Print(kzv_log_error, "Scheduler cannot dispatch section 0x%x", section);
  }
  if (m_board.store().release_reference(record, kzv_swb_client_scheduler) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Scheduler cannot release reference on record %u", record);
  }
  return status;
}

ZvStatus SwbScheduler::rearm_timer() {
  // This value means that no wait was found. A real wait cannot equal it, since waits are capped
  // at 0x7FFFFFFF, and cannot be 0 either, since the trigger lies after now.
  uint64_t smallest = 0xFFFF'FFFF;
  const ZvStatus status = m_board.data_access().for_each_section(
      0, kzv_swb_type_scheduler, [&](ZvSwbRecordId record, ZvSwbSectionId section) {
        swb::SchedulerConfig config;
        ZvStatus read = read_scheduler_config(section, &config);
        if (read != kzv_ok) return read;
        bool has = false;
        uint64_t trigger = 0;
        read = trigger_time(record, config, &has, &trigger);
        if (read != kzv_ok) return read;
        // Triggers up to the last dispatch time belong to a window that scheduler_handle_timer has
        // already closed.
        if (!has || trigger <= m_last_dispatch_ms) return kzv_ok;
        const uint64_t now = m_host.now_ms();
        if (now >= trigger) return kzv_ok;
        // Farther than one timer interval reaches: wake at the farthest and look again then.
        const uint64_t wait = std::min<uint64_t>(trigger - now, max_timer_ms);
        Zv_DebugLog_Print(kzv_log_debug, "Trigger time for record %u = %u", record,
                          static_cast<uint32_t>(wait));
        if (wait < smallest) smallest = wait;
        return kzv_ok;
      });
  if (smallest != 0 && smallest != 0xFFFF'FFFF) {
    Zv_DebugLog_Print(kzv_log_debug, "Scheduler set a timer for %u",
                      static_cast<uint32_t>(smallest));
    const ZvStatus armed = m_host.scheduler_timer_start(static_cast<uint32_t>(smallest));
    if (armed != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Scheduler cannot set timer, status = %d", armed);
    }
  }
  return status;
}

ZvStatus SwbScheduler::scheduler_handle_change(uint32_t type, ZvSwbRecordId id) {
  // A scan concerns the whole store and must come with id 0; the changes up to
  // kzv_swb_change_updated concern one record and must name it.
  if (type > kzv_swb_change_scanned || (type == kzv_swb_change_scanned && id != 0) ||
      (type <= kzv_swb_change_updated && id == 0)) {
    return kzv_invalid_param;
  }
  // The deleted record may be the one the timer is waiting for, so the shortest wait is worked out
  // again. With no timer armed there is nothing to correct.
  if (type == kzv_swb_change_deleted) {
    return m_host.scheduler_timer_armed() ? rearm_timer() : kzv_ok;
  }
  // Schedules stored before a restart that still lie ahead are armed now.
  if (type == kzv_swb_change_scanned) return rearm_timer();
  SwbGuard guard(m_data);
  uint32_t sections = 0;
  if (m_board.data_access().count_sections(id, &sections) != kzv_ok || sections == 0) return kzv_ok;
  bool timed = false;
  ZvStatus status = m_board.data_access().for_each_section(
      id, kzv_swb_type_scheduler, [&](ZvSwbRecordId record, ZvSwbSectionId section) {
        swb::SchedulerConfig config;
        // A section that cannot be read is passed over, so the record's other sections are still
        // handled.
        if (read_scheduler_config(section, &config) == kzv_ok) {
          // Type 0 has no trigger time and goes out on arrival, without the timer.
          if (config.type == 0) {
            static_cast<void>(dispatch_section_events(section));
          } else {
            bool has = false;
            uint64_t trigger = 0;
            if (trigger_time(record, config, &has, &trigger) == kzv_ok && has) timed = true;
          }
        }
        return kzv_ok;
      });
  // Arming waits until the walk is done and then looks at the whole store, because a schedule of
  // another record may be due sooner than the new one.
  if (status == kzv_ok && timed) status = rearm_timer();
  return status;
}

// Dispatches the sections whose trigger lies after the last dispatch time and not after now. With
// a last dispatch at 1,000 and now at 5,000, a trigger at 3,000 or 5,000 goes out, and one at
// 1,000 or 5,001 does not.
void SwbScheduler::scheduler_handle_timer() {
  {
    SwbGuard guard(m_data);
    const uint64_t now = m_host.now_ms();
    bool dispatched = false;
    static_cast<void>(m_board.data_access().for_each_section(
        0, kzv_swb_type_scheduler, [&](ZvSwbRecordId record, ZvSwbSectionId section) {
          swb::SchedulerConfig config;
          ZvStatus status = read_scheduler_config(section, &config);
          if (status != kzv_ok) return status;
          bool has = false;
          uint64_t trigger = 0;
          status = trigger_time(record, config, &has, &trigger);
          if (status != kzv_ok) return status;
          if (has && trigger > m_last_dispatch_ms && trigger <= now &&
              dispatch_section_events(section) == kzv_ok) {
            dispatched = true;
          }
          return kzv_ok;
        }));
    // The window moves only when at least one section went out, so if every due section failed,
    // they are all still due at the next expiry. It moves to the time read before the walk, which
    // leaves triggers that fell due during the walk outside the closed window.
    if (dispatched) {
      m_last_dispatch_ms = now;
      Zv_DebugLog_Print(kzv_log_debug, "Scheduler updated last dispatch time: %llu",
                        static_cast<unsigned long long>(now));
    }
  }
  // Needed after each expiry, even one that dispatched nothing. A schedule 2,592,000,000 ms (30
  // days) ahead is first armed at 2,147,483,647 ms, finds nothing due when that runs out, and is
  // armed here for the remaining 444,516,353 ms.
  static_cast<void>(rearm_timer());
}

}  // namespace zv::services
