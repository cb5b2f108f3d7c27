/*
 * Builds records by nesting byte strings: events go into payloads, payloads into sections, and
 * record() joins the sections into the final string. Each helper returns a Pb that later calls may
 * still extend, and fields come out in the order of the calls. Nothing is checked on the way, so a
 * test can choose unusual field numbers, types or raw bytes.
 */
#pragma once
// Writes switchboard records in their protobuf form, well-formed or deliberately broken, for
// the tests' fixture files and the decoder fuzzer's seeds.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv::test {

inline constexpr uint32_t ns1 = 0x4000'0000;  // namespace 1

}  // namespace zv::test

namespace zv::test::swb {

class Pb {
 public:
  Pb& varint(uint32_t field, uint64_t value) {
    tag(field, 0);
    put_varint(value);
    return *this;
  }
  Pb& fixed32(uint32_t field, uint32_t value) {
    tag(field, 5);
    // Low byte first whatever the host's byte order: 0x40000001 is written as 01 00 00 40.
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return *this;
  }
  Pb& bytes(uint32_t field, std::string_view data) {
    tag(field, 2);
    put_varint(data.size());
    m_bytes.append(data);
    return *this;
  }
  Pb& message(uint32_t field, const Pb& inner) { return bytes(field, inner.str()); }
  // Appends with no tag or length, so the caller can add a truncated field or plain garbage.
  Pb& raw(std::string_view data) {
    m_bytes.append(data);
    return *this;
  }
  const std::string& str() const { return m_bytes; }

 private:
  // Field 2 with wire type 2 gives the single byte 12 (hex); field 33 gives 266, written as 8A 02.
  void tag(uint32_t field, uint32_t wire_type) { put_varint((uint64_t{field} << 3) | wire_type); }
  void put_varint(uint64_t value) {
    // Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes AC 02. Zero
    // skips the loop and still writes one byte.
    while (value >= 0x80) {
      m_bytes.push_back(static_cast<char>((value & 0x7F) | 0x80));
      value >>= 7;
    }
    m_bytes.push_back(static_cast<char>(value));
  }
  std::string m_bytes;
};

struct Event {
  uint32_t id;
  uint32_t context;
};

inline Pb event(Event e) { return Pb().varint(1, e.id).fixed32(2, e.context); }

inline Pb events(uint32_t field, const std::vector<Event>& list, Pb payload = Pb()) {
  // The events follow whatever `payload` already holds; an empty list adds nothing.
  for (const Event& e : list) payload.message(field, event(e));
  return payload;
}

// Schedule types: 0 on arrival, 1 `delay_ms` after the file's time, 2 at `time_s`.
inline Pb scheduler(uint32_t type, const std::vector<Event>& list, uint32_t delay_ms = 0,
                    uint64_t time_s = 0) {
  Pb payload = events(2, list, Pb().varint(1, type));
  if (type == 1) payload.varint(3, delay_ms);
  if (type == 2) payload.varint(4, time_s);
  return payload;
}

inline Pb ttl(uint32_t type, uint64_t expiry_s, uint32_t tie_break = 3) {
  Pb payload = Pb().varint(1, type).varint(2, tie_break);
  // An expiry of 0 leaves field 3 out instead of writing a zero.
  if (expiry_s != 0) payload.varint(3, expiry_s);
  return payload;
}

inline Pb response_message(std::string_view text, const std::vector<Event>& on_failure) {
  return events(2, on_failure, Pb().bytes(1, text));
}

inline Pb app_launch(std::string_view uuid, std::string_view name,
                     const std::vector<Event>& on_failure) {
  return events(2, on_failure, Pb().message(1, Pb().bytes(1, uuid).bytes(2, name)));
}

inline Pb notification_center(const std::vector<Event>& dismiss_actions) {
  return events(3, dismiss_actions, Pb().varint(1, 1));
}

// A section: its id and one payload whose field number is the section's type.
inline Pb section(uint32_t id, uint32_t type, const Pb& payload) {
  return Pb().fixed32(1, id).message(type, payload);
}

struct Section {
  uint32_t id;
  uint32_t type;
  Pb payload;
};

inline std::string record(uint32_t id, const std::vector<Section>& sections,
                          std::string_view version = "0.4.5") {
  Pb out;
  out.fixed32(1, id).bytes(2, version);
  for (const Section& s : sections) {
    // The type also picks the record's field: 33 goes into field 3, 34 into field 4.
    out.message(s.type <= 33 ? 3 : 4, section(s.id, s.type, s.payload));
  }
  return out.str();
}

}  // namespace zv::test::swb
