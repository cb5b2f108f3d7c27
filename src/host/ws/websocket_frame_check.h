#pragma once
// The mask check on what a client sends to our servers. A client must mask every frame, and a
// server closes a connection that sends an unmasked one with 1002; libwebsockets 4.1 takes
// such frames and never shows the mask bit, so the check reads the bytes before it does.
//
// ClientFrameCheck follows one connection's byte stream (the handshake's head, then frame
// after frame) and takes the unmasked frames out of it, so libwebsockets never sees them and
// stays in step with the client: the client's closing handshake still reaches it. It is pure.
// The rest keeps one check per watched server connection and runs it in the receive call
// libwebsockets makes (websocket_frame_check.cpp); the service loop closes a connection once
// it has sent an unmasked frame.

#include <cstddef>
#include <cstdint>

namespace zv::ws {

class ClientFrameCheck {
 public:
  // Bytes the check holds back between two calls: a frame's first byte, until the second
  // tells whether the frame is masked. A caller leaves this much room before the new bytes.
  size_t held() const { return m_stage == Stage::Second ? 1 : 0; }
  // `buffer` holds held() bytes of room followed by `count` new bytes of the stream; on
  // return it starts with what passes, whose length is returned.
  size_t filter(uint8_t* buffer, size_t count);
  // An unmasked frame was seen (and dropped).
  bool violated() const { return m_violated; }
  // The head ended without asking for a websocket: not a websocket stream, nothing to check.
  bool idle() const { return m_stage == Stage::Off; }

 private:
  enum class Stage : uint8_t { Head, First, Second, Length, Mask, Payload, Off };

  void start_payload();

  Stage m_stage = Stage::Head;
  uint8_t m_head_end = 0;       // how much of "\r\n\r\n" was matched
  uint8_t m_upgrade_match = 0;  // how much of "websocket" was matched, in any case
  bool m_upgrade = false;       // the head named a websocket
  uint8_t m_first = 0;          // the held first byte of a frame
  bool m_dropping = false;      // the current frame is unmasked: its bytes are dropped
  bool m_violated = false;
  uint8_t m_needed = 0;    // length or mask bytes still to come
  uint64_t m_payload = 0;  // the length being read, then the payload bytes still to come
};

// The server connections this process's websocket services accept are watched from accept on
// (the descriptor libwebsockets reads from) until they end.
void watch_client_frames(int fd);
void forget_client_frames(int fd);
// True once the connection on `fd` sent an unmasked frame.
bool client_frames_violated(int fd);
// True when any watched connection has sent an unmasked frame and has not been forgotten.
bool any_client_frames_violated();

}  // namespace zv::ws
