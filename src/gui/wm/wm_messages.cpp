// Window-manager messages: posting, broadcast, the synchronous request with its reply, the
// default replies, and invalidation with its delayed operations.

#include <chrono>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "gui/wm/window_manager.h"
#include "gui/wm/wm_internal.h"

namespace zv::gui {

using namespace wm;

namespace {

// Copied bytewise because the message data need not be aligned for a 32-bit read. The offset plus
// four must stay within the data.
uint32_t word_at(const ZvWmMsg& message, size_t offset) {
  uint32_t word = 0;
  std::memcpy(&word, message.data + offset, sizeof word);
  return word;
}

}  // namespace

// The queue is looked up under the system id, not the sender's, because the receiving queue
// usually belongs to another process. The send time is stamped here.
ZvStatus WindowManager::post_to_queue(int32_t queue, uint16_t type, uint16_t subtype,
                                      const void* payload, uint32_t length) {
  const auto found = m_queues.find(queue, kzv_app_id_system);
  if (found == nullptr) return kzv_invalid_param;
  return found->send(type, subtype, m_clock.now_ms(), payload, length);
}

ZvStatus WindowManager::post_gui(uint16_t type, uint16_t subtype) {
  return post_to_queue(m_gui_queue.load(), type, subtype, nullptr, 0);
}

// The single gate for messages to windows; m_lock must be held and target must not be null. An app
// may post to its own windows and to those of system processes, while a system caller may post to
// any window.
ZvStatus WindowManager::send_locked(ZvWmWindow* target, ZvWmWindow*, ZvWmMsg message,
                                    ZvProcessId caller) {
  if (!zv_is_system_process(caller) && caller != target->ownerProcess &&
      !zv_is_system_process(target->ownerProcess)) {
    return kzv_access_denied;
  }
  // Close still passes for a disabled window, since remove_window() has to tell the owner whatever
  // state the window is in.
  if (!has(target->data, kzv_wm_flag_enabled) && message.kind != kzv_wm_msg_close) {
    return kzv_wrong_state;
  }
  const ZvStatus status =
      post_to_queue(target->ownerQueue, kzv_msg_wm, 0, &message, sizeof message);
  if (status != kzv_ok) ZV_ASSERT_LOG(assert_module, "(status == kzv_ok)");
  return status;
}

ZvStatus WindowManager::post_message(const ZvWmMsg& message, ZvProcessId caller) {
  WmLock lock(m_lock);
  // Found whoever owns it, so that posting into another app's window is refused as such.
  ZvWmWindow* target = lookup(static_cast<int32_t>(message.target), kzv_app_id_system);
  if (target == nullptr) return kzv_invalid_handle;
  ZvWmWindow* source = nullptr;
  // Source 0 means no sender window. Any other source must resolve under the caller's own id,
  // unlike the target.
  if (message.source != 0) {
    source = lookup(static_cast<int32_t>(message.source), caller);
    if (source == nullptr) return kzv_invalid_handle;
  }
  return send_locked(target, source, message, caller);
}

// Starts after the desktop, the head of the creation list, so the desktop itself gets nothing. A
// failed post is ignored and the remaining windows still get theirs. The walk needs m_lock held by
// the caller.
void WindowManager::broadcast(uint32_t kind, bool visible_only) {
  if (m_desktop == nullptr) return;
  for (ZvWmWindow* w = m_desktop->nextCreated; w != nullptr; w = w->nextCreated) {
    if (visible_only && !has(w->data, kzv_wm_flag_visible)) continue;
    const ZvWmMsg message{kind, static_cast<uint32_t>(w->handle), 0, {}, 0};
    (void)send_locked(w, nullptr, message, kzv_app_id_system);
  }
}

ZvStatus WindowManager::send_wait(ZvWmWindow* target, ZvWmMsg message, uint32_t reply_kind,
                                  ZvWmMsg* reply) {
  message.target = static_cast<uint32_t>(target->handle);
  return send_message_wait_reply(message, reply_kind, reply, m_config.request_timeout_ms,
                                 nullptr, kzv_app_id_system);
}

// Posts a request, then receives from the GUI queue until the matching answer, a notice that the
// window is gone, a timeout or a receive failure. Other messages are dispatched meanwhile, so
// handlers can run nested inside this call and change the window tree.
ZvStatus WindowManager::send_message_wait_reply(ZvWmMsg& message, uint32_t reply_kind,
                                                ZvWmMsg* reply, uint32_t timeout_ms,
                                                ZvWmMessageHandler handler,
                                                ZvProcessId caller) {
  QueueReceiver* receiver = m_receiver.load();
  ZV_VERIFY(receiver != nullptr);
  const uint32_t target = message.target;
  lock_wm();
  // Zero is skipped when the counter wraps, so 0xFFFFFFFF is followed by 1. Messages such as those
  // of broadcast() carry sequence 0, and an answer to one of them can therefore not match a
  // request.
  if (++m_request_sequence == 0) ++m_request_sequence;
  message.sequence = m_request_sequence;
  ZvStatus status = kzv_invalid_handle;
  ZvWmWindow* window = lookup(static_cast<int32_t>(target), caller);
  ZvWmWindow* source =
      message.source != 0 ? lookup(static_cast<int32_t>(message.source), caller) : nullptr;
  if (window != nullptr && (message.source == 0 || source != nullptr)) {
    status = send_locked(window, source, message, caller);
  }
  if (status == kzv_ok) {
    // The owner may need the window manager to answer: every hold of this thread is given
    // back while it waits, and taken again afterwards.
    const uint32_t holds = Zv_Vos_MutexReleaseAll(&m_lock);
    const auto start = vos::MonoClock::now();
    for (;;) {
      uint32_t wait = kzv_wait_forever;
      // The wait is recomputed on each turn so that unrelated messages don't extend the timeout:
      // with 1000 ms allowed and 300 ms gone, the next receive waits 700 ms. Once the time is used
      // up it polls with 0.
      if (timeout_ms != kzv_wait_forever) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 vos::MonoClock::now() - start)
                                 .count();
        wait = elapsed >= timeout_ms ? 0 : timeout_ms - static_cast<uint32_t>(elapsed);
      }
      ZvVosQueueMsg in{};
      status = receiver->receive(wait, in);
      if (status != kzv_ok) break;
      if (in.type == kzv_msg_wm && in.payload_length >= sizeof(ZvWmMsg)) {
        ZvWmMsg answer{};
        std::memcpy(&answer, in.payload, sizeof answer);
        // reply() puts the asked window into source, so the answer is matched by kind, window and
        // finally sequence.
        if (answer.kind == reply_kind && answer.source == target) {
          if (answer.sequence == message.sequence) {
            if (reply != nullptr) *reply = answer;
            break;
          }
          // The answer to a request that gave up waiting: never this one's.
          Zv_DebugLog_Print(kzv_log_debug, "WM: late reply %u from window 0x%x dropped",
                            static_cast<unsigned>(answer.kind), static_cast<unsigned>(target));
          continue;
        }
        // Posted by handle_deleted() when the window's handle goes away. No answer can be expected
        // then, so the wait ends now instead of at the timeout.
        if (answer.kind == kzv_wm_msg_window_deleted && answer.source == target) {
          status = kzv_invalid_handle;
          break;
        }
      }
      if (handler != nullptr) {
        (void)handler(in.type, in.subtype, in.value, in.payload);
      } else {
        (void)process_message(in.type, in.subtype, in.value, in.payload);
      }
    }
    // Retaken to the same depth, so that unlock_wm() below and the WmLock scopes of the callers
    // each find the hold they give back.
    ZV_VERIFY(Zv_Vos_MutexRetake(&m_lock, lock_timeout_ms, holds) == kzv_ok);
  }
  if (status != kzv_ok) {
    // Looked up afresh because the lock was free during the wait: the record behind the earlier
    // pointer may have been released or reused.
    ZvWmWindow* gone = lookup(static_cast<int32_t>(target), kzv_app_id_system);
    const uint32_t record[3] = {static_cast<uint32_t>(status), reply_kind,
                                gone != nullptr ? gone->ownerProcess : 0};
    ASSERT_LogData(assert_module, 0, __FILE__, __LINE__, "Zv_WM_SendMessageWaitReply",
                   "status == kzv_ok", record, sizeof record);
  }
  unlock_wm();
  return status;
}

