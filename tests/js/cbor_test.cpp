// Script values as CBOR and back: the cbor module's encode and decode on byte tables, the
// limits (ten levels, what has no form, answers that change between the two passes), what a
// peer's bytes may not do (replace a prototype, claim more items than they carry), and that a
// failed decode gives back every frame and key it took.

#include <string>
#include <vector>

#include "support/js/api_fixture.h"
#include "base/codec/smo.h"
#include "js/api/api_smo.h"
#include "js/api/api_util.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

// Helpers every case's script starts with: hex of an ArrayBuffer and bytes from hex.
constexpr const char* cbor_prelude =
    "var cbor = require('cbor');\n"
    "function hex(b) { return Array.prototype.map.call(new Uint8Array(b), function(x) {\n"
    "  return (x < 16 ? '0' : '') + x.toString(16); }).join(''); }\n"
    "function bytes(h) { var u = new Uint8Array(h.length / 2);\n"
    "  for (var i = 0; i < u.length; i++) u[i] = parseInt(h.substr(2 * i, 2), 16);\n"
    "  return u.buffer; }\n"
    "function out(v) { console.log(String(v)); }\n";

class Cbor : public ApiTest {
 protected:
  void SetUp() override { start_engine(); }

  // The lines the body printed, without the source positions.
  Lines run_body(const std::string& body) {
    return without_positions(run(std::string(cbor_prelude) + body));
  }
};

struct EncodeCase {
  const char* expression;
  const char* hex;
};

TEST_F(Cbor, EncodesValuesInTheirShortestForm) {
  const EncodeCase cases[] = {
      {"1.5", "fb3ff8000000000000"},
      {"-1", "20"},
      {"24", "1818"},
      {"23", "17"},
      {"256", "190100"},
      {"-25", "3818"},
      {"Math.pow(2, 53)", "1b0020000000000000"},
      {"-Math.pow(2, 63)", "3b7fffffffffffffff"},
      {"Math.pow(2, 63)", "fb43e0000000000000"},
      {"-0", "00"},
      {"NaN", "fb7ff8000000000000"},
      {"Infinity", "fb7ff0000000000000"},
      {"({a: [1, 'x']})", "a1616182016178"},
      {"undefined", "f7"},
      {"null", "f6"},
      {"true", "f5"},
      {"false", "f4"},
      {"''", "60"},
      {"({'a\\u0000b': 1})", "a163610062" "01"},
      {"'\\u00e9'", "62c3a9"},
      {"new cbor.Float(1)", "fb3ff0000000000000"},
      {"[new cbor.Float(0.5), 2]", "82fb3fe000000000000002"},
      {"function() {}", "a0"},
      {"[1, , 3]", "8301f703"},
      {"new Uint8Array(new Uint8Array([1,2,3,4,5,6,7,8]).buffer, 2, 4)", "4403040506"},
      {"new Uint16Array([1])", "420100"},
      {"new Uint8Array([9]).buffer", "4109"},
      {"(function() { var o = Object.create({p: 1}); o.q = 2; return o; })()",
       "a2617102617001"},
      {"(function() { var o = Object.create({q: 1}); o.q = 2; return o; })()", "a1617102"},
      {"Object.defineProperty({a: 1}, 'h', {value: 2, enumerable: false})", "a1616101"},
      // A hidden own name still hides an inherited one; a name two prototypes up is found past
      // a prototype that has none.
      {"Object.defineProperty(Object.create({q: 1}), 'q', {value: 2, enumerable: false})", "a0"},
      {"(function() { function F() { this.a = 1; } F.prototype = Object.create({z: 2});\n"
       "  return new F(); })()",
       "a2616101617a02"},
  };
  for (const EncodeCase& row : cases) {
    SCOPED_TRACE(row.expression);
    EXPECT_EQ(run_body(std::string("out(hex(cbor.encode(") + row.expression + ")));"),
              Lines{row.hex});
  }
  // More names than are kept without a heap block, the inherited 'a' shadowed: 18 pairs
  // (a..q own, then r), 55 bytes; head and tail shown (a console line is cut).
  EXPECT_EQ(run_body("var o = Object.create({a: 0, r: 18});\n"
                     "'abcdefghijklmnopq'.split('').forEach((k, i) => { o[k] = i + 1; });\n"
                     "var h = hex(cbor.encode(o)); out(h.length / 2); out(h.slice(0, 10));\n"
                     "out(h.slice(-16));"),
            (Lines{"55", "b261610161", "7010617111617212"}));
}

