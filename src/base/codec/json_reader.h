#pragma once
// JSON reader over NUL-terminated text in caller-owned buffers. There is no parsed tree: a
// value is found by scanning the text and copied out as text (strings unescaped to UTF-8,
// everything else verbatim). No state, no locks; any thread.
//
// Two ways of finding a member:
//  - Zvutil_Json_FindValue / Zvutil_Json_GetValue search the whole text for the first
//    `"key":` at any depth (the parameter readers of the control protocol and the manifest
//    readers rely on finding nested members);
//  - Zvutil_Json_GetMember and zv::codec::json_find_member read only the members of the
//    outermost object, which is what a JSON-RPC envelope needs (a request whose params hold
//    an "id" must still be answered with the envelope's id).
// Keys are compared with the raw bytes between the quotes (escapes are not decoded).
// Strings are copied out as UTF-8: a surrogate pair of escapes becomes its character, a lone
// low surrogate escape U+FFFD, and a high one without its low half is malformed.
// Bracket matching skips over strings, so a "}" inside a string does not end an object.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

// Reader statuses.
enum : int32_t {
  kzv_json_ok = 0,
  kzv_json_bad_argument = -1,  // no output, size 0, or the value does not fit
  kzv_json_malformed = -2,
  kzv_json_index_past_end = -3,  // also: GetKeyAt ran out of text before the n-th key
  kzv_json_key_absent = -4,
  kzv_json_not_terminated = -5,  // GetMember: text[text_length] is not NUL
};

// Finds the value of `key` (null: the text itself) and, when index >= 0, its element `index`:
// a value that is not an array is its own element 0 and has no element 1 (-3), so a walk
// over "elements" ends. Statuses 0, -1 (null output), -2, -3, -4.
int32_t Zvutil_Json_FindValue(const char* text, const char* key, int32_t index,
                              const char** out_value);
// FindValue, then copies the value into buffer[0..size-1]. Statuses 0, -1, -2, -3, -4.
int32_t Zvutil_Json_GetValue(const char* text, const char* key, int32_t index, char* buffer,
                             uint32_t size);
// The JSON-RPC member reader: like GetValue but only over the outermost object's members,
// and the text must be NUL-terminated at text_length. out_length (may be null) receives the
// copied length. Statuses 0, -1, -2, -3, -4, -5.
int32_t Zvutil_Json_GetMember(const char* text, uint32_t text_length, const char* key,
                              int32_t index, char* buffer, uint32_t size, uint32_t* out_length);
// Copies the raw name of the n-th member (from 0) of the outermost object, cut to size - 1.
// Statuses 0, -1 (cut or size 0), -2, -3 (the text ends first).
int32_t Zvutil_Json_GetKeyAt(const char* text, uint32_t n, char* buffer, uint32_t size);

// Supplies up to `room` bytes at `destination`; returns the count (0 or less: no more).
using ZvJsonFillFn = int32_t (*)(char* destination, uint32_t room, void* context);
// Receives one element copied as text; false stops the walk.
using ZvJsonVisitFn = bool (*)(const char* element, void* context);

// Walks the elements of an array longer than the window. The window holds window_size + 1
// bytes, `filled` of which are already read; first_element is the offset of the first
// element. Returns 0 at the array's end or when `visit` stops, -2 when an element cannot be
// completed within half a window or the source ends first, -1 for bad arguments or an
// element larger than element_size.
int32_t Zvutil_Json_StreamArray(char* window, uint32_t window_size, uint32_t filled,
                                char* element_buffer, uint32_t element_size,
                                uint32_t first_element, ZvJsonFillFn fill, void* fill_context,
                                ZvJsonVisitFn visit, void* visit_context);

