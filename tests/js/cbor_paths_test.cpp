// The short ways against the long ones they stand for: decoding against a plain reading built
// with the engine's own calls, the one-pass writing of plain data against the sizing and
// writing passes, and the API's property look-up against the engine's "has" and "get". Each
// pair must agree on every value, status and byte of many random inputs.

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/codec/cbor_item.h"
#include "base/codec/smo.h"
#include "js/api/api_smo.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/port/bramoport.h"
#include "support/js/api_fixture.h"

namespace zv::test {
namespace {

namespace cbor = zv::codec::cbor;

using Lines = std::vector<std::string>;

// A heap with room for a batch of random values beside the API.
js::EngineSettings roomy() {
  js::EngineSettings settings;
  settings.heap_bytes = 2 * 1024 * 1024;
  return settings;
}

class CborPaths : public ApiTest {
 protected:
  // The larger heap settings have to reach the base class here, because SetUp then starts the
  // engine with whatever ApiTest was given.
  CborPaths() : ApiTest(roomy()) {}
  void SetUp() override { start_engine(); }
};

// Decoding by recursion, one item at a time, each container made with JS_NewObject or
// JS_NewArray and filled with JS_DefinePropertyValue: statuses as the decoder documents them.
class PlainReader {
 public:
  // The reader borrows the bytes without copying them, so the vector must outlive it. The context
  // must be the one current when the results are freed.
  PlainReader(JSContext* context, const std::vector<uint8_t>& bytes)
      : m_context(context), m_data(bytes.data()), m_length(static_cast<uint32_t>(bytes.size())) {}

  // Sets the result to undefined first, so a refused input leaves undefined behind. Only the first
  // item is read: bytes after it are ignored, so 01 02 gives 1 with status 0.
  uint32_t read(JSValue* out) {
    *out = JS_UNDEFINED;
    // Empty input is not an error at this level: it reads as the number 0. Inside item() the same
    // lack of bytes is malformed.
    if (m_length == 0) {
      *out = JS_NewInt32(m_context, 0);
      return 0;
    }
    return item(out);
  }

 private:
  // Reads one item at m_offset and steps past it, returning 0 or the status to report. For text
  // and bytes the step covers the payload too, since item() never advances the offset itself; for
  // an array or map it covers just the head, and the children follow.
  uint32_t head(cbor::Item& it) {
    if (m_offset == m_length) return kzv_js_smo_read_malformed;
    const ZvSmoStatus status = cbor::decode(m_data + m_offset, m_length - m_offset, it);
    if (status != ZV_SMO_SUCCESS) {
      // A cut-off item is reported as malformed, the same status as running out of bytes between
      // items; other refusals keep the status the item decoder gave.
      return status == ZV_SMO_TRUNCATED ? uint32_t{kzv_js_smo_read_malformed} : uint32_t{status};
    }
    // Must be taken before m_offset moves, or the item's own size would be subtracted twice.
    const uint32_t after_head = m_length - m_offset - it.size;
    m_offset += it.size;
    const bool map = it.kind == cbor::ItemKind::Map;
    // An element takes at least one byte and a pair at least two, so a larger claim cannot be met.
    // For 82 01 the length is 2 with 1 byte left, and 2 > 1 refuses it before any array is made.
    // The product is 64 bits wide, so doubling a length of 2^31 does not wrap to 0.
    if ((map || it.kind == cbor::ItemKind::Array) &&
        uint64_t{it.length} * (map ? 2 : 1) > after_head) {
      return kzv_js_smo_read_malformed;
    }
    return 0;
  }

