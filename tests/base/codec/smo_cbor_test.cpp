/*
 * Checks the CBOR side of the SMO codec at three levels: primitives that write one item at a
 * cursor, a decoder that reports one item to callbacks, and whole trees written and parsed. The
 * primitive calls form one table, run with a null cursor to measure, with exactly enough room, and
 * with one byte too little. The decoder tests pass a Recorder, which notes what was reported and
 * chooses the status to answer. The tree tests go through parse(), which hands the parser an
 * exactly sized copy of the input. Counting hooks then show that a refused input leaves nothing
 * allocated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/codec/smo.h"
#include "support/base/smo_test_util.h"

namespace {

using zv::test::CountingHooks;
using zv::test::from_hex;
using zv::test::serialize;
using zv::test::to_hex;
using zv::test::Tree;

using Primitive = std::function<ZvSmoStatus(uint8_t**, uint32_t*)>;

// One primitive call and the bytes it must write. The call is run several times with different
// cursors, so it must keep no state, and hex must be in the form to_hex gives, as the two are
// compared as text.
struct PrimitiveCase {
  const char* name;
  Primitive write;
  const char* hex;
};

std::vector<PrimitiveCase> primitive_cases() {
  auto integer = [](int64_t v) {
    // v is captured by value because the returned call outlives this function's parameter.
    return [v](uint8_t** c, uint32_t* a) { return Zv_Smo_Serialize_CBOR_Integer(c, a, v); };
  };
  // Integer rows sit on both sides of each change of head size. A negative v is stored as -1 - v:
  // -24 gives 23 and fits the head byte as 37, while -25 gives 24 and needs 38 18. Object and
  // array rows write just the head with the count. A string length of 0 makes the writer measure
  // the text, so "IETF" gets head 64; length 2 cuts it to "IE" with head 62.
  return {
      {"0", integer(0), "00"},
      {"23", integer(23), "17"},
      {"24", integer(24), "1818"},
      {"255", integer(255), "18ff"},
      {"256", integer(256), "190100"},
      {"65535", integer(65535), "19ffff"},
      {"65536", integer(65536), "1a00010000"},
      {"2^32-1", integer(4294967295), "1affffffff"},
      {"2^32", integer(4294967296), "1b0000000100000000"},
      {"int64 max", integer(INT64_MAX), "1b7fffffffffffffff"},
      {"-1", integer(-1), "20"},
      {"-24", integer(-24), "37"},
      {"-25", integer(-25), "3818"},
      {"-256", integer(-256), "38ff"},
      {"-257", integer(-257), "390100"},
      {"int64 min", integer(INT64_MIN), "3b7fffffffffffffff"},
      {"double 1.0", [](uint8_t** c, uint32_t* a) { return Zv_Smo_Serialize_CBOR_Double(c, a, 1.0); },
       "fb3ff0000000000000"},
      {"double -0", [](uint8_t** c, uint32_t* a) { return Zv_Smo_Serialize_CBOR_Double(c, a, -0.0); },
       "fb8000000000000000"},
      {"map 24", [](uint8_t** c, uint32_t* a) { return Zv_Smo_Serialize_CBOR_Object(c, a, 24); },
       "b818"},
      {"array 1000", [](uint8_t** c, uint32_t* a) { return Zv_Smo_Serialize_CBOR_Array(c, a, 1000); },
       "9903e8"},
      {"string", [](uint8_t** c, uint32_t* a) { return Zv_Smo_Serialize_CBOR_String(c, a, "IETF", 0); },
       "6449455446"},
      {"string length", [](uint8_t** c, uint32_t* a) { return Zv_Smo_Serialize_CBOR_String(c, a, "IETF", 2); },
       "624945"},
      {"bytes", [](uint8_t** c, uint32_t* a) { return Zv_Smo_Serialize_CBOR_Bytes(c, a, "\x01\x02", 2); },
       "420102"},
      {"null", [](uint8_t** c, uint32_t* a) { return Zv_Smo_Serialize_CBOR_Symbol(c, a, ZV_SMO_SYMBOL_NULL); },
       "f6"},
      {"undefined", [](uint8_t** c, uint32_t* a) { return Zv_Smo_Serialize_CBOR_Symbol(c, a, 3); },
       "f7"},
  };
}

TEST(SmoCborWriter, PrimitivesWriteShortestHeadsAndMeasureExactly) {
  for (const PrimitiveCase& c : primitive_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> expected = from_hex(c.hex);
    // Measuring adds the size to what is already counted.
    uint8_t* none = nullptr;
    // Starting at 100 rather than 0 tells adding from overwriting: the row for 256 must end at
    // 103.
    uint32_t measured = 100;
    ASSERT_EQ(c.write(&none, &measured), ZV_SMO_SUCCESS);
    EXPECT_EQ(measured, 100 + expected.size());
    // Writing into exactly that room.
    std::vector<uint8_t> out(expected.size());
    uint8_t* cursor = out.data();
    uint32_t available = static_cast<uint32_t>(out.size());
    ASSERT_EQ(c.write(&cursor, &available), ZV_SMO_SUCCESS);
    EXPECT_EQ(to_hex(out), c.hex);
    // A successful write moves the cursor by the size of the item and takes the same amount off
    // the room left, so calls can be chained.
    EXPECT_EQ(cursor, out.data() + out.size());
    EXPECT_EQ(available, 0u);
  }
}

TEST(SmoCborWriter, PrimitivesRefuseWhatDoesNotFit) {
  for (const PrimitiveCase& c : primitive_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> expected = from_hex(c.hex);
    // The buffer keeps its full size and just the stated room is one byte short. For a one-byte
    // item that room is 0, yet the cursor is not null, so the call must refuse and not measure.
    std::vector<uint8_t> out(expected.size(), 0xEE);
    uint8_t* cursor = out.data();
    uint32_t available = static_cast<uint32_t>(out.size() - 1);
    EXPECT_EQ(c.write(&cursor, &available), ZV_SMO_NO_SPACE);
  }
  // Of a string whose bytes do not fit, the head stays written.
  uint8_t out[4];
  uint8_t* cursor = out;
  uint32_t available = sizeof out;
  // The head takes one of the four bytes, and the four text bytes no longer fit in the remaining
  // three. Cursor and room have moved although the call failed, so a caller that wants to retry
  // must restore both.
  EXPECT_EQ(Zv_Smo_Serialize_CBOR_String(&cursor, &available, "IETF", 0), ZV_SMO_NO_SPACE);
  EXPECT_EQ(cursor, out + 1);
  EXPECT_EQ(available, 3u);
  EXPECT_EQ(out[0], 0x64);
  // A head that does not fit writes nothing.
  cursor = out;
  available = 1;
  // 1000 needs the three bytes 19 03 e8 and there is room for one.
  EXPECT_EQ(Zv_Smo_Serialize_CBOR_Integer(&cursor, &available, 1000), ZV_SMO_NO_SPACE);
  EXPECT_EQ(cursor, out);
  EXPECT_EQ(available, 1u);
}

TEST(SmoCborWriter, SymbolCodeAbove3IsInvalid) {
  uint8_t out[2] = {0xEE, 0xEE};
  uint8_t* cursor = out;
  uint32_t available = 2;
  // 4 is the first code past undefined, which is 3. The refusal must leave the cursor and the
  // buffer as they were.
  EXPECT_EQ(Zv_Smo_Serialize_CBOR_Symbol(&cursor, &available, 4), ZV_SMO_INVALID_TYPE);
  EXPECT_EQ(cursor, out);
  EXPECT_EQ(out[0], 0xEE);
  Tree tree(Zv_Smo_Build(nullptr, "[i]", 1));
  // A symbol node with a code out of range can be created and added; it is the serializer that
  // refuses it.
  ASSERT_EQ(Zv_Smo_AddChild(tree.get(), nullptr, 0, Zv_Smo_CreateSymbol(nullptr, 9)), 0u);
  uint32_t size = 0;
  // The refusal comes while measuring, so a caller learns of it before providing a buffer.
  EXPECT_EQ(Zv_Smo_Serialize(tree.get(), ZV_SMO_FORMAT_CBOR, nullptr, &size), ZV_SMO_INVALID_TYPE);
}

TEST(SmoCborWriter, StringPrepReservesTheTextsPlace) {
  uint8_t out[8] = {};
  uint8_t* cursor = out;
  uint32_t available = sizeof out;
  uint8_t* where = nullptr;
  // Writes the head and steps over room for the text, which the caller fills in afterwards through
  // where. Length 3 gives the one-byte head 63, so the text starts at out + 1 and the cursor ends
  // at out + 4.
  ASSERT_EQ(Zv_Smo_Serialize_CBOR_StringPrep(&cursor, &available, 3, &where), ZV_SMO_SUCCESS);
  EXPECT_EQ(where, out + 1);
  EXPECT_EQ(cursor, out + 4);
  std::memcpy(where, "abc", 3);
  EXPECT_EQ(to_hex(std::vector<uint8_t>(out, out + 4)), "63616263");
  uint8_t* none = nullptr;
  uint32_t measured = 0;
  where = out;
  // Length 30 is above 23 and takes a two-byte head, hence 32. There is no buffer to point into,
  // so where must be reset to null; it held out before the call to make that visible.
  ASSERT_EQ(Zv_Smo_Serialize_CBOR_StringPrep(&none, &measured, 30, &where), ZV_SMO_SUCCESS);
  EXPECT_EQ(measured, 32u);
  EXPECT_EQ(where, nullptr);
  // Bytes with a null data only reserve.
  cursor = out;
  available = sizeof out;
  // A marker in the reserved place: it must survive the call, which writes the head 42 and moves
  // past two bytes without touching them.
  out[1] = 0x55;
  ASSERT_EQ(Zv_Smo_Serialize_CBOR_Bytes(&cursor, &available, nullptr, 2), ZV_SMO_SUCCESS);
  EXPECT_EQ(out[0], 0x42);
  EXPECT_EQ(out[1], 0x55);
  EXPECT_EQ(cursor, out + 3);
}

TEST(SmoCborWriter, SerializeMeasuresWritesAndRefuses) {
  // The arguments after the pattern fill its value letters in order: i takes the 1 and s takes the
  // "x". The result is eight bytes long, which the sizes below rely on.
  Tree tree(Zv_Smo_Build(nullptr, "{a=ib=s}", 1, "x"));
  EXPECT_EQ(to_hex(serialize(tree.get())), "a261610161626178");
  uint8_t out[8];
  uint32_t size = 7;
  // One byte too few. The size passed in is left at 7 and is not replaced by the size needed.
  EXPECT_EQ(Zv_Smo_Serialize(tree.get(), ZV_SMO_FORMAT_CBOR, out, &size), ZV_SMO_NO_SPACE);
  EXPECT_EQ(size, 7u);
  size = 8;
  // An unsupported format does change the size, to 0, although there was room enough.
  EXPECT_EQ(Zv_Smo_Serialize(tree.get(), 1, out, &size), ZV_SMO_UNSUPPORTED);
  EXPECT_EQ(size, 0u);
  // Doubles always take nine bytes, even when a shorter float would hold them.
  Tree real(Zv_Smo_CreateDouble(nullptr, 0.5));
  EXPECT_EQ(to_hex(serialize(real.get())), "fb3fe0000000000000");
  // A map member added without a name is written with the empty key, so the map stays
  // well-formed.
  Tree map(Zv_Smo_CreateObject(nullptr));
  ASSERT_EQ(Zv_Smo_AddChild(map.get(), nullptr, 0, Zv_Smo_CreateInteger(nullptr, 1)), 0u);
  EXPECT_EQ(to_hex(serialize(map.get())), "a16001");
}

// Records what the decoder reports.
struct Recorder {
  // Must stay the first member: get() casts the address of the callbacks back to the Recorder that
  // holds them.
  ZvSmoCborCallbacks callbacks{};
  std::string seen;
  ZvSmoStatus answer = ZV_SMO_SUCCESS;

  Recorder() {
    // These lambdas capture nothing and reach their recorder through self.
    callbacks.on_integer = [](ZvSmoCborCallbacks* self, int64_t v) {
      return get(self)->note("int " + std::to_string(v));
    };
    callbacks.on_double = [](ZvSmoCborCallbacks* self, double v) {
      return get(self)->note("double " + std::to_string(v));
    };
    callbacks.on_symbol = [](ZvSmoCborCallbacks* self, uint32_t v) {
      return get(self)->note("symbol " + std::to_string(v));
    };
    callbacks.on_string = [](ZvSmoCborCallbacks* self, const char* text, uint32_t n) {
      // An empty text is reported with a null pointer. It gets a note of its own, because a
      // std::string must not be built from null.
      return get(self)->note(text == nullptr ? "text null" : "text " + std::string(text, n));
    };
    callbacks.on_bytes = [](ZvSmoCborCallbacks* self, const uint8_t* data, uint32_t n) {
      return get(self)->note("bytes " + to_hex(std::vector<uint8_t>(data, data + n)));
    };
    callbacks.on_object = [](ZvSmoCborCallbacks* self, uint32_t n) {
      return get(self)->note("map " + std::to_string(n));
    };
    callbacks.on_array = [](ZvSmoCborCallbacks* self, uint32_t n) {
      return get(self)->note("array " + std::to_string(n));
    };
  }
  static Recorder* get(ZvSmoCborCallbacks* self) { return reinterpret_cast<Recorder*>(self); }
  ZvSmoStatus note(const std::string& what) {
    // Replaces the earlier note, so seen holds the last report and stays empty if no callback ran.
    seen = what;
    return answer;
  }
};

TEST(SmoCborDecoder, DecodeItemTable) {
  struct Case {
    const char* hex;
    ZvSmoStatus status;
    const char* seen;
    // Bytes taken from the input, which is 0 in the rows that fail.
    uint32_t used;
  };
  // The decoder looks at one item. 9affffffff is therefore accepted with its huge count, since the
  // elements are not its concern, and 6161 ff leaves the ff unread. 1b8000000000000000 is 2^63,
  // one above INT64_MAX, and 3b with the same digits is one below INT64_MIN. 5a00000005 01
  // promises five bytes and has one, so it is truncated.
  const Case cases[] = {
      {"9f", ZV_SMO_UNSUPPORTED, "", 0},
      {"f93c00", ZV_SMO_UNSUPPORTED, "", 0},
      {"1b8000000000000000", ZV_SMO_OUT_OF_RANGE, "", 0},
      {"3b8000000000000000", ZV_SMO_OUT_OF_RANGE, "", 0},
      {"3b7fffffffffffffff", ZV_SMO_SUCCESS, "int -9223372036854775808", 9},
      {"6261", ZV_SMO_TRUNCATED, "", 0},
      {"", ZV_SMO_TRUNCATED, "", 0},
      {"19 01", ZV_SMO_TRUNCATED, "", 0},
      {"5a00000005 01", ZV_SMO_TRUNCATED, "", 0},
      {"9affffffff", ZV_SMO_SUCCESS, "array 4294967295", 5},
      {"9b0000000100000000", ZV_SMO_OUT_OF_RANGE, "", 0},
      {"fa3fc00000", ZV_SMO_SUCCESS, "double 1.500000", 5},
      {"60", ZV_SMO_SUCCESS, "text null", 1},
      {"6161 ff", ZV_SMO_SUCCESS, "text a", 2},
      {"4201 02", ZV_SMO_SUCCESS, "bytes 0102", 3},
      {"a2", ZV_SMO_SUCCESS, "map 2", 1},
      {"f6", ZV_SMO_SUCCESS, "symbol 2", 1},
      {"c0", ZV_SMO_UNSUPPORTED, "", 0},
      {"1c", ZV_SMO_UNSUPPORTED, "", 0},
      {"f0", ZV_SMO_UNSUPPORTED, "", 0},
      {"f8ff", ZV_SMO_UNSUPPORTED, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    std::string hex(c.hex);
    // The spaces in the table are for the reader and are taken out before the conversion.
    std::erase(hex, ' ');
    const std::vector<uint8_t> bytes = from_hex(hex);
    Recorder recorder;
    const auto size = static_cast<uint32_t>(bytes.size());
    // Goes in as the number of bytes available and comes back as the number left.
    uint32_t remaining = size;
    EXPECT_EQ(Zv_Smo_Cbor_DecodeItem(&recorder.callbacks, bytes.data(), &remaining), c.status);
    EXPECT_EQ(recorder.seen, c.seen);
    EXPECT_EQ(size - remaining, c.used);
  }
}

TEST(SmoCborDecoder, CallbackStatusIsTheResult) {
  Recorder recorder;
  recorder.answer = ZV_SMO_NO_MEMORY;
  const uint8_t item[] = {0x01};
  uint32_t remaining = 1;
  EXPECT_EQ(Zv_Smo_Parse_CBOR_Item(&recorder.callbacks, item, &remaining), ZV_SMO_NO_MEMORY);
  // The item counts as read even though the callback refused it.
  EXPECT_EQ(remaining, 0u);
}

ZvSmoStatus parse(const std::vector<uint8_t>& bytes, Tree& out, ZvSmoAllocHooks* hooks = nullptr) {
  // Exactly sized, so an over-read shows under the address sanitizer.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  // Starts as a pointer that is not null, so a null tree after a failure shows that the parser
  // cleared it.
  ZvSmoNode* root = reinterpret_cast<ZvSmoNode*>(1);
  const ZvSmoStatus status = Zv_Smo_Parse(hooks, nullptr, ZV_SMO_FORMAT_CBOR, exact.get(),
                                          static_cast<uint32_t>(bytes.size()), &root);
  // Hands the root to the caller's Tree, which frees whatever it held before.
  out.reset(root);
  return status;
}

// Each row must read back as it is written; rows with a builder must also be written so.
TEST(SmoCbor, Rfc8949ExamplesRoundTripByteExact) {
  struct Case {
    const char* hex;
    std::function<ZvSmoNode*()> build;
  };
  auto integer = [](int64_t v) { return [v] { return Zv_Smo_CreateInteger(nullptr, v); }; };
  auto real = [](double v) { return [v] { return Zv_Smo_CreateDouble(nullptr, v); }; };
  // Length 0 makes CreateString measure the text. The lambda keeps just the pointer, which is
  // enough for the literals used below.
  auto text = [](const char* t) { return [t] { return Zv_Smo_CreateString(nullptr, t, 0); }; };
  // 25 elements need the two-byte head 98 19. The elements 24 and 25 take two bytes each, as 18 18
  // and 18 19.
  const std::string numbers_1_to_25 =
      "98190102030405060708090a0b0c0d0e0f101112131415161718181819";
  // One row points into numbers_1_to_25, so that string must outlive the table. Comparing hex also
  // lets the NaN row work, as NaN does not equal itself.
  const Case cases[] = {
      {"00", integer(0)},
      {"01", integer(1)},
      {"0a", integer(10)},
      {"17", integer(23)},
      {"1818", integer(24)},
      {"1819", integer(25)},
      {"1864", integer(100)},
      {"1903e8", integer(1000)},
      {"1a000f4240", integer(1000000)},
      {"1b000000e8d4a51000", integer(1000000000000)},
      {"20", integer(-1)},
      {"29", integer(-10)},
      {"3863", integer(-100)},
      {"3903e7", integer(-1000)},
      {"fb3ff199999999999a", real(1.1)},
      {"fb7e37e43c8800759c", real(1.0e+300)},
      {"fbc010666666666666", real(-4.1)},
      {"fb7ff0000000000000", real(std::numeric_limits<double>::infinity())},
      {"fb7ff8000000000000", real(std::numeric_limits<double>::quiet_NaN())},
      {"fbfff0000000000000", real(-std::numeric_limits<double>::infinity())},
      {"f4", [] { return Zv_Smo_CreateSymbol(nullptr, ZV_SMO_SYMBOL_FALSE); }},
      {"f5", [] { return Zv_Smo_CreateSymbol(nullptr, ZV_SMO_SYMBOL_TRUE); }},
      {"f6", [] { return Zv_Smo_CreateSymbol(nullptr, ZV_SMO_SYMBOL_NULL); }},
      {"f7", [] { return Zv_Smo_CreateSymbol(nullptr, ZV_SMO_SYMBOL_UNDEFINED); }},
      {"40", [] { return Zv_Smo_CreateBytes(nullptr, nullptr, 0); }},
      {"4401020304", [] { return Zv_Smo_CreateBytes(nullptr, "\x01\x02\x03\x04", 4); }},
      {"60", text("")},
      {"6161", text("a")},
      {"6449455446", text("IETF")},
      {"62225c", text("\"\\")},
      {"62c3bc", text("\u00fc")},
      {"63e6b0b4", text("\u6c34")},
      {"64f0908591", text("\xF0\x90\x85\x91")},
      {"80", [] { return Zv_Smo_Build(nullptr, "[]"); }},
      {"83010203", [] { return Zv_Smo_Build(nullptr, "[iii]", 1, 2, 3); }},
      {"8301820203820405", [] { return Zv_Smo_Build(nullptr, "[i[ii][ii]]", 1, 2, 3, 4, 5); }},
      {numbers_1_to_25.c_str(),
       [] {
         ZvSmoNode* array = Zv_Smo_CreateArray(nullptr);
         for (int i = 1; i <= 25; ++i) {
           EXPECT_EQ(Zv_Smo_AddChild(array, nullptr, 0, Zv_Smo_CreateInteger(nullptr, i)), 0u);
         }
         return array;
       }},
      {"a0", [] { return Zv_Smo_Build(nullptr, "{}"); }},
      {"a26161016162820203", [] { return Zv_Smo_Build(nullptr, "{a=ib=[ii]}", 1, 2, 3); }},
      {"826161a161626163", [] { return Zv_Smo_Build(nullptr, "[s{b=s}]", "a", "c"); }},
      {"a56161614161626142616361436164614461656145",
       [] { return Zv_Smo_Build(nullptr, "{a=sb=sc=sd=se=s}", "A", "B", "C", "D", "E"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    Tree parsed;
    ASSERT_EQ(parse(from_hex(c.hex), parsed), ZV_SMO_SUCCESS);
    // Reading is checked through the writer: the parsed tree must give back the bytes it came
    // from.
    EXPECT_EQ(to_hex(serialize(parsed.get())), c.hex);
    // Every row needs a builder, because calling an empty std::function throws.
    Tree built(c.build());
    EXPECT_EQ(to_hex(serialize(built.get())), c.hex);
  }
}

TEST(SmoCbor, Rfc8949SingleFloatsReadAsDoubles) {
  // These have a test of their own because they do not come back byte for byte: the reader takes
  // four-byte floats, while the writer emits doubles in nine bytes.
  const std::pair<const char*, double> cases[] = {
      {"fa47c35000", 100000.0},
      {"fa7f7fffff", 3.4028234663852886e+38},
      {"fa7f800000", std::numeric_limits<double>::infinity()},
      {"faff800000", -std::numeric_limits<double>::infinity()},
  };
  for (const auto& [hex, value] : cases) {
    SCOPED_TRACE(hex);
    Tree parsed;
    ASSERT_EQ(parse(from_hex(hex), parsed), ZV_SMO_SUCCESS);
    // Plain equality will do, since widening a single float to a double is exact.
    EXPECT_EQ(Zv_Smo_GetDouble(parsed.get()), value);
  }
  Tree nan;
  ASSERT_EQ(parse(from_hex("fa7fc00000"), nan), ZV_SMO_SUCCESS);
  EXPECT_TRUE(std::isnan(Zv_Smo_GetDouble(nan.get())));
}

TEST(SmoCbor, Rfc8949ExamplesOutsideTheTreeAreRefused) {
  // Integers beyond int64_t are out of range. Tags, half floats, unassigned simple values, keys
  // that are not text and indefinite lengths are unsupported. In rows such as 83018202039f0405ff
  // the refused item comes after several good ones, so there may be a partial tree to free.
  const std::pair<const char*, ZvSmoStatus> cases[] = {
      {"1bffffffffffffffff", ZV_SMO_OUT_OF_RANGE},
      {"3bffffffffffffffff", ZV_SMO_OUT_OF_RANGE},
      {"c249010000000000000000", ZV_SMO_UNSUPPORTED},
      {"c349010000000000000000", ZV_SMO_UNSUPPORTED},
      {"f90000", ZV_SMO_UNSUPPORTED},
      {"f98000", ZV_SMO_UNSUPPORTED},
      {"f93c00", ZV_SMO_UNSUPPORTED},
      {"f97bff", ZV_SMO_UNSUPPORTED},
      {"f90001", ZV_SMO_UNSUPPORTED},
      {"f97c00", ZV_SMO_UNSUPPORTED},
      {"f97e00", ZV_SMO_UNSUPPORTED},
      {"f0", ZV_SMO_UNSUPPORTED},
      {"f818", ZV_SMO_UNSUPPORTED},
      {"f8ff", ZV_SMO_UNSUPPORTED},
      {"c074323031332d30332d32315432303a30343a30305a", ZV_SMO_UNSUPPORTED},
      {"c11a514b67b0", ZV_SMO_UNSUPPORTED},
      {"d74401020304", ZV_SMO_UNSUPPORTED},
      {"d818456449455446", ZV_SMO_UNSUPPORTED},
      {"a201020304", ZV_SMO_UNSUPPORTED},  // integer keys
      {"5f42010243030405ff", ZV_SMO_UNSUPPORTED},
      {"7f657374726561646d696e67ff", ZV_SMO_UNSUPPORTED},
      {"9fff", ZV_SMO_UNSUPPORTED},
      {"9f018202039f0405ffff", ZV_SMO_UNSUPPORTED},
      {"83018202039f0405ff", ZV_SMO_UNSUPPORTED},
      {"83019f0203ff820405", ZV_SMO_UNSUPPORTED},
      {"bf61610161629f0203ffff", ZV_SMO_UNSUPPORTED},
      {"826161bf61626163ff", ZV_SMO_UNSUPPORTED},
      {"bf6346756ef563416d7421ff", ZV_SMO_UNSUPPORTED},
  };
  for (const auto& [hex, status] : cases) {
    SCOPED_TRACE(hex);
    // Declared before the tree, so the hooks outlive the nodes allocated through them.
    CountingHooks counting;
    Tree parsed;
    EXPECT_EQ(parse(from_hex(hex), parsed, &counting.hooks), status);
    EXPECT_EQ(parsed, nullptr);
    EXPECT_EQ(counting.live(), 0);
  }
}

TEST(SmoCbor, ParseTable) {
  struct Case {
    const char* name;
    std::string hex;
    ZvSmoStatus status;
    // Must be set in the rows that succeed, as it is compared with a std::string.
    const char* reserialized;  // when the status is 0
  };
  // Input that ends between items is incomplete: a16161 has its key but no value. Input that ends
  // inside an item is truncated: 6261 promises two text bytes and has one. The array count row
  // claims 4294967295 elements with one byte left.
  const Case cases[] = {
      {"value missing", "a16161", ZV_SMO_INCOMPLETE, nullptr},
      {"trailing bytes ignored", "0102", ZV_SMO_SUCCESS, "01"},
      {"empty", "", ZV_SMO_TRUNCATED, nullptr},
      {"text cut", "6261", ZV_SMO_TRUNCATED, nullptr},
      {"empty key", "a16001", ZV_SMO_SUCCESS, "a16001"},
      {"nested", "a1616182a0a16162f6", ZV_SMO_SUCCESS, "a1616182a0a16162f6"},
      // A map key must be text: the member is not silently dropped any more.
      {"integer key", "a1016161626b78", ZV_SMO_UNSUPPORTED, nullptr},
      {"array key", "a18001", ZV_SMO_UNSUPPORTED, nullptr},
      {"nested integer key", "8201a1f401", ZV_SMO_UNSUPPORTED, nullptr},
      // Counts and lengths beyond the bytes left are refused before any allocation.
      {"array count", "9affffffff00", ZV_SMO_INCOMPLETE, nullptr},
      {"map count", "bb00000000ffffffff0000", ZV_SMO_INCOMPLETE, nullptr},
      {"text length", "7a7fffffff61", ZV_SMO_TRUNCATED, nullptr},
      {"count 2^32", "9b000000010000000000", ZV_SMO_OUT_OF_RANGE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingHooks counting;
    Tree parsed;
    EXPECT_EQ(parse(from_hex(c.hex), parsed, &counting.hooks), c.status);
    if (c.status == ZV_SMO_SUCCESS) {
      ASSERT_NE(parsed, nullptr);
      EXPECT_EQ(to_hex(serialize(parsed.get())), c.reserialized);
    } else {
      EXPECT_EQ(parsed, nullptr);
      EXPECT_EQ(counting.live(), 0);
      // The rows are picked by name: "count" in a name, or the name "text length", also demands
      // that nothing was allocated. Renaming a row can drop that check.
      if (std::string(c.name).find("count") != std::string::npos ||
          std::string(c.name) == "text length") {
        EXPECT_EQ(counting.allocations, 0);
      }
    }
  }
  ZvSmoNode* root = nullptr;
  const uint8_t one[] = {0x01};
  // 1 is not a format the parser takes, although the byte itself would be a valid item.
  EXPECT_EQ(Zv_Smo_Parse(nullptr, nullptr, 1, one, 1, &root), ZV_SMO_UNSUPPORTED);
  EXPECT_EQ(root, nullptr);
}

std::vector<uint8_t> nested_arrays(int depth, uint8_t innermost) {
  // depth - 1 heads of one-element arrays, each holding the next. Depth 3 with 0x80 gives 81 81
  // 80. depth must be at least 1, or the size wraps round to a huge number.
  std::vector<uint8_t> bytes(static_cast<size_t>(depth - 1), 0x81);
  bytes.push_back(innermost);
  // An innermost 0x81 announces one element, so the integer 1 follows to complete it.
  if (innermost == 0x81) bytes.push_back(0x01);
  return bytes;
}

TEST(SmoCbor, NestingIsLimitedTo64Levels) {
  // The innermost array is tried both empty and holding an integer. The integer inside the 64th
  // array must not count as a 65th level.
  for (uint8_t innermost : {uint8_t{0x80}, uint8_t{0x81}}) {
    SCOPED_TRACE(int{innermost});
    Tree deepest;
    ASSERT_EQ(parse(nested_arrays(64, innermost), deepest), ZV_SMO_SUCCESS);
    EXPECT_EQ(to_hex(serialize(deepest.get())), to_hex(nested_arrays(64, innermost)));
    CountingHooks counting;
    Tree too_deep;
    // One level more is refused, and the levels already built must be freed.
    EXPECT_EQ(parse(nested_arrays(65, innermost), too_deep, &counting.hooks),
              ZV_SMO_OUT_OF_RANGE);
    EXPECT_EQ(too_deep, nullptr);
    EXPECT_EQ(counting.live(), 0);
  }
  // Far deeper input fails just the same, without any recursion.
  Tree huge;
  EXPECT_EQ(parse(nested_arrays(100000, 0x80), huge), ZV_SMO_OUT_OF_RANGE);
}

TEST(SmoCbor, AllocationFailureFreesThePartialTree) {
  // The tree {a: 1, b: [true, "x"], c: {y: "a"}}, which mixes named and unnamed members, texts and
  // nested containers, so that a failure can strike at different stages of building.
  const std::vector<uint8_t> bytes = from_hex("a3616101616282f561786163a161796161");
  for (int fail_after = 0; fail_after < 12; ++fail_after) {
    SCOPED_TRACE(fail_after);
    CountingHooks counting;
    counting.fail_after = fail_after;
    Tree parsed;
    const ZvSmoStatus status = parse(bytes, parsed, &counting.hooks);
    // Two outcomes are allowed: the complete tree, or ZV_SMO_NO_MEMORY with a null root and
    // nothing left allocated. A shortened tree reported as success would fail the comparison of
    // bytes.
    if (status == ZV_SMO_SUCCESS) {
      EXPECT_EQ(to_hex(serialize(parsed.get())), to_hex(bytes));
    } else {
      EXPECT_EQ(status, ZV_SMO_NO_MEMORY);
      EXPECT_EQ(parsed, nullptr);
      EXPECT_EQ(counting.live(), 0);
    }
  }
}

}  // namespace