// Addresses the answer to the desktop and names the asked window as source, with the request's
// sequence copied back; send_message_wait_reply() matches on these. It uses the stored handle and
// queue id without taking m_lock. The value travels only in an input reply.
ZvStatus WindowManager::reply(const ZvWmMsg& received, uint32_t kind, uint32_t value) {
  const int32_t desktop_handle = m_desktop_handle.load();
  if (desktop_handle == 0) return kzv_wrong_state;
  ZvWmMsg answer{kind, static_cast<uint32_t>(desktop_handle), received.target, {},
                 received.sequence};
  if (kind == kzv_wm_msg_input_reply) std::memcpy(answer.data, &value, sizeof value);
  return post_to_queue(m_gui_queue.load(), kzv_msg_wm, 0, &answer, sizeof answer);
}

// Answers on behalf of an owner that does nothing special with the message, so that a waiting
// request ends before its timeout. An input reply sent from here carries the value 0.
ZvStatus WindowManager::ack_message(const ZvWmMsg& message) {
  switch (message.kind) {
    case kzv_wm_msg_draw:
      return reply(message, kzv_wm_msg_draw_done, 0);
    case kzv_wm_msg_prepaint:
      return reply(message, kzv_wm_msg_prepaint_done, 0);
    case kzv_wm_msg_touch:
      // The touch kind is the second word of the data, at bytes 4 to 7. Only a touch down gets an
      // answer.
      if (word_at(message, 4) != kzv_touch_kind_down) return kzv_ok;
      return reply(message, kzv_wm_msg_input_reply, 0);
    case kzv_wm_msg_button:
      return reply(message, kzv_wm_msg_input_reply, 0);
    default:
      return kzv_ok;
  }
}