  // Writes the result only on success, and the caller then owns it. On any other status, what this
  // level built has been freed and *out is as the caller set it; the array and map cases below
  // rely on that for their unfinished child.
  uint32_t item(JSValue* out) {
    cbor::Item it;
    if (const uint32_t status = head(it); status != 0) return status;
    // An item without data still needs a valid pointer for the string call, so null becomes an
    // empty string.
    const char* text = it.data != nullptr ? reinterpret_cast<const char*>(it.data) : "";
    switch (it.kind) {
      case cbor::ItemKind::Integer: *out = JS_NewInt64(m_context, it.integer); return 0;
      case cbor::ItemKind::Double: *out = JS_NewFloat64(m_context, it.number); return 0;
      case cbor::ItemKind::Symbol:
        *out = it.symbol == 0 ? JS_FALSE : it.symbol == 1 ? JS_TRUE
               : it.symbol == 2 ? JS_NULL : JS_UNDEFINED;
        return 0;
      case cbor::ItemKind::Text: *out = JS_NewStringLen(m_context, text, it.length); return 0;
      case cbor::ItemKind::Bytes:
        *out = JS_NewArrayBufferCopy(m_context, it.data, it.length);
        return 0;
      // The array is filled by index as elements are read. Defining an element hands its reference
      // to the array, so there is nothing to free per element on success.
      case cbor::ItemKind::Array: {
        JSValue array = JS_NewArray(m_context);
        for (uint32_t i = 0; i < it.length; ++i) {
          JSValue element = JS_UNDEFINED;
          if (const uint32_t status = item(&element); status != 0) {
            // Freeing the array also releases the elements already stored in it; the failed
            // element is still undefined and needs no release.
            JS_FreeValue(m_context, array);
            return status;
          }
          (void)JS_DefinePropertyValueUint32(m_context, array, i, element, JS_PROP_C_W_E);
        }
        *out = array;
        return 0;
      }
      // Names are defined rather than assigned: an assignment to "__proto__" would replace the
      // prototype, while a definition makes an own property of that name. A repeated name
      // overwrites the value and keeps its first place, so a:1, b:2, a:3 reads as {a: 3, b: 2}.
      case cbor::ItemKind::Map: {
        JSValue object = JS_NewObject(m_context);
        for (uint32_t i = 0; i < it.length; ++i) {
          cbor::Item key;
          uint32_t status = head(key);
          // The kind is looked at only when the head was read, so an earlier failure keeps its own
          // status.
          if (status == 0 && key.kind != cbor::ItemKind::Text) status = kzv_js_smo_read_malformed;
          JSValue value = JS_UNDEFINED;
          JSAtom atom = JS_ATOM_NULL;
          if (status == 0) {
            atom = JS_NewAtomLen(m_context,
                                 key.data != nullptr ? reinterpret_cast<const char*>(key.data) : "",
                                 key.length);
            status = item(&value);
          }
          // Reached for a bad key or a bad value. The atom exists only in the second case, hence
          // the check; the value is still undefined in both.
          if (status != 0) {
            if (atom != JS_ATOM_NULL) JS_FreeAtom(m_context, atom);
            JS_FreeValue(m_context, object);
            return status;
          }
          (void)JS_DefinePropertyValue(m_context, object, atom, value, JS_PROP_C_W_E);
          // The definition took over the value but not the atom, so the atom is released here on
          // success and above on failure.
          JS_FreeAtom(m_context, atom);
        }
        *out = object;
        return 0;
      }
    }
    return kzv_js_smo_read_malformed;
  }

  JSContext* m_context;
  const uint8_t* m_data;
  // m_offset stays within this length because an item's size is never more than the bytes handed
  // to the item decoder; head() tests for the end by equality and depends on it.
  uint32_t m_length;
  uint32_t m_offset = 0;
};

// A hook that handles nothing: with one, every value is sized and then written.
bool no_hook(void*, JSValueConst, uint8_t**, uint32_t*, uint32_t*) { return false; }

// The bytes stay empty unless ok is true, so two failed encodings compare as equal.
struct Encoded {
  bool ok = false;
  std::vector<uint8_t> bytes;
};

// Encodes through one of the two ways, chosen by whether a hook is passed, and copies the result
// so that the caller has no engine buffer to free. The value is only borrowed.
Encoded encode(JSContext* context, JSValueConst value, bool two_passes) {
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  JSValue error = JS_UNDEFINED;
  Encoded result;
  result.ok = Zv_JsSmo_EncodeValue(value, &buffer, &length, &error,
                                   two_passes ? &no_hook : nullptr, nullptr);
  if (result.ok) {
    result.bytes.assign(buffer, buffer + length);
    Zv_Bramoport_Free(buffer);
  } else {
    JS_FreeValue(context, error);
    // When the error is the exception marker, the real error is still pending in the context. It
    // is taken and dropped, so that it cannot surface in a later call.
    if (JS_IsException(error)) JS_FreeValue(context, JS_GetException(context));
  }
  return result;
}

// Random CBOR: nested items of every kind the decoder reads and some it refuses, keys from a
// few names (repeated, "__proto__", an index, colliding in any small table), then now and
// then cut short or with one byte changed.
class CborMaker {
 public:
  // The fixed seed makes a run repeatable with the same standard library; the distribution in
  // pick() may map the same random numbers differently in another one.
  explicit CborMaker(uint32_t seed) : m_random(seed) {}

