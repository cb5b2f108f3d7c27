#pragma once
// The virtual-OS layer's state: the thread table, the queue and channel tables and the timer
// service, which posts to the queue table beside it. zv::base::Context owns the process's one
// and installs it at start-up; it is never destroyed while threads run, because the system's
// threads outlive main(). Only the public call shells use Context::the(); tests build their
// own tables, or a whole base context.

#include "base/installable.h"
#include "base/vos/channel_internal.h"
#include "base/vos/msg_queue_internal.h"
#include "base/vos/thread_table.h"
#include "base/vos/timer_service.h"

namespace zv::vos {

class Context : public Installable<Context> {
 public:
  ThreadTable& threads() { return m_threads; }
  QueueTable& queues() { return m_queues; }
  ChannelTable& channels() { return m_channels; }
  TimerService& timers() { return m_timers; }

  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

 private:
  ThreadTable m_threads;
  QueueTable m_queues;
  ChannelTable m_channels{m_queues};
  SystemTimerClock m_clock;
  TimerService m_timers{m_clock, m_queues};
};

}  // namespace zv::vos