namespace zv::codec {

struct JsonFound {
  int32_t status;     // a reader status
  const char* value;  // the value's first byte when status is 0
};

// The search of Zvutil_Json_FindValue: the first `"key":` at any depth (key null: the text
// itself), then element `index` when the value is an array and index >= 0.
JsonFound json_find_value(const char* text, const char* key, int32_t index);
// The same with a key of known length; the key ends at its first NUL, as a C text would.
JsonFound json_find_value(const char* text, std::string_view key, int32_t index);

// The value of a member of the outermost object (key null: the text itself), with the
// element index rule of FindValue.
JsonFound json_find_member(const char* text, const char* key, int32_t index);

// Copies the value at `value` (as found above) into buffer[0..size-1]; reports the bytes
// the value takes in the text and the bytes copied.
int32_t json_copy_value(const char* value, char* buffer, uint32_t size, uint32_t* out_consumed,
                        uint32_t* out_copied);

// The members of the outermost object, found in one pass, for reading several of them (a
// JSON-RPC envelope is read member by member): each look-up gives what json_find_member and
// Zvutil_Json_GetMember give for the same text, without walking the members before it again.
// Holds pointers into `text`, which must outlive it and stay unchanged.
class JsonObjectMembers {
 public:
  explicit JsonObjectMembers(const char* text);
  // As json_find_member(text, key, index).
  JsonFound find(const char* key, int32_t index) const;
  // As Zvutil_Json_GetMember(text, length, key, index, ...) for the text given above.
  int32_t get(uint32_t length, const char* key, int32_t index, char* buffer, uint32_t size,
              uint32_t* out_length) const;
  const char* text() const { return m_text; }

 private:
  struct Member {
    const char* name;
    uint32_t name_length;
    const char* value;  // the value's first byte
    const char* end;    // the byte after it
  };
  // Members past these are found by searching the text as json_find_member does.
  static constexpr uint32_t capacity = 16;
  const Member* lookup(const char* key) const;

  const char* m_text;
  Member m_members[capacity];
  uint32_t m_count = 0;
  bool m_overflow = false;
  int32_t m_end_status = kzv_json_malformed;  // what a key not among the members finds
};

// Reads the elements of one array front to back, each found once (reading element n by index
// walks the n elements before it again). The n-th call gives exactly what json_find_value and
// json_copy_value give for index n, an empty element (`[]`, `[1,]`) as an empty text.
class JsonArrayCursor {
 public:
  // `value` as found above. A value that is not an array has no elements: next answers -2.
  explicit JsonArrayCursor(const char* value);
  bool is_array() const { return m_is_array; }
  // Copies the next element into buffer[0..size-1] with the copy rules of json_copy_value:
  // 0, -1 (does not fit; the walk goes on), -2 (malformed) or -3 (past the last element).
  int32_t next(char* buffer, uint32_t size);

 private:
  const char* m_at = nullptr;  // the next element's first byte; null once the walk ended
  int32_t m_end_status = kzv_json_malformed;
  bool m_is_array = false;
};

class JsonIndexedValue;

// One pass over a JSON text that notes every value (the root, each member's value with its
// name, each element) so that many reads of the text need no search of it: a control
// request's envelope, its parameters and each of its readings. Only texts of a plain form
// are indexed, for which each read gives the text readers' answer (see JsonIndexedValue):
// one value and nothing after it but whitespace; no backslash anywhere; members and elements
// separated as JSON separates them; numbers and words made of letters, digits, `+`, `-` and
// `.` only; whitespace only space, tab, LF and CR. Any other text (or one of more values
// than the capacity, or nested deeper than 64) is refused and left to the text readers.
// Holds offsets into the text, which must outlive the reads and stay unchanged.
class JsonIndex {
 public:
  // Room for `capacity` values.
  explicit JsonIndex(uint32_t capacity);
  // Indexes text[0..length), which is NUL-terminated at length. False when the text is
  // refused (nothing is then indexed).
  bool build(const char* text, uint32_t length);
  // The root value, read in the text indexed; invalid when nothing is indexed.
  JsonIndexedValue root() const;

