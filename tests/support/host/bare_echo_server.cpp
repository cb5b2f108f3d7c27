/*
 * Runs a websocket echo server on loopback, with one detached thread servicing every connection.
 * Received pieces gather in the connection's session until the message is whole; the callback then
 * asks for a writable event, and the echo goes out when that event comes. Session state is touched
 * only from the callbacks.
 */
#include "support/host/bare_echo_server.h"

#include <libwebsockets.h>

#include <new>
#include <thread>
#include <vector>

namespace zv::test {
namespace {

struct EchoSession {
  std::vector<unsigned char> pending;
  bool has_pending;
  bool assembling;
};

int bare_callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length) {
  auto* session = static_cast<EchoSession*>(user);
  switch (reason) {
    case LWS_CALLBACK_ESTABLISHED:
      // The library hands over raw per-session memory, so the vector is constructed here and
      // destroyed by hand on close.
      new (session) EchoSession{};
      return 0;
    case LWS_CALLBACK_RECEIVE:
      // A message larger than a read arrives in pieces; it is echoed whole.
      if (!session->assembling) session->pending.assign(LWS_PRE, 0);
      session->pending.insert(session->pending.end(), static_cast<unsigned char*>(in),
                              static_cast<unsigned char*>(in) + length);
      // Whole only when this is the last fragment and none of its payload is still to come.
      session->assembling =
          !(lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0);
      if (!session->assembling) {
        session->has_pending = true;
        lws_callback_on_writable(wsi);
      }
      return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE:
      if (session->has_pending) {
        session->has_pending = false;
        // The library writes the frame header into the LWS_PRE bytes before the pointer, so a
        // 5-byte message is held as LWS_PRE + 5 bytes and sent with length 5.
        if (lws_write(wsi, session->pending.data() + LWS_PRE, session->pending.size() - LWS_PRE,
                      LWS_WRITE_TEXT) < 0) {
          return -1;
        }
      }
      return 0;
    case LWS_CALLBACK_CLOSED:
      session->~EchoSession();
      return 0;
    default:
      return lws_callback_http_dummy(wsi, reason, user, in, length);
  }
}

const lws_protocols s_bare_protocols[] = {
    {"echo", bare_callback, sizeof(EchoSession), 16384, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

uint16_t bare_echo_server_port() {
  static uint16_t s_port = [] {
    lws_context_creation_info info{};
    // Port 0 lets the system choose a free port, which is read back below from the vhost.
    info.port = 0;
    info.iface = "127.0.0.1";
    info.protocols = s_bare_protocols;
    info.gid = -1;
    info.uid = -1;
    info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
    lws_context* context = lws_create_context(&info);
    if (context == nullptr) return uint16_t{0};
    // The benchmark's own service thread, run for the life of the process.
    std::thread([context] {
      for (;;) lws_service(context, 10);
    }).detach();
    return static_cast<uint16_t>(lws_get_vhost_listen_port(lws_get_vhost_by_name(context, "default")));
  }();
  return s_port;
}

}  // namespace zv::test