// Follows the same rule as ack_message(): for touches other than down the value is dropped and the
// call still succeeds.
ZvStatus WindowManager::reply_input(const ZvWmMsg& message, uint32_t value) {
  if (message.kind == kzv_wm_msg_touch && word_at(message, 4) != kzv_touch_kind_down) {
    return kzv_ok;
  }
  return reply(message, kzv_wm_msg_input_reply, value);
}

ZvStatus WindowManager::invalidate_window(int32_t handle, const ZvWmRect* rect,
                                          uint32_t delay_ms, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  const ZvWmRect whole{0, 0, window->data.rect.w, window->data.rect.h};
  return invalidate(window, rect != nullptr ? *rect : whole, delay_ms);
}

// Takes the rectangle in window coordinates. Without a delay it is shifted to screen coordinates
// and marked at once; otherwise it waits in m_delayed, sorted by due time, still relative to the
// window, so a move in between is followed.
ZvStatus WindowManager::invalidate(ZvWmWindow* window, const ZvWmRect& rect, uint32_t delay_ms) {
  if (delay_ms == 0) {
    return invalidate_area(window, moved(rect, window->data.rect.x, window->data.rect.y));
  }
  const uint32_t due = m_clock.now_ms() + delay_ms;
  for (const DelayedOp& op : m_delayed) {
    // The signed difference stays right when the clock wraps. The same rectangle due within 15 ms
    // of a waiting one is merged: with one due at 1000, a request for 1012 is dropped and one for
    // 1020 gets its own entry.
    const int32_t apart = static_cast<int32_t>(op.due - due);
    if (op.window == window && same(op.rect, rect) && apart <= 15 && apart >= -15) {
      return kzv_ok;
    }
  }
  // Free entries are kept at the end, so a used last entry means the table is full.
  if (m_delayed.back().window != nullptr) {
    ZV_ASSERT_LOG(assert_module, "false");
    return kzv_no_mem;
  }
  // Before the first active entry that is not strictly earlier; free entries stay last.
  size_t at = 0;
  while (at < m_delayed.size() - 1 && m_delayed[at].window != nullptr &&
         earlier(m_delayed[at].due, due)) {
    ++at;
  }
  // The last entry is known to be free here, so shifting up by one loses nothing. With entries due
  // at 100 and 200, a new one for 150 goes to index 1.
  for (size_t i = m_delayed.size() - 1; i > at; --i) m_delayed[i] = m_delayed[i - 1];
  // 0xFFFFFFFF in the first value is what free entries hold, so a time equal to it is stored there
  // as 0.
  m_delayed[at] = DelayedOp{due == 0xFFFFFFFFu ? 0 : due, window, rect, due};
  arm_delayed_timer();
  return kzv_ok;
}

