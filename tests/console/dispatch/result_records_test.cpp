// Result records: typed field lists to CSV lines, the records that are refused whole, the
// standard records and the last-failed flag they keep.
#include "console/dispatch/result_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdarg>
#include <string>
#include <vector>

#include "support/console/console_fixture.h"

namespace {

using namespace zv::console;

// Gives the word refused in place of a line, so that refusals and lines can be compared in the
// same way.
std::string line_of(std::initializer_list<ZvMftestField> fields) {
  std::string line;
  if (!format_record(std::span<const ZvMftestField>(fields.begin(), fields.size()), line)) {
    return "refused";
  }
  return line;
}

TEST(ResultRecords, FieldListsBecomeLines) {
  const uint16_t steps[] = {1, 2, 3};
  // The -1 must keep its sign; read as an unsigned byte it would print as 255.
  const int8_t deltas[] = {-1, 127};
  const char* const words[] = {"a", "b,c"};
  struct Case {
    const char* name;
    std::string line;
    std::string expected;
  };
  // An array becomes one column per element, its name extended by _0, _1 and so on. Text with a
  // comma, a quote or a line end is wrapped in quotes and its inner quotes are doubled, so say
  // "hi" becomes "say ""hi""".
  const Case cases[] = {
      {"pass", line_of({text_field("result", "PASS")}), "*hdr,result|*dat,PASS\r\n"},
      {"fail 3",
       line_of({text_field("result", "FAIL"), number_field("error_code", kzv_mftest_s16, 3)}),
       "*hdr,result,error_code|*dat,FAIL,3\r\n"},
      {"unsigned 16-bit array", line_of({array_field<uint16_t>("steps", steps)}),
       "*hdr,steps_0,steps_1,steps_2|*dat,1,2,3\r\n"},
      {"signed bytes and a text array",
       line_of({array_field<int8_t>("d", deltas), array_field<const char*>("w", words)}),
       "*hdr,d_0,d_1,w_0,w_1|*dat,-1,127,a,\"b,c\"\r\n"},
      {"a comma is quoted", line_of({text_field("t", "a,b")}), "*hdr,t|*dat,\"a,b\"\r\n"},
      {"a quote is doubled", line_of({text_field("t", "say \"hi\"")}),
       "*hdr,t|*dat,\"say \"\"hi\"\"\"\r\n"},
      {"line ends are quoted", line_of({text_field("t", "a\r\nb")}),
       "*hdr,t|*dat,\"a\r\nb\"\r\n"},
      {"hexadecimal byte", line_of({number_field("b", kzv_mftest_u8, 255, true)}),
       "*hdr,b|*dat,0xFF\r\n"},
      {"hexadecimal word", line_of({number_field("w", kzv_mftest_u32, 0xDEADBEEF, true)}),
       "*hdr,w|*dat,0xDEADBEEF\r\n"},
      {"unsigned and signed 32-bit",
       line_of({number_field("u", kzv_mftest_u32, 4294967295u),
                number_field("s", kzv_mftest_s32, INT32_MIN)}),
       "*hdr,u,s|*dat,4294967295,-2147483648\r\n"},
      {"empty text", line_of({text_field("t", "")}), "*hdr,t|*dat,\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line, c.expected);
  }
}

TEST(ResultRecords, AnInvalidFieldRefusesTheWholeRecord) {
  // One element over the limit of 256; the last check of this test passes only the first 256 and
  // is accepted.
  const std::vector<uint8_t> many(257, 1);
  const uint8_t one[] = {1};
  // Refused for its null element. The hexadecimal text case takes just the first element, so there
  // the hexadecimal flag is the only reason to refuse.
  const char* const with_null[] = {"a", nullptr};
  // Built as a valid number first, so that the kind set next is the only thing wrong with it.
  ZvMftestField unknown_kind = number_field("k", kzv_mftest_u8, 1);
  unknown_kind.kind = static_cast<ZvMftestFieldType>(7);
  ZvMftestField text_as_number = number_field("k", kzv_mftest_text, 1);
  const ZvMftestField ok = text_field("ok", "fine");
  struct Case {
    const char* name;
    ZvMftestField field;
  };
  const Case cases[] = {
      {"null text", text_field("t", nullptr)},
      {"no name", text_field(nullptr, "x")},
      {"array of 0", array_field<uint8_t>("a", std::span<const uint8_t>(one, 0))},
      {"array of 257", array_field<uint8_t>("a", many)},
      {"a null text in an array", array_field<const char*>("w", with_null)},
      {"hexadecimal signed", number_field("s", kzv_mftest_s16, 1, true)},
      {"hexadecimal text", array_field<const char*>("w", std::span(with_null, 1), true)},
      {"kind 7", unknown_kind},
      {"a text kind holding a number", text_as_number},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The valid field before it is not printed either.
    EXPECT_EQ(line_of({ok, c.field}), "refused");
  }
  // A refusal would give another text, so the first 14 characters are enough to show that 256
  // elements are accepted.
  EXPECT_EQ(line_of({array_field<uint8_t>("a", std::span(many.data(), 256))}).substr(0, 14),
            "*hdr,a_0,a_1,a");
}

// Adds nothing to the fixture: these tests need a console and its record state, while the ones
// above only format lines.
class RecordsTest : public zv::test::ConsoleFixture {};

// Turns loose arguments into the va_list that the method takes. The result is held in a variable
// because va_end must run in this function before it returns.
int print_variadic(ResultRecords& records, int count, ...) {
  va_list args;
  va_start(args, count);
  const bool printed = records.print_variadic(count, args);
  va_end(args);
  return printed ? 1 : 0;
}

TEST_F(RecordsTest, StandardRecordsKeepTheLastFailedFlag) {
  ResultRecords& records = console().records();
  // The code is printed as a signed 16-bit number: 65535 - 65536 = -1.
  Zv_Mftest_ResultFail(65535);
  EXPECT_TRUE(records.last_failed());
  Zv_Mftest_ResultBadCommand();
  EXPECT_TRUE(records.last_failed());  // untouched
  Zv_Mftest_ResultPass();
  EXPECT_FALSE(records.last_failed());
  // Only the low 16 bits are printed: 0x12345 keeps 0x2345, which is 9029.
  Zv_Mftest_ResultValue(0x12345);
  // A status of 2 prints the same record as a failure with code 2.
  Zv_Mftest_ResultStatus(2);
  EXPECT_TRUE(records.last_failed());
  EXPECT_EQ(output(),
            "*hdr,result,error_code|*dat,FAIL,-1\r\n"
            "*hdr,result|*dat,UNKNOWN COMMAND\r\n"
            "*hdr,result|*dat,PASS\r\n"
            "*hdr,value|*dat,9029\r\n"
            "*hdr,result,error_code|*dat,FAIL,2\r\n");
}

TEST_F(RecordsTest, ARefusedRecordPrintsNothingAndItsResultIsFailZeroOnItsOwnLine) {
  EXPECT_EQ(Zv_Mftest_PrintRecord({text_field("a", "x"), text_field("b", nullptr)}), 0);
  EXPECT_EQ(output(), "");
  // The status is 0, but the record cannot be printed, so the outcome is a FAIL record carrying
  // that 0.
  EXPECT_EQ(Zv_Mftest_PrintRecordResult(0, {text_field("b", nullptr)}), 0);
  EXPECT_EQ(output(), "*hdr,result,error_code|*dat,FAIL,0\r\n");
  EXPECT_EQ(Zv_Mftest_PrintRecordResult(0, {number_field("n", kzv_mftest_u8, 7)}), 1);
  EXPECT_EQ(output(), "*hdr,n|*dat,7\r\n*hdr,result|*dat,PASS\r\n");
  // With a failing status the fields are left out, though they are valid, and the FAIL record
  // stands alone.
  EXPECT_EQ(Zv_Mftest_PrintRecordResult(5, {number_field("n", kzv_mftest_u8, 7)}), 0);
  EXPECT_EQ(output(), "*hdr,result,error_code|*dat,FAIL,5\r\n");
  // An empty record counts as printed, although it puts out nothing.
  EXPECT_EQ(Zv_Mftest_PrintRecord({}), 1);
  EXPECT_EQ(output(), "");
}

// The layers below print through the console neighbours' variadic form, an int or a text per
// field.
TEST_F(RecordsTest, TheVariadicFormReadsEachValueByItsTypeCode) {
  ResultRecords& records = console().records();
  // Each field takes three arguments: name, type code and value. The count is of fields, so 2 goes
  // with six arguments.
  EXPECT_EQ(print_variadic(records, 2, "idx", kzv_mftest_u8, 45, "name", kzv_mftest_text,
                           "Run-Detect-Stop"),
            1);
  // The hexadecimal flag is combined with the type code. The -3 is passed as an int, and its code
  // says to read it as a signed byte.
  EXPECT_EQ(print_variadic(records, 2, "h", kzv_mftest_u16 | kzv_mftest_hex, 0xBEEF, "s",
                           kzv_mftest_s8, -3),
            1);
  EXPECT_EQ(output(), "*hdr,idx,name|*dat,45,Run-Detect-Stop\r\n*hdr,h,s|*dat,0xBEEF,-3\r\n");
  // An array, an unknown kind or a null text: the record is refused and nothing printed.
  const uint8_t bytes[] = {1};
  // Bit 31 of the type code marks an array; the cast turns the unsigned constant into the int that
  // the code is passed as.
  EXPECT_EQ(print_variadic(records, 1, "a", kzv_mftest_u8 | static_cast<int>(1u << 31), bytes),
            0);
  // The first field is valid and still must not appear, since one bad field refuses the whole
  // record.
  EXPECT_EQ(print_variadic(records, 2, "ok", kzv_mftest_u8, 1, "k", 9, 1), 0);
  EXPECT_EQ(print_variadic(records, 1, "t", kzv_mftest_text, static_cast<const char*>(nullptr)),
            0);
  EXPECT_EQ(output(), "");
  // Through the neighbours, as the "msg" command prints.
  zv::shims::console_neighbours()->print_record(1, "USAGE", kzv_mftest_text, "msg idx");
  EXPECT_EQ(output(), "*hdr,USAGE|*dat,msg idx\r\n");
}

}  // namespace