  // Builds one input: usually a random item from depth 0, and one time in forty each of two shapes
  // that strain the decoder's room. About three in ten then get a fault.
  std::vector<uint8_t> make() {
    std::vector<uint8_t> out;
    const uint32_t shape = pick(40);
    if (shape == 0) {
      // More open items and containers than a decoder's first room holds.
      head(out, 4, 40);
      for (int i = 0; i < 40; ++i) item(out, 3);
    } else if (shape == 1) {
      // Opens 24 containers of one entry, one inside the other, mixing arrays and maps. This goes
      // past the depth that item() reaches by itself.
      for (int i = 0; i < 24; ++i) {
        if (pick(2) == 0) {
          head(out, 4, 1);
        } else {
          head(out, 5, 1);
          text(out, "k");
        }
      }
      // Depth 5 lets item() choose only among the kinds without children, so the nesting ends
      // here.
      item(out, 5);
    } else {
      item(out, 0);
    }
    const uint32_t fault = pick(10);
    // The new size is at most one less than the old, so this really cuts. It can cut to nothing,
    // which decodes as 0 rather than being refused.
    if (fault == 0 && !out.empty()) out.resize(pick(static_cast<uint32_t>(out.size())));
    // Flips a single bit, which may turn a length, a kind or plain content into something else;
    // the result can still be valid.
    if (fault == 1 && !out.empty()) out[pick(static_cast<uint32_t>(out.size()))] ^= 1u << pick(8);
    // An extra byte at the end should change nothing, as decoding stops after the first item.
    if (fault == 2) out.push_back(static_cast<uint8_t>(pick(256)));
    return out;
  }

 private:
  // Uniform over 0 to n - 1. n must not be 0, because n - 1 would wrap to the largest 32-bit
  // number.
  uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_random); }

  // Nine bytes hold the longest head: one initial byte and an argument of eight. write_head
  // returns the end of what it wrote, which closes the inserted range.
  static void head(std::vector<uint8_t>& out, uint32_t major, uint64_t argument) {
    uint8_t bytes[9];
    out.insert(out.end(), bytes, cbor::write_head(bytes, major, argument));
  }
  static void text(std::vector<uint8_t>& out, const std::string& s) {
    head(out, 3, s.size());
    out.insert(out.end(), s.begin(), s.end());
  }

  // Appends one item. Cases 0 to 8 have no children and the rest are containers; past depth 4 only
  // the first nine can be drawn, which bounds the recursion.
  void item(std::vector<uint8_t>& out, int depth) {
    static const char* const keys[] = {"a", "b", "ab", "ba", "id", "name", "__proto__",
                                       "1", "", "\xc3\xa9", "k\0z", "x", "y", "tags"};
    switch (pick(depth > 4 ? 9 : 13)) {
      // Numbers below 300 cross the borders between head sizes: 23 fits in the first byte, 24
      // needs one more and 256 needs two. The full-range draw reaches the longer forms.
      case 0: head(out, 0, pick(3) == 0 ? m_random() : pick(300)); break;
      case 1: head(out, 1, pick(3) == 0 ? uint64_t{m_random()} << 20 : pick(300)); break;
      // Eighths from -125 to 124.875, which a double holds exactly: a pick of 1012 gives 12 / 8 =
      // 1.5. The bits go out from the highest byte down, whatever the machine's byte order.
      case 2: {
        const double number = (static_cast<double>(pick(2000)) - 1000) / 8;
        uint64_t bits;
        std::memcpy(&bits, &number, sizeof bits);
        out.push_back(0xFB);
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(bits >> shift));
        break;
      }
      case 3: out.insert(out.end(), {0xFA, 0x3F, 0xC0, 0x00, 0x00}); break;
      case 4: out.push_back(static_cast<uint8_t>(0xF4 + pick(4))); break;
      case 5: text(out, std::string("item ") + std::to_string(pick(20))); break;
      // The second text ends in 0xFF, a byte that UTF-8 never uses, so both readers must also
      // treat broken text alike.
      case 6: text(out, pick(2) == 0 ? "h\xc3\xa9" : "bad\xff"); break;
      case 7: head(out, 2, 3); out.insert(out.end(), {1, 2, 3}); break;
      case 8: {
        static const uint8_t refused[][3] = {{0xC1, 0x00, 0}, {0xF0, 0, 0}, {0x1C, 0, 0},
                                             {0x9F, 0xFF, 0}, {0xF9, 0x3C, 0x00}};
        const auto& row = refused[pick(5)];
        // The rows are padded to three bytes to fit one table; this picks how many of them belong
        // to the input, so that padding is not written as further items.
        out.insert(out.end(), row, row + (row[0] == 0xF9 ? 3 : row[0] == 0xC1 || row[0] == 0x9F ? 2 : 1));
        break;
      }
      case 9:
      case 10: {
        const uint32_t count = pick(5);
        head(out, 4, count);
        for (uint32_t i = 0; i < count; ++i) item(out, depth + 1);
        break;
      }
      default: {
        const uint32_t count = pick(6);
        head(out, 5, count);
        for (uint32_t i = 0; i < count; ++i) {
          if (pick(40) == 0) {
            // The reader accepts only text as a key, so this makes it refuse the map. The value
            // still follows, which leaves the rest of the input well formed.
            head(out, 0, 1);  // a key that is not text
          } else {
            const char* key = keys[pick(std::size(keys))];
            // One name contains a zero byte, so as a C string it ends after "k". It is recognised
            // by that and rebuilt with its full three bytes.
            text(out, std::strcmp(key, "k") == 0 ? std::string(key, 3) : std::string(key));
          }
          item(out, depth + 1);
        }
        break;
      }
    }
  }

  std::mt19937 m_random;
};

