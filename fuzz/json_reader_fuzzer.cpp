// The JSON reader over arbitrary text, and the escaper and reader as inverses.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/codec/json_reader.h"
#include "base/codec/json_writer.h"
#include "base/util/text_util.h"

namespace {

// Gives the JSON calls a terminated copy of the input and traps when two routes to one answer
// disagree. The entry point first runs lookups, key listing and streamed array reading with their
// results ignored, so those calls are exercised for crashes and bad memory access only. Three
// checks then compare results: escaped text against what reads back, the array cursor against
// lookup by index, and the built index against a text search. The streaming call shares one source
// position with the entry point, which fills the first window itself, so later fills continue
// where that window ended.
struct Source {
  const char* data;
  uint32_t length;
  uint32_t at;
};

int32_t fill(char* destination, uint32_t room, void* context) {
  auto* source = static_cast<Source*>(context);
  // Comparing with what is left keeps the position from passing the length. With 40 bytes and room
  // for 32, successive calls give 32, 8 and then 0.
  const uint32_t n = room < source->length - source->at ? room : source->length - source->at;
  std::memcpy(destination, source->data + source->at, n);
  source->at += n;
  return static_cast<int32_t>(n);
}

bool visit(const char*, void*) { return true; }

// Escaping a text and reading it back gives the text again when it is UTF-8; any other text
// comes back as valid UTF-8 (each byte that starts no character as U+FFFD, three bytes).
void check_escape_round_trip(const char* text, size_t length) {
  const bool valid = zv::util::is_valid_utf8(std::string_view(text, length));
  const uint32_t room = static_cast<uint32_t>(length * 6 + 3);
  std::unique_ptr<char[]> escaped(new char[room]);
  const uint32_t written = Zvutil_Json_EscapeString(escaped.get(), room, text, true);
  if (written >= room) __builtin_trap();
  const auto back_size = static_cast<uint32_t>(length * 3 + 1);
  std::unique_ptr<char[]> back(new char[back_size]);
  uint32_t copied = 0;
  if (zv::codec::json_copy_value(escaped.get(), back.get(), back_size, nullptr, &copied) != 0 ||
      !zv::util::is_valid_utf8(std::string_view(back.get(), copied))) {
    __builtin_trap();
  }
  // Only valid text must return unchanged; a stray 0xFF comes back as three bytes, so its length
  // differs by design.
  if (valid && (copied != length || std::memcmp(back.get(), text, length) != 0)) {
    __builtin_trap();
  }
  // The cut form is always a closed string of valid text, a prefix of a valid text.
  for (uint32_t size : {4u, 9u, 17u}) {
    std::unique_ptr<char[]> cut(new char[size]);
    // Gives the test after the call a defined byte to read if nothing was written.
    cut[0] = '\0';
    (void)Zvutil_Json_AddArrayStringTruncated(cut.get(), size, text, false);
    if (cut[0] == '\0') continue;
    std::unique_ptr<char[]> prefix(new char[size]);
    if (zv::codec::json_copy_value(cut.get(), prefix.get(), size, nullptr, &copied) != 0 ||
        !zv::util::is_valid_utf8(std::string_view(prefix.get(), copied))) {
      __builtin_trap();
    }
    if (valid && (copied > length || std::memcmp(prefix.get(), text, copied) != 0)) {
      __builtin_trap();
    }
  }
}

// The one-pass array cursor hands out what reading each element by its index gives.
void check_array_cursor(const char* text, uint32_t length) {
  zv::codec::JsonArrayCursor cursor(text);
  std::unique_ptr<char[]> by_index(new char[length + 1]);
  std::unique_ptr<char[]> by_cursor(new char[length + 1]);
  for (int32_t index = 0; index < 16; ++index) {
    const int32_t expected = Zvutil_Json_GetValue(text, nullptr, index, by_index.get(), length + 1);
    const int32_t got = cursor.next(by_cursor.get(), length + 1);
    // Asked only after a read, and before the comparison, so text that is no array ends the check
    // without a trap.
    if (!cursor.is_array()) return;
    if (got != expected) __builtin_trap();
    // Contents count only on success; past the last element just the two statuses must match.
    if (got == 0 && std::strcmp(by_index.get(), by_cursor.get()) != 0) __builtin_trap();
  }
}

// The index of a text it takes reads as the search over the text (and over each value's copy).
void check_index(zv::codec::JsonIndex& index, const char* text, uint32_t length) {
  if (!index.build(text, length)) return;
  const zv::codec::JsonIndexedValue root = index.root();
  // Steps down to a first child, otherwise sideways, and never back up.
  for (auto value = root; value.valid();
       value = value.first_child().valid() ? value.first_child() : value.next_sibling()) {
    const std::string copy(value.value(), value.size());
    for (const char* key : {"a", "id", "x", "\"", ""}) {
      for (int32_t element = -1; element < 2; ++element) {
        const zv::codec::JsonFound fast = value.find(key, element);
        const zv::codec::JsonFound slow = zv::codec::json_find_value(copy.c_str(), key, element);
        // The two results point into different buffers, so their offsets from each value's start
        // are compared.
        if (fast.status != slow.status ||
            (fast.status == 0 && fast.value - value.value() != slow.value - copy.c_str())) {
          __builtin_trap();
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs up to 65536 bytes pass, which keeps the sixfold escape buffer, 393219 bytes at most,
  // well within 32 bits.
  if (size > 1 << 16) return 0;
  const auto length = static_cast<uint32_t>(size);
  std::unique_ptr<char[]> text(new char[size + 1]);
  std::memcpy(text.get(), data, size);
  text[size] = '\0';
  std::unique_ptr<char[]> out(new char[size + 1]);
  char small[8];

  const char* value = nullptr;
  (void)Zvutil_Json_FindValue(text.get(), nullptr, 1, &value);
  for (int32_t index = -1; index < 3; ++index) {
    (void)Zvutil_Json_GetValue(text.get(), nullptr, index, out.get(), length + 1);
    (void)Zvutil_Json_GetValue(text.get(), "a", index, small, sizeof small);
    (void)Zvutil_Json_GetMember(text.get(), length, "id", index, out.get(), length + 1, nullptr);
  }
  for (uint32_t n = 0; n < 8; ++n) {
    if (Zvutil_Json_GetKeyAt(text.get(), n, out.get(), length + 1) != 0) break;
    // The key needs its own buffer because the next lookup writes its value over the one it was
    // read into.
    std::unique_ptr<char[]> key(new char[size + 1]);
    std::memcpy(key.get(), out.get(), std::strlen(out.get()) + 1);
    (void)Zvutil_Json_GetValue(text.get(), key.get(), 0, out.get(), length + 1);
    (void)Zvutil_Json_GetMember(text.get(), length, key.get(), -1, small, sizeof small, nullptr);
  }

  Source source{text.get(), length, 0};
  char window[33];
  const int32_t got = fill(window, 32, &source);
  window[got] = '\0';
  char element[12];
  (void)Zvutil_Json_StreamArray(window, 32, static_cast<uint32_t>(got), element, sizeof element,
                                0, fill, &source, visit, nullptr);

  // The input may hold zero bytes, so this check and the next take the length up to the first one,
  // while the index gets the full length.
  check_escape_round_trip(text.get(), std::strlen(text.get()));
  check_array_cursor(text.get(), static_cast<uint32_t>(std::strlen(text.get())));
  zv::codec::JsonIndex index(1024);
  check_index(index, text.get(), length);
  return 0;
}
