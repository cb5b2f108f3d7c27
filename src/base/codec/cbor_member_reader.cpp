#include "base/codec/cbor_member_reader.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "base/util/text_util.h"

namespace zv::codec {

namespace {

using cbor::Item;
using cbor::ItemKind;

enum : int32_t {
  kFound = 0,
  kNoRoom = -1,
  kPastEnd = -3,
  kAbsent = -4,
  kNotCbor = -5,
};

// Containers may open levels 1 to 8.
constexpr uint32_t kMaxLevel = 8;

bool is_container(const Item& item) {
  return item.kind == ItemKind::Map || item.kind == ItemKind::Array;
}

class Walker {
 public:
  Walker(const uint8_t* data, uint32_t length) : m_data(data), m_length(length) {}

  uint32_t pos() const { return m_pos; }
  void set_pos(uint32_t pos) { m_pos = pos; }
  bool at_end() const { return m_pos >= m_length; }

  int32_t peek(Item& item) const {
    return cbor::decode(m_data + m_pos, m_length - m_pos, item) == ZV_SMO_SUCCESS ? kFound
                                                                                  : kNotCbor;
  }

  // Steps over the item at the current position with everything inside it. `level` is the
  // level the item sits at (0 for the message's first item). The end of the message inside
  // the item reads as absent, or as malformed when a map there waits for a value.
  int32_t skip(uint32_t level) {
    struct Open {
      uint64_t left;
      uint64_t consumed;
      bool map;
    };
    Open open[kMaxLevel + 1];
    uint32_t depth = 0;
    do {
      if (at_end()) {
        const bool key_pending = depth != 0 && open[depth - 1].map &&
                                 (open[depth - 1].consumed & 1) != 0;
        return key_pending ? kNotCbor : kAbsent;
      }
      Item item;
      if (peek(item) != kFound) return kNotCbor;
      m_pos += item.size;
      if (depth != 0) {
        --open[depth - 1].left;
        ++open[depth - 1].consumed;
      }
      if (is_container(item)) {
        if (level + depth + 1 > kMaxLevel) return kNotCbor;
        const uint64_t items =
            item.kind == ItemKind::Map ? uint64_t{item.length} * 2 : uint64_t{item.length};
        if (items != 0) open[depth++] = Open{items, 0, item.kind == ItemKind::Map};
      }
      while (depth != 0 && open[depth - 1].left == 0) --depth;
    } while (depth != 0);
    return kFound;
  }

 private:
  const uint8_t* m_data;
  uint32_t m_length;
  uint32_t m_pos = 0;
};

// The text form of a scalar, in `scratch` or pointing into the message.
std::string_view scalar_text(const Item& item, char (&scratch)[400]) {
  switch (item.kind) {
    case ItemKind::Text:
    case ItemKind::Bytes:
      return {reinterpret_cast<const char*>(item.data), item.length};
    case ItemKind::Integer: {
      const auto result = std::to_chars(scratch, scratch + sizeof(scratch), item.integer);
      return {scratch, static_cast<size_t>(result.ptr - scratch)};
    }
    case ItemKind::Double: {
      // "%f", of which at most 127 characters are kept.
      size_t length = util::format_double_fixed(item.number, 6, scratch);
      if (length > 127) length = 127;
      return {scratch, length};
    }
    case ItemKind::Symbol: {
      constexpr std::string_view words[] = {"false", "true", "null", "undefined"};
      return words[item.symbol & 3];
    }
    case ItemKind::Map:
    case ItemKind::Array:
      break;
  }
  return {};
}

int32_t copy_out(std::string_view value, char* buffer, uint32_t size, uint32_t* out_length) {
  if (value.size() > size - 1) return kNoRoom;
  if (!value.empty()) std::memcpy(buffer, value.data(), value.size());
  buffer[value.size()] = '\0';
  if (out_length != nullptr) *out_length = static_cast<uint32_t>(value.size());
  return kFound;
}

// Positions the walker at the wanted value: a member's value or the first item (key null),
// or element `index` of it when it is an array. `level` is the value's level.
int32_t find_value(Walker& walker, const char* key, int32_t index, uint32_t& level) {
  if (walker.at_end()) return kAbsent;
  Item top;
  if (walker.peek(top) != kFound) return kNotCbor;
  level = 0;
  if (key != nullptr) {
    if (top.kind != ItemKind::Map) return kAbsent;
    const std::string_view wanted(key);
    walker.set_pos(walker.pos() + top.size);
    level = 1;
    bool matched = false;
    for (uint32_t pair = 0; pair < top.length && !matched; ++pair) {
      if (walker.at_end()) return kAbsent;
      Item name;
      if (walker.peek(name) != kFound) return kNotCbor;
      if (!is_container(name)) {
        char scratch[400];
        matched = scalar_text(name, scratch) == wanted;
      }
      int32_t status = walker.skip(1);
      if (status != kFound) return status;
      if (walker.at_end()) return kNotCbor;  // a key without its value
      if (matched) break;
      status = walker.skip(1);
      if (status != kFound) return status;
    }
    if (!matched) return kAbsent;
  }
  Item value;
  if (walker.peek(value) != kFound) return kNotCbor;
  if (value.kind == ItemKind::Array && index >= 0) {
    if (level + 1 > kMaxLevel) return kNotCbor;
    if (static_cast<uint32_t>(index) >= value.length) return kPastEnd;
    walker.set_pos(walker.pos() + value.size);
    ++level;
    for (int32_t i = 0; i < index; ++i) {
      const int32_t status = walker.skip(level);
      if (status != kFound) return status;
    }
    if (walker.at_end()) return kAbsent;
  } else if (value.kind != ItemKind::Array && index >= 1) {
    return kPastEnd;
  }
  return kFound;
}

}  // namespace

int32_t cbor_member_kind(const char* message, uint32_t length, const char* key,
                         cbor::ItemKind* out_kind) {
  if (message == nullptr || out_kind == nullptr) return kNoRoom;
  Walker walker(reinterpret_cast<const uint8_t*>(message), length);
  uint32_t level = 0;
  const int32_t status = find_value(walker, key, -1, level);
  if (status != kFound) return status;
  Item item;
  if (walker.peek(item) != kFound) return kNotCbor;
  *out_kind = item.kind;
  return kFound;
}

}  // namespace zv::codec

int32_t Zvutil_Cbor_GetMember(const char* message, uint32_t length, const char* key,
                              int32_t index, char* buffer, uint32_t size, uint32_t* out_length) {
  using namespace zv::codec;
  if (message == nullptr || buffer == nullptr || size == 0) return kNoRoom;
  Walker walker(reinterpret_cast<const uint8_t*>(message), length);
  uint32_t level = 0;
  int32_t status = find_value(walker, key, index, level);
  if (status != kFound) return status;
  Item item;
  if (walker.peek(item) != kFound) return kNotCbor;
  if (!is_container(item)) {
    char scratch[400];
    return copy_out(scalar_text(item, scratch), buffer, size, out_length);
  }
  // A map or an array comes back as its own bytes, head to last item.
  const uint32_t start = walker.pos();
  status = walker.skip(level);
  if (status != kFound) return status;
  return copy_out(std::string_view(message + start, walker.pos() - start), buffer, size,
                  out_length);
}