// Each input is read plainly once and by the decoder twice, without and with a key table. Values
// are compared by encoding them through the two passes, which also write inherited names: a
// replaced prototype would therefore show up as different bytes.
TEST_F(CborPaths, DecodingAgreesWithAPlainReadingOfRandomBytes) {
  CborMaker maker(20261218);
  int decoded = 0;
  int refused = 0;
  ZvJsSmoKeyTable kept{};  // one table through all the inputs, as a message holder keeps it
  for (int round = 0; round < 3000; ++round) {
    const std::vector<uint8_t> bytes = maker.make();
    SCOPED_TRACE(testing::PrintToString(bytes));
    ASSERT_TRUE(m_app.run([&] {
      JSContext* context = js::api_context();
      const auto size = static_cast<uint32_t>(bytes.size());
      JSValue plain = JS_UNDEFINED;
      const uint32_t plain_status = PlainReader(context, bytes).read(&plain);
      // A refused input has no value to compare, so the expectation stays empty and is not looked
      // at below.
      const Encoded expected = plain_status == 0 ? encode(context, plain, true) : Encoded{};
      for (const bool with_table : {false, true}) {
        JSValue fast = JS_UNDEFINED;
        const uint32_t fast_status =
            with_table ? Zv_JsSmo_DecodeBufferWithKeys(nullptr, &kept, bytes.data(), size, &fast)
                       : Zv_JsSmo_DecodeBuffer(nullptr, bytes.data(), size, &fast);
        EXPECT_EQ(fast_status, plain_status) << with_table;
        if (fast_status == 0) {
          // Both read back through the long way, prototypes and all.
          const Encoded got = encode(context, fast, true);
          // Decoding allows deeper nesting than the encoder's ten levels. Such a value fails to
          // encode on both sides, and the outcome is what gets compared.
          EXPECT_EQ(got.ok, expected.ok);
          EXPECT_EQ(got.bytes, expected.bytes) << with_table;
        } else {
          EXPECT_TRUE(JS_IsUndefined(fast));
        }
        JS_FreeValue(context, fast);
      }
      ++(plain_status == 0 ? decoded : refused);
      JS_FreeValue(context, plain);
    }));
  }
  // The table is shared by the rounds, so it is cleared once, after the last decode that uses it,
  // and inside run() as the decodes were.
  ASSERT_TRUE(m_app.run([&] { Zv_JsSmo_KeyTable_Clear(&kept); }));
  // Both outcomes are met often.
  EXPECT_GT(decoded, 600);
  // Of 3000 inputs at least a fifth must fall on each side. Without this, a change to the
  // generator could leave one outcome hardly tested while the comparisons still pass.
  EXPECT_GT(refused, 600);
}