 private:
  friend class JsonIndexedValue;
  static constexpr uint32_t no_name = UINT32_MAX;
  struct Node {
    uint32_t start;        // the value's first byte
    uint32_t end;          // the byte after it
    uint32_t name;         // its member name's first byte (after the quote)
    uint32_t name_length;  // no_name for elements and the root
    uint32_t next;         // the node after the value and everything inside it
    bool exact;            // a number noted in `number` (see JsonIndexedValue::exact_decimal)
    double number;
  };
  std::unique_ptr<Node[]> m_nodes;
  uint32_t m_capacity;
  uint32_t m_count = 0;
  const char* m_text = nullptr;
};

// A value of an indexed text, read in place (a small handle; the index must outlive it).
// Its reads give what the text readers give for a NUL-terminated copy of the value's text,
// with pointers into the text it reads instead of into the copy.
class JsonIndexedValue {
 public:
  JsonIndexedValue() = default;
  bool valid() const { return m_index != nullptr; }
  // The value's first byte and its length in bytes.
  const char* value() const { return m_text + (node().start - m_origin); }
  uint32_t size() const { return node().end - node().start; }
  // The member name of a member's value (empty for an element or the root).
  std::string_view name() const;
  // As json_find_value over the copy (the first `"key":` at any depth, then element
  // `index`). When out_value is given it receives the handle of the value found, when it
  // was found for index -1 (a handle without siblings).
  [[gnu::always_inline]] JsonFound find(std::string_view key, int32_t index,
                                        JsonIndexedValue* out_value = nullptr) const {
    // Inline: a reading's few fields are each found within its first members.
    if (key.empty() || !plain_key_start(key[0])) return find_elsewhere(key, index);
    const JsonIndex::Node* nodes = m_index->m_nodes.get();
    const uint32_t end = node().next;
    for (uint32_t i = m_node + 1; i < end; ++i) {
      const JsonIndex::Node& member = nodes[i];
      if (member.name_length != key.size()) continue;
      if (!same_bytes(m_text + (member.name - m_origin), key.data(), key.size())) continue;
      const char* found = m_text + (member.start - m_origin);
      if (index != -1) return json_find_value(found, nullptr, index);
      if (out_value != nullptr) *out_value = at_node(i, member.next);
      return {kzv_json_ok, found};
    }
    return find_elsewhere(key, index);
  }
  // A number written as a plain decimal (an optional sign, digits, an optional point and
  // digits; at least one digit, at most sixteen) whose digits read as an integer of at most
  // 2^53: its value (that integer over the power of ten, correctly rounded, negated after a
  // minus) goes to `out`. False for any other value.
  bool exact_decimal(double& out) const {
    const JsonIndex::Node& own = node();
    if (own.exact) out = own.number;
    return own.exact;
  }
  // The first element of an array or the first member value of an object, then the ones
  // after it; invalid past the last.
  JsonIndexedValue first_child() const {
    const uint32_t end = node().next;
    return m_node + 1 < end ? at_node(m_node + 1, end) : JsonIndexedValue{};
  }
  JsonIndexedValue next_sibling() const {
    const uint32_t next = node().next;
    return next < m_limit ? at_node(next, m_limit) : JsonIndexedValue{};
  }
  // The same value read in a copy of its text, whose first byte is at `copy`.
  JsonIndexedValue in_copy(const char* copy) const {
    return JsonIndexedValue(m_index, m_node, m_limit, copy, node().start);
  }

 private:
  friend class JsonIndex;
  JsonIndexedValue(const JsonIndex* index, uint32_t node, uint32_t limit, const char* text,
                   uint32_t origin)
      : m_index(index), m_node(node), m_limit(limit), m_text(text), m_origin(origin) {}
  const JsonIndex::Node& node() const { return m_index->m_nodes[m_node]; }
  // Names are a few bytes: compared in place a word at a time (the last word overlapping
  // the one before), not through a library call, reading no byte outside either.
  [[gnu::always_inline]] static bool same_bytes(const char* a, const char* b, size_t n) {
    if (n >= 8) {
      for (size_t at = 0; at + 8 < n; at += 8) {
        if (load<uint64_t>(a + at) != load<uint64_t>(b + at)) return false;
      }
      return load<uint64_t>(a + n - 8) == load<uint64_t>(b + n - 8);
    }
    if (n >= 4) {
      return ((load<uint32_t>(a) ^ load<uint32_t>(b)) |
              (load<uint32_t>(a + n - 4) ^ load<uint32_t>(b + n - 4))) == 0;
    }
    for (size_t at = 0; at < n; ++at) {
      if (a[at] != b[at]) return false;
    }
    return true;
  }
  template <typename Word>
  [[gnu::always_inline]] static Word load(const char* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }
  // A key whose first byte may follow a string's closing quote (or the NUL): the byte search
  // could match it at the end of a string, which the index does not follow.
  static constexpr bool plain_key_start(char c) {
    return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ':' && c != ',' && c != ']' &&
           c != '}' && c != '\0';
  }
  // find() past the members: absent, unless the key is one the index cannot answer for
  // (searched for in a copy of the value's text).
  JsonFound find_elsewhere(std::string_view key, int32_t index) const;
  // The value of node `at`, read in the same text, with siblings up to `limit`.
  JsonIndexedValue at_node(uint32_t at, uint32_t limit) const {
    return JsonIndexedValue(m_index, at, limit, m_text, m_origin);
  }

  const JsonIndex* m_index = nullptr;
  uint32_t m_node = 0;
  uint32_t m_limit = 0;          // the node after the parent's last descendant
  const char* m_text = nullptr;  // where offset m_origin of the indexed text is read
  uint32_t m_origin = 0;
};

}  // namespace zv::codec