// Closes the gap, which keeps the order and leaves free entries last. The following entry now sits
// at the same index, so a loop that frees must not advance.
void WindowManager::free_delayed(size_t index) {
  for (size_t i = index; i + 1 < m_delayed.size(); ++i) m_delayed[i] = m_delayed[i + 1];
  m_delayed.back() = DelayedOp{0xFFFFFFFFu, nullptr, {}, 0};
}

// One timer serves the whole list, set for its earliest entry, so call this after changing the
// list. An entry already due gets 1 ms and is thus still handled through the queue.
void WindowManager::arm_delayed_timer() {
  const DelayedOp& first = m_delayed.front();
  if (first.window == nullptr) {
    (void)m_delayed_timer.stop();
    return;
  }
  const int32_t left = static_cast<int32_t>(first.due - m_clock.now_ms());
  (void)m_delayed_timer.start_once(left > 0 ? static_cast<uint32_t>(left) : 1);
}

ZvStatus WindowManager::process_delayed_ops() {
  const uint32_t now = m_clock.now_ms();
  while (m_delayed.front().window != nullptr && !earlier(now, m_delayed.front().due)) {
    // Copied before it is freed, because freeing shifts the next entry into the front slot. With
    // delay 0 the call below marks the area directly and adds nothing to the list.
    const DelayedOp op = m_delayed.front();
    free_delayed(0);
    if (invalidate(op.window, op.rect, 0) != kzv_ok) ZV_ASSERT_LOG(assert_module, "false");
  }
  arm_delayed_timer();
  return kzv_ok;
}

void WindowManager::mark_dirty(ZvWmWindow* window, const ZvWmRect& piece) {
  ZvWmWindowState& d = window->data;
  // m_dirty_count rises only when a window turns from clean to dirty. Further pieces just widen
  // the bounding box, all in screen coordinates.
  if (!has(d, kzv_wm_flag_dirty)) {
    d.dirtyRect = piece;
    put(d, kzv_wm_flag_dirty, true);
    ++m_dirty_count;
  } else {
    d.dirtyRect = unite(d.dirtyRect, piece);
  }
}

// A hidden child is skipped with its whole subtree. The recursion passes on the original piece,
// not the part cut to the child.
void WindowManager::mark_subtree(ZvWmWindow* window, const ZvWmRect& piece) {
  for (ZvWmWindow* child = window->data.firstChild; child != nullptr;
       child = child->data.nextSibling) {
    if (!has(child->data, kzv_wm_flag_visible)) continue;
    const ZvWmRect part = intersect(piece, child->data.rect);
    if (!empty(part)) mark_dirty(child, part);
    mark_subtree(child, piece);
  }
}

// Besides the window and its descendants, the siblings above it are marked, since they are painted
// over the same area. A hidden window or an empty overlap returns kzv_ok without asking for a
// frame.
ZvStatus WindowManager::invalidate_area(ZvWmWindow* window, const ZvWmRect& screen) {
  const ZvWmRect piece = intersect(screen, window->data.rect);
  if (empty(piece) || !has(window->data, kzv_wm_flag_visible)) return kzv_ok;
  mark_dirty(window, piece);
  mark_subtree(window, piece);
  for (ZvWmWindow* s = window->data.nextSibling; s != nullptr; s = s->data.nextSibling) {
    if (!has(s->data, kzv_wm_flag_visible)) continue;
    const ZvWmRect part = intersect(piece, s->data.rect);
    if (!empty(part)) mark_dirty(s, part);
    mark_subtree(s, piece);
  }
  return request_frame_locked(true);
}

}  // namespace zv::gui