// Random script values of every kind, some that the one pass must leave to the two (a getter,
// a hole, an inherited name, a proxy, more than ten levels): the bytes and the outcome agree.
TEST_F(CborPaths, OnePassWritingAgreesWithSizingAndWriting) {
  // The script keeps its own seed, so the values do not depend on the engine's random source; seed
  // * 48271 stays below 2^53 and is exact. Below depth 3 only cases 0 to 8 are drawn, which ends
  // the recursion. Case 17's getter returns a fixed k, so encoding twice sees the same answer.
  // Case 18 wraps {x: 1} in 8 to 11 containers, 9 to 12 levels in total, on both sides of the
  // limit of ten.
  const char* maker =
      "var seed = 7;\n"
      "function rnd(n) { seed = (seed * 48271) % 2147483647; return seed % n; }\n"
      "var names = ['a', 'b', 'ab', 'ba', 'id', '__proto__', '1', '01', '2147483648', '4294967295', '\\u00e9',\n"
      "  'k\\u0000', '', 'x'];\n"
      "var P = {inherited: 1}; function C() { this.c = 1; } C.prototype.m = 2;\n"
      "var hidden = Object.create({}, {h: {value: 1, enumerable: false}});\n"
      "function fill(o, depth) { var n = rnd(5);\n"
      "  // (\"__proto__\" may set a typed array as the prototype, which refuses index names.)\n"
      "  for (var i = 0; i < n; i++) try { o[names[rnd(names.length)]] = value(depth + 1); }\n"
      "    catch (e) {}\n"
      "  if (rnd(8) == 0) o[Symbol('s')] = 1; return o; }\n"
      "function value(depth) {\n"
      "  switch (rnd(depth > 3 ? 9 : 20)) {\n"
      "    case 0: return rnd(50) - 25;\n"
      "    case 1: return rnd(1000000) * 100000 * (rnd(2) ? 1 : -1);\n"
      "    case 2: return (rnd(2000) - 1000) / 8;\n"
      "    case 3: return ['item ' + rnd(9), '', 'h\\u00e9', '\\ud83d\\ude00', 'a\\u0000b'][rnd(5)];\n"
      "    case 4: return rnd(2) == 0;\n"
      "    case 5: return rnd(2) ? null : undefined;\n"
      "    case 6: return [new Uint8Array([1, 2, 3]), new Uint16Array([1]).buffer,\n"
      "                    new Uint8Array([9, 8, 7, 6]).subarray(1, 3)][rnd(3)];\n"
      "    case 7: return [NaN, -0, Infinity, Math.pow(2, 63), -Math.pow(2, 63)][rnd(5)];\n"
      "    case 8: return function() {};\n"
      "    case 9: case 10: case 11: { var a = []; var n = rnd(5);\n"
      "      for (var i = 0; i < n; i++) a.push(value(depth + 1)); return a; }\n"
      "    case 12: case 13: case 14: return fill({}, depth);\n"
      "    case 15: return fill(Object.create(rnd(2) ? P : null), depth);\n"
      "    case 16: return rnd(2) ? fill(new C(), depth) : fill(Object.create(hidden), depth);\n"
      "    case 17: { var o = fill({}, depth); var k = rnd(3);\n"
      "      Object.defineProperty(o, 'g', {get: function() { return k; }, enumerable: true});\n"
      "      return o; }\n"
      "    case 18: { var deep = {x: 1}; var levels = 8 + rnd(4);\n"
      "      for (var i = 0; i < levels; i++) deep = rnd(2) ? [deep] : {d: deep}; return deep; }\n"
      "    default: return [[1, , 3], new Proxy({p: 1}, {}), Object.assign([1, 2], {length: 4}),\n"
      "                     {a: 1, '2147483648': 2}][rnd(4)];\n"
      "  }\n"
      "}\n"
      "var values;\n";
  EXPECT_EQ(run(maker), Lines{});
  int written = 0;
  int refused = 0;
  // The seed lives on in the script between batches, so each batch continues the sequence.
  // Reassigning the array lets go of the previous hundred values and keeps the heap use bounded.
  for (int batch = 0; batch < 30; ++batch) {
    ASSERT_TRUE(m_app.run([&] {
      JSContext* context = js::api_context();
      js::JsValue values = engine().eval(
          "values = []; for (var r = 0; r < 100; r++) values.push(value(0)); values", "values.js");
      // A failure to build the values is reported with the script's own message; returning leaves
      // only this batch's lambda.
      if (values.is_exception()) {
        js::JsValue error(context, JS_GetException(context));
        const char* text = JS_ToCString(context, error.get());
        ADD_FAILURE() << (text != nullptr ? text : "?");
        JS_FreeCString(context, text);
        return;
      }
      for (uint32_t i = 0; i < 100; ++i) {
        SCOPED_TRACE(batch * 100 + i);
        js::JsValue value(context, JS_GetPropertyUint32(context, values.get(), i));
        // Both ways get the very same object, one after the other, so neither may change it.
        const Encoded fast = encode(context, value.get(), false);
        const Encoded plain = encode(context, value.get(), true);
        EXPECT_EQ(fast.ok, plain.ok);
        EXPECT_EQ(fast.bytes, plain.bytes);
        ++(fast.ok ? written : refused);
      }
    }));
  }
  EXPECT_GT(written, 1000);
  // Refusals need a special shape, such as nesting beyond ten levels, so far fewer of them are
  // asked for than of written values.
  EXPECT_GT(refused, 30);
}