TEST_F(Cbor, TenLevelsEncodeAndTheEleventhFails) {
  const char* nest =
      "function nest(n, inner) { var v = inner; for (var i = 0; i < n; i++) v = (i % 2) ? [v] : "
      "{k: v}; return v; }\n";
  EXPECT_EQ(run_body(std::string(nest) + "out(cbor.encode(nest(10, 1)).byteLength);"),
            Lines{"21"});
  EXPECT_EQ(run_body(std::string(nest) +
                     "try { cbor.encode(nest(10, {})); } catch (e) { out(e.message); }"),
            Lines{"Failed to calculate size from cbor"});
  // Byte strings are no container: one sits at any depth.
  EXPECT_EQ(run_body(std::string(nest) +
                     "out(hex(cbor.encode(nest(10, new Uint8Array([7])))).slice(-4));"),
            Lines{"4107"});
}

TEST_F(Cbor, ValuesWithoutAFormAndChangingAnswersFailToEncode) {
  const struct {
    const char* name;
    const char* expression;
    const char* message;
  } cases[] = {
      {"a symbol", "Symbol('s')", "Failed to calculate size from cbor"},
      {"a symbol inside", "[1, Symbol('s')]", "Failed to calculate size from cbor"},
      {"a getter that throws",
       "Object.defineProperty({}, 'g', {enumerable: true, get: function() { throw 1; }})",
       "Failed to calculate size from cbor"},
      {"a getter that grows",
       "(function() { var n = 0; return Object.defineProperty({}, 'g', {enumerable: true,\n"
       "  get: function() { n++; return n == 1 ? 'a' : 'bbbb'; }}); })()",
       "Failed to serialize cbor into buffer"},
      {"a getter that shrinks",
       "(function() { var n = 0; return Object.defineProperty({}, 'g', {enumerable: true,\n"
       "  get: function() { n++; return n == 1 ? 'aaaa' : 'b'; }}); })()",
       "Failed to serialize cbor into buffer"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(run_body(std::string("try { cbor.encode(") + row.expression +
                       "); out('encoded'); } catch (e) { out(e.message); }"),
              Lines{row.message});
  }
  EXPECT_EQ(run_body("try { cbor.encode(); } catch (e) { out(e.message); }"),
            Lines{"Not enough arguments"});
}

struct DecodeCase {
  const char* hex;
  const char* shown;  // what the script prints of the value, or the error's message
};

TEST_F(Cbor, DecodesItemsAndRefusesMalformedInput) {
  const DecodeCase cases[] = {
      {"0102", "number 1"},
      {"", "number 0"},
      {"f7", "undefined undefined"},
      {"f6", "object null"},
      {"f5", "boolean true"},
      {"fa3fc00000", "number 1.5"},
      {"fb3ff8000000000000", "number 1.5"},
      {"1b0020000000000001", "number 9007199254740992"},
      {"3b0020000000000000", "number -9007199254740992"},
      {"6162", "string b"},
      {"a1616182016178", "object {\"a\":[1,\"x\"]}"},
      {"a2616101616102", "object {\"a\":2}"},
      // Records of more names than an empty object's room: a repeated name keeps its first
      // place, index names come first.
      {"a3616101616202616103", "object {\"a\":3,\"b\":2}"},
      {"a3616201613102616103", "object {\"1\":2,\"b\":1,\"a\":3}"},
      {"8282018102a0", "object [[1,[2]],{}]"},
      {"80", "object []"},
      {"8201", "Failed to decode CBOR object"},
      {"1901", "Failed to decode CBOR object"},
      {"a10102", "Failed to decode CBOR object"},
      {"a1820101", "Failed to decode CBOR object"},
      {"f93c00", "Failed to decode CBOR object"},
      {"9fff", "Failed to decode CBOR object"},
      {"c100", "Failed to decode CBOR object"},
      {"f0", "Failed to decode CBOR object"},
      {"3bffffffffffffffff", "Failed to decode CBOR object"},
      {"1bffffffffffffffff", "Failed to decode CBOR object"},
      {"62c3", "Failed to decode CBOR object"},
      {"9affffffff", "Failed to decode CBOR object"},
      {"bbffffffffffffffff", "Failed to decode CBOR object"},
      {"a1616181", "Failed to decode CBOR object"},
  };
  for (const DecodeCase& row : cases) {
    SCOPED_TRACE(row.hex);
    EXPECT_EQ(run_body(std::string("try { var v = cbor.decode(bytes('") + row.hex +
                       "'));\n"
                       "  out(typeof v + ' ' + (typeof v == 'object' && v ? JSON.stringify(v) "
                       ": String(v))); } catch (e) { out(e.message); }"),
              Lines{row.shown});
  }
}

TEST_F(Cbor, DecodedBytesAndPeerKeysStayPlainData) {
  EXPECT_EQ(run_body("var b = cbor.decode(bytes('43010203'));\n"
                     "out(b instanceof ArrayBuffer); out(hex(b));"),
            (Lines{"true", "010203"}));
  // "__proto__" from a peer is an own property: the object keeps Object.prototype.
  EXPECT_EQ(run_body("var o = cbor.decode(bytes('a1695f5f70726f746f5f5fa1617801'));\n"
                     "out(Object.getPrototypeOf(o) === Object.prototype);\n"
                     "out(Object.keys(o).join()); out(o.x);"),
            (Lines{"true", "__proto__", "undefined"}));
  // A view is read through as the bytes it sees.
  EXPECT_EQ(run_body("out(cbor.decode(new Uint8Array([0x01, 0x05]).subarray(1)));"),
            Lines{"5"});
  EXPECT_EQ(run_body("try { cbor.decode('01'); } catch (e) { out(e.name + ': ' + e.message); }"),
            Lines{"TypeError: Value is not an ArrayBuffer or ArrayBufferView"});
}

TEST_F(Cbor, ValuesSurviveTheRoundTrip) {
  EXPECT_EQ(run_body("var v = {n: -12.25, s: 'h\\u00e9', a: [true, false, null, [undefined]],\n"
                     "  big: 4294967296, o: {x: {y: 'z'}}};\n"
                     "var back = cbor.decode(cbor.encode(v));\n"
                     "out(JSON.stringify(back) == JSON.stringify(v));\n"
                     "out(back.a[3].length + ' ' + (back.a[3][0] === undefined));\n"
                     "var f = cbor.decode(cbor.encode(new cbor.Float(2)));\n"
                     "out(typeof f + ' ' + f);"),
            (Lines{"true", "1 true", "number 2"}));
  EXPECT_EQ(run_body("var f = new cbor.Float(3); out(Object.keys(f).join());\n"
                     "try { new cbor.Float('x'); } catch (e) { out(e.name); }\n"
                     "out(require('cbor') === cbor);"),
            (Lines{"value", "TypeError", "true"}));
}

// Decoded records with the same names as a live object share its layout: each must still
// be an object of its own that a script can change without touching the others.
TEST_F(Cbor, RecordsOfTheSameNamesStayApart) {
  EXPECT_EQ(run_body("var live = {id: 1, name: 'a'};\n"
                     "var b = cbor.encode({id: 2, name: 'b'});\n"
                     "var one = cbor.decode(b), two = cbor.decode(b);\n"
                     "one.extra = 1; delete two.name;\n"
                     "out(JSON.stringify(live)); out(JSON.stringify(one));\n"
                     "out(JSON.stringify(two)); out(JSON.stringify(cbor.decode(b)));\n"
                     "Object.defineProperty(live, 'id', {get: function() { return 9; }});\n"
                     "Object.freeze(two);\n"
                     "var three = cbor.decode(b); three.id = 5;\n"
                     "out(live.id + ' ' + three.id + ' ' + Object.isExtensible(three));\n"
                     "out(JSON.stringify(Object.getOwnPropertyDescriptor(three, 'name')));\n"
                     "out(Object.getPrototypeOf(three) === Object.prototype);"),
            (Lines{"{\"id\":1,\"name\":\"a\"}", "{\"id\":2,\"name\":\"b\",\"extra\":1}",
                   "{\"id\":2}", "{\"id\":2,\"name\":\"b\"}", "9 5 true",
                   "{\"value\":\"b\",\"writable\":true,\"enumerable\":true,\"configurable\":true}",
                   "true"}));
  // More names and elements than the decoder first makes room for, nested, and twice (the
  // second time on the first one's layouts); a repeated name keeps its first place.
  EXPECT_EQ(run_body("var v = {list: []}; for (var i = 0; i < 40; i++) {\n"
                     "  v['k' + i] = i; v.list.push({at: i, sq: [i, i * i]}); }\n"
                     "var e = cbor.encode(v), first = cbor.decode(e), second = cbor.decode(e);\n"
                     "out(JSON.stringify(first) == JSON.stringify(v));\n"
                     "out(JSON.stringify(second) == JSON.stringify(v));\n"
                     "second.list.push(1); out(first.list.length + ' ' + second.list.length);\n"
                     "out(JSON.stringify(cbor.decode(bytes('a3616101616202616103'))));"),
            (Lines{"true", "true", "40 41", "{\"a\":3,\"b\":2}"}));
}

// Allocator hooks that count what is taken and given back.
struct CountingHooks {
  ZvSmoAllocHooks hooks{&CountingHooks::alloc, &CountingHooks::release};
  int live = 0;
  int taken = 0;

  static void* alloc(ZvSmoAllocHooks* hooks, size_t size) {
    auto* self = reinterpret_cast<CountingHooks*>(hooks);
    ++self->live;
    ++self->taken;
    return ::operator new(size);
  }
  static void release(ZvSmoAllocHooks* hooks, void* block) {
    --reinterpret_cast<CountingHooks*>(hooks)->live;
    ::operator delete(block);
  }
};

TEST_F(Cbor, EveryFrameAndKeyIsGivenBackWhateverTheOutcome) {
  const struct {
    std::vector<uint8_t> bytes;
    uint32_t status;
  } cases[] = {
      {{0xA1, 0x61, 0x61, 0x82, 0x01, 0x61, 0x78}, 0},
      {{0xA1, 0x61, 0x61, 0x82, 0x01}, 8},        // ends inside the inner array
      {{0xA2, 0x61, 0x61, 0x01, 0x61}, 8},        // ends inside a key
      {{0x82, 0xA1, 0x61, 0x6B, 0xC1, 0x00}, 3},  // a tag inside
      {{0x81, 0x81, 0x81, 0x81, 0x81}, 8},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::PrintToString(row.bytes));
    CountingHooks counting;
    ASSERT_TRUE(m_app.run([&] {
      JSValue value = JS_UNDEFINED;
      EXPECT_EQ(Zv_JsSmo_DecodeBuffer(&counting.hooks, row.bytes.data(),
                                      static_cast<uint32_t>(row.bytes.size()), &value),
                row.status);
      if (row.status != 0) {
        EXPECT_TRUE(JS_IsUndefined(value));
      }
      JS_FreeValue(js::api_context(), value);
    }));
    EXPECT_GT(counting.taken, 0);
    EXPECT_EQ(counting.live, 0);
  }
}

}  // namespace
}  // namespace zv::test
