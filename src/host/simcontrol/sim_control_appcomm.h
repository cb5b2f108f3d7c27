#pragma once
// The companion traffic that the notification thread sends the front end: an app's message
// (type 61, subtype 2) becomes the request "appcomm.messaging.message" with its bytes as
// base64, and an outbound file that an app staged (type 61, subtype 0xFFFF, posted by
// Zv_SimControl_OnOutboundFile) becomes the request "appcomm.file", whose result tells app
// file transfer that the file is done.

#include <cstdint>

#include "base/vos/msg_queue.h"

inline constexpr uint16_t kzv_simcontrol_outbound_file = 0xFFFF;

// App file transfer staged a file for the phone: posts its record (file id, app id, the host
// path the device path maps to, the name cut to 64 characters) to the notification queue,
// which sends it to the front end. Dropped when the queue does not exist or is full.
void Zv_SimControl_OnOutboundFile(uint16_t file_id, uint32_t app_id, const char* device_path,
                                  const char* file_name);

namespace zv::simcontrol {

struct Services;

// Handles one message of the notification queue when it is companion traffic (type 61) with
// the server's table; returns whether it was. Before the server has started nothing is sent,
// but a file record is still freed.
bool handle_appcomm_event(const ZvVosQueueMsg& message, bool started, const Services& services);

}  // namespace zv::simcontrol