// Two lower-case digits per byte, high half first: 0xA2 becomes "a2".
std::string hex_of(const std::vector<uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Both ways list a record's names as a for-in loop does: index names first, in order (from
// 2^31 on they are not small numbers to the engine), symbols not at all.
TEST_F(CborPaths, BothWaysWriteNamesInTheirListedOrder) {
  // In the second row 5 is an index and moves to the front, while 4294967295 is one past the
  // largest array index and stays behind x. In the third, '01' is not how the number 1 is written,
  // so it keeps its place after b. The symbol in the last row is left out of the pair count too:
  // the head is a1.
  const struct {
    const char* object;
    const char* hex;
  } cases[] = {
      {"({a: 1, '2147483648': 2})", "a26a3231343734383336343802616101"},
      {"({x: 1, '5': 2, '4294967295': 3})", "a3613502617801" "6a34323934393637323935" "03"},
      {"({b: 1, '01': 2})", "a261620162303102"},
      {"({a: 1, [Symbol('s')]: 2})", "a1616101"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.object);
    ASSERT_TRUE(m_app.run([&] {
      JSContext* context = js::api_context();
      js::JsValue object = engine().eval(row.object, "object.js");
      for (const bool two_passes : {false, true}) {
        const Encoded got = encode(context, object.get(), two_passes);
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(hex_of(got.bytes), row.hex) << two_passes;
      }
    }));
  }
}

// The API's look-up reads ordinary objects' plain values in place; what it gives must be what
// asking the engine whether the name is there and then for its value gives.
TEST_F(CborPaths, PropertyLookUpAgreesWithHasAndGet) {
  // Own, inherited and missing names, getters, proxies at either level, and objects whose "length"
  // the engine handles specially. The own undefined and the missing name must both come out as
  // undefined.
  const char* const objects[] = {
      "({type: 'own'})",
      "Object.create({type: 'inherited'})",
      "Object.create(Object.create({type: 'two up'}))",
      "({type: undefined})",
      "({})",
      "Object.create(null)",
      "Object.create({get type() { return 'getter'; }})",
      "({get type() { return 'own getter'; }})",
      "Object.defineProperty(Object.create({get type() { return 'g'; }}), 'type', {value: 's'})",
      "new Proxy({}, {has: function() { return true; }, get: function() { return 'trap'; }})",
      "Object.create(new Proxy({type: 'behind a proxy'}, {}))",
      "[1, 2, 3]",
      "new String('abc')",
      "Object.create([4, 5])",
      "(function() { return arguments; })(1, 2)",
  };
  const uint16_t ids[] = {js::magic("type"), js::magic("length")};
  for (const char* source : objects) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(m_app.run([&] {
      JSContext* context = js::api_context();
      // The parentheses make a source that starts with a brace an object literal and not a block.
      js::JsValue object = engine().eval(std::string("(") + source + ")", "object.js");
      ASSERT_FALSE(object.is_exception());
      for (const uint16_t id : ids) {
        const JSAtom atom = js::magic_atom(id);
        js::JsValue expected(context, JS_UNDEFINED);
        // The result is negative when the check throws and 0 when the name is absent; both leave
        // the expected value undefined.
        if (JS_HasProperty(context, object.get(), atom) > 0) {
          expected = js::JsValue(context, JS_GetProperty(context, object.get(), atom));
        }
        js::JsValue found(context, Zv_JsAPI_GetProp(object.get(), id));
        const char* a = JS_ToCString(context, expected.get());
        const char* b = JS_ToCString(context, found.get());
        EXPECT_STREQ(a, b);
        // The text alone cannot tell undefined from the string "undefined", or 3 from "3", so the
        // tags are compared as well.
        EXPECT_EQ(JS_VALUE_GET_TAG(expected.get()), JS_VALUE_GET_TAG(found.get()));
        JS_FreeCString(context, a);
        JS_FreeCString(context, b);
      }
    }));
  }
}

// The API's assignment changes or adds plain values in place; what it leaves must be what the
// engine's own assignment leaves on a twin of the object, setters and refusals included.
TEST_F(CborPaths, AssignmentAgreesWithTheEngines) {
  // Besides plain changes and additions, these cover what may stop or divert an assignment:
  // setters, read-only and frozen properties, objects that take no new names, and proxies.
  const char* const objects[] = {
      "({type: 'old'})",
      "({})",
      "Object.create({type: 'inherited'})",
      "Object.create(Object.freeze({type: 'read-only above'}))",
      "Object.create({set type(v) { log.push('setter ' + v); }})",
      "({get type() { return 'getter only'; }})",
      "Object.defineProperty({}, 'type', {value: 'read-only', enumerable: true})",
      "Object.preventExtensions({})",
      "Object.preventExtensions({type: 'kept'})",
      "Object.freeze({type: 'frozen'})",
      "Object.create(null)",
      "new Proxy({}, {set: function(t, k, v) { log.push('trap ' + v); return true; }})",
      "Object.create(new Proxy({}, {}))",
      "[1, 2]",
      "new Uint8Array(2)",
  };
  // describe() turns an object's own keys, values, flags and accessor kinds into one string, so a
  // property added with the wrong flags differs even if its value is right.
  EXPECT_EQ(run("var log = [];\n"
                "function describe(o) { return JSON.stringify(Reflect.ownKeys(o).map(function(k) {\n"
                "  var d = Object.getOwnPropertyDescriptor(o, k);\n"
                "  return [String(k), d.value, !!d.writable, !!d.enumerable, !!d.configurable,\n"
                "          typeof d.get, typeof d.set]; })); }\n"),
            Lines{});
  for (const char* source : objects) {
    SCOPED_TRACE(source);
    std::string states[2];
    // The source is evaluated anew for each way, so the second assignment does not start from what
    // the first left. The log is emptied along with it.
    for (const bool through_api : {false, true}) {
      ASSERT_TRUE(m_app.run([&] {
        JSContext* context = js::api_context();
        js::JsValue object = engine().eval(std::string("log = []; (") + source + ")", "o.js");
        ASSERT_FALSE(object.is_exception());
        js::JsValue value(context, JS_NewString(context, "new"));
        if (through_api) {
          Zv_JsAPI_SetProp(object.get(), js::magic("type"), value.get());
        } else {
          // JS_SetProperty takes over the reference it is given, so it gets a duplicate; the
          // wrapper still releases its own.
          const JSAtom atom = js::magic_atom(js::magic("type"));
          (void)JS_SetProperty(context, object.get(), atom, JS_DupValue(context, value.get()));
          // A refused assignment leaves an exception pending. It is dropped here, since only the
          // state left behind is compared.
          JS_FreeValue(context, JS_GetException(context));
        }
        JSValue global = JS_GetGlobalObject(context);
        JSValue describe = JS_GetPropertyStr(context, global, "describe");
        JSValue argument = object.get();
        js::JsValue shown(context, JS_Call(context, describe, JS_UNDEFINED, 1, &argument));
        // Read after describe() has run, so the log holds the setter or trap calls the assignment
        // made. For the inherited setter the state is "[] | setter new": no own property, one
        // call.
        js::JsValue log = engine().eval("log.join()", "log.js");
        const char* a = JS_ToCString(context, shown.get());
        const char* b = JS_ToCString(context, log.get());
        states[through_api ? 1 : 0] = std::string(a != nullptr ? a : "?") + " | " +
                                      (b != nullptr ? b : "?");
        JS_FreeCString(context, a);
        JS_FreeCString(context, b);
        JS_FreeValue(context, describe);
        JS_FreeValue(context, global);
      }));
    }
    EXPECT_EQ(states[1], states[0]);
  }
}

}  // namespace
}  // namespace zv::test
