/*
 * Turns a typed list of fields into one "*hdr...|*dat..." line and sends it to the sink in a
 * single write. format_record checks the fields first, then walks them twice, for the names and
 * then for the values, so columns and values line up by order alone. The fixed result records go
 * through the same print path, and only the PASS and FAIL ones then store the last-failed flag.
 * The C entry points at the end forward to the installed ResultRecords.
 */
#include "console/dispatch/result_records.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/util/text_util.h"

namespace zv::console {

namespace {

constexpr int hex_flag = kzv_mftest_hex;
// The top bit of a type code, so a code carrying it is negative as an int.
constexpr int array_flag = static_cast<int>(1u << 31);
// Fields the variadic form reads at most; a longer list is refused.
constexpr int max_variadic_fields = 64;

bool is_unsigned(ZvMftestFieldType kind) {
  return kind == kzv_mftest_u8 || kind == kzv_mftest_u16 || kind == kzv_mftest_u32;
}

bool is_signed(ZvMftestFieldType kind) {
  return kind == kzv_mftest_s8 || kind == kzv_mftest_s16 || kind == kzv_mftest_s32;
}

// The append functions below use names, texts and elements without checks of their own, so
// whatever they rely on has to be refused here. An array of 256 elements passes, one of 257 does
// not, and a single null text refuses its whole array.
bool valid(const ZvMftestField& field) {
  if (field.name == nullptr) return false;
  if (field.hex && !is_unsigned(field.kind)) return false;
  switch (field.form) {
    case ZvMftestField::Form::Number:
      return is_signed(field.kind) || is_unsigned(field.kind);
    case ZvMftestField::Form::Text:
      return field.kind == kzv_mftest_text && field.text != nullptr;
    case ZvMftestField::Form::Array: {
      if (field.elements == nullptr || field.count < 1 || field.count > max_array_elements) {
        return false;
      }
      if (field.kind != kzv_mftest_text) return is_signed(field.kind) || is_unsigned(field.kind);
      const auto* texts = static_cast<const char* const*>(field.elements);
      for (intptr_t i = 0; i < field.count; ++i) {
        if (texts[i] == nullptr) return false;
      }
      return true;
    }
  }
  return false;
}

// 24 characters hold the longest int64_t, "-9223372036854775808" with 20, so the conversion cannot
// run out of room and its error code is not looked at.
void append_decimal(std::string& line, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  line.append(digits, result.ptr);
}

// A number as its kind prints it: kinds 0..2 the signed 32-bit value, 3..5 the unsigned one.
void append_number(std::string& line, ZvMftestFieldType kind, bool hex, int64_t value) {
  line += ',';
  // The kind selects only the sign here, not the width: 4294967295 prints as -1 with
  // kzv_mftest_s32 and as 4294967295 with kzv_mftest_u32. Narrowing to 16 bits is done before the
  // field is made, as in fail() and value().
  if (is_signed(kind)) {
    append_decimal(line, static_cast<int32_t>(value));
    return;
  }
  const uint32_t number = static_cast<uint32_t>(value);
  if (!hex) {
    append_decimal(line, number);
    return;
  }
  // Eight digits are the most a 32-bit number needs. std::to_chars writes lower case without
  // prefix or leading zeros, so 48879 comes out as "beef" and is appended as 0xBEEF.
  char digits[8];
  const auto result = std::to_chars(digits, digits + sizeof digits, number, 16);
  line += "0x";
  for (const char* p = digits; p != result.ptr; ++p) {
    line += (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 'a' + 'A') : *p;
  }
}

// The text as it is, or quoted (RFC 4180: in double quotes, each quote doubled) when it holds
// a quote, a comma, CR or LF.
void append_text(std::string& line, const char* text) {
  const size_t length = std::strlen(text);
  line += ',';
  if (!Zvutil_Csv_NeedsQuoting(text)) {
    line.append(text, length);
    return;
  }
  line += '"';
  const char* rest = text;
  const char* const end = text + length;
  // Each pass copies up to and including the next quote and then adds a second one. For say "hi"
  // the passes append say "" and then hi"", and with the outer quotes the value reads "say
  // ""hi""".
  while (rest < end) {
    const auto* quote = static_cast<const char*>(std::memchr(rest, '"', end - rest));
    if (quote == nullptr) {
      line.append(rest, static_cast<size_t>(end - rest));
      break;
    }
    // Up to and with the quote, then the quote again.
    line.append(rest, static_cast<size_t>(quote + 1 - rest));
    line += '"';
    rest = quote + 1;
  }
  line += '"';
}

// The elements pointer has no type, so the kind alone decides the stride and the sign of the read;
// it must match the real element type. Texts are taken from the array by append_values, and the 0
// for them only completes the switch.
int64_t element(const ZvMftestField& field, intptr_t index) {
  switch (field.kind) {
    case kzv_mftest_s8: return static_cast<const int8_t*>(field.elements)[index];
    case kzv_mftest_s16: return static_cast<const int16_t*>(field.elements)[index];
    case kzv_mftest_s32: return static_cast<const int32_t*>(field.elements)[index];
    case kzv_mftest_u8: return static_cast<const uint8_t*>(field.elements)[index];
    case kzv_mftest_u16: return static_cast<const uint16_t*>(field.elements)[index];
    case kzv_mftest_u32: return static_cast<const uint32_t*>(field.elements)[index];
    case kzv_mftest_text: return 0;
  }
  return 0;
}

// An array appends exactly `count` values, the same number of columns that format_record gave it
// in the header.
void append_values(std::string& line, const ZvMftestField& field) {
  switch (field.form) {
    case ZvMftestField::Form::Number:
      append_number(line, field.kind, field.hex, field.number);
      return;
    case ZvMftestField::Form::Text:
      append_text(line, field.text);
      return;
    case ZvMftestField::Form::Array:
      for (intptr_t i = 0; i < field.count; ++i) {
        if (field.kind == kzv_mftest_text) {
          append_text(line, static_cast<const char* const*>(field.elements)[i]);
        } else {
          append_number(line, field.kind, field.hex, element(field, i));
        }
      }
      return;
  }
}

// The record's line, reused by the thread: no allocation once it has grown.
std::string& line_buffer() {
  // One string per thread, so threads need no lock to build their lines. The next record of the
  // same thread overwrites it, so the reference must not be kept past the write.
  thread_local std::string line;
  return line;
}

}  // namespace

bool format_record(std::span<const ZvMftestField> fields, std::string& line) {
  // Clearing keeps the capacity, and a refused record leaves the line empty instead of holding the
  // previous one.
  line.clear();
  for (const ZvMftestField& field : fields) {
    if (!valid(field)) return false;
  }
  // A number a = 5 followed by an array b of 1 and 2 gives "*hdr,a,b_0,b_1|*dat,5,1,2" and the
  // line end.
  line += "*hdr";
  for (const ZvMftestField& field : fields) {
    if (field.form != ZvMftestField::Form::Array) {
      line += ',';
      line += field.name;
      continue;
    }
    for (intptr_t i = 0; i < field.count; ++i) {
      line += ',';
      line += field.name;
      line += '_';
      append_decimal(line, i);
    }
  }
  line += "|*dat";
  for (const ZvMftestField& field : fields) append_values(line, field);
  line += "\r\n";
  return true;
}

bool ResultRecords::print(std::span<const ZvMftestField> fields) {
  if (fields.empty()) return true;
  std::string& line = line_buffer();
  if (!format_record(fields, line)) return false;
  m_output.write(line);
  return true;
}

bool ResultRecords::print_result(int32_t status, std::span<const ZvMftestField> fields) {
  // With a nonzero status the fields are neither checked nor printed. The code keeps the low 16
  // bits: status 0x12345 is reported as 0x2345, printed as 9029.
  if (status != 0) {
    fail(static_cast<uint16_t>(status));
    return false;
  }
  if (!print(fields)) {
    // A refused record has printed nothing, so this FAIL is the only output of the call.
    fail(0);
    return false;
  }
  pass();
  return true;
}

// Reads name, code and value in turn. Each va_arg type must match what the caller passed, so the
// first code that cannot be read ends the whole record.
bool ResultRecords::print_variadic(int count, va_list args) {
  if (count == 0) return true;
  if (count < 0 || count > max_variadic_fields) return false;
  ZvMftestField fields[max_variadic_fields];
  for (int i = 0; i < count; ++i) {
    ZvMftestField& field = fields[i];
    field.name = va_arg(args, const char*);
    const int code = va_arg(args, int);
    if ((code & array_flag) != 0) return false;
    field.hex = (code & hex_flag) != 0;
    // What remains must be exactly one kind; any other bit left in the code makes it unknown. A
    // text with the hex flag is read here but refused later by valid().
    const int kind = code & ~hex_flag;
    if (kind == kzv_mftest_text) {
      field.kind = kzv_mftest_text;
      field.form = ZvMftestField::Form::Text;
      field.text = va_arg(args, const char*);
    } else if (kind >= kzv_mftest_s8 && kind <= kzv_mftest_u32) {
      field.kind = static_cast<ZvMftestFieldType>(kind);
      const int value = va_arg(args, int);
      // An unsigned value travels as an int: 4294967295 arrives as -1, and the cast through
      // uint32_t restores it before widening.
      field.number = is_signed(field.kind) ? int64_t{value}
                                           : int64_t{static_cast<uint32_t>(value)};
    } else {
      return false;  // the value's type is unknown: nothing after it can be read
    }
  }
  return print(std::span<const ZvMftestField>(fields, static_cast<size_t>(count)));
}

void ResultRecords::pass() {
  const ZvMftestField fields[] = {text_field("result", "PASS")};
  (void)print(fields);
  // Stored after the record has been written, as in fail(). The field is a constant that valid()
  // accepts, so the print result is ignored.
  m_last_failed.store(false);
}

void ResultRecords::fail(uint16_t code) {
  const ZvMftestField fields[] = {
      text_field("result", "FAIL"),
      number_field("error_code", kzv_mftest_s16, static_cast<int16_t>(code))};
  (void)print(fields);
  m_last_failed.store(true);
}

void ResultRecords::bad_command() {
  const ZvMftestField fields[] = {text_field("result", "UNKNOWN COMMAND")};
  (void)print(fields);
}

void ResultRecords::value(uint32_t number) {
  const ZvMftestField fields[] = {
      number_field("value", kzv_mftest_u16, static_cast<uint16_t>(number))};
  (void)print(fields);
}

}  // namespace zv::console

namespace {
zv::console::ResultRecords& records() { return zv::console::ResultRecords::the(); }
}  // namespace

// The list's fields live only until the caller's full expression ends; the span borrows them, and
// print keeps nothing.
int Zv_Mftest_PrintRecord(std::initializer_list<ZvMftestField> fields) {
  return records().print(std::span<const ZvMftestField>(fields.begin(), fields.size())) ? 1 : 0;
}

int Zv_Mftest_PrintRecordV(std::span<const ZvMftestField> fields) {
  return records().print(fields) ? 1 : 0;
}

int Zv_Mftest_PrintRecordResult(int32_t status, std::initializer_list<ZvMftestField> fields) {
  return records().print_result(status,
                                std::span<const ZvMftestField>(fields.begin(), fields.size()))
             ? 1
             : 0;
}

void Zv_Mftest_ResultPass() { records().pass(); }

void Zv_Mftest_ResultFail(uint16_t code) { records().fail(code); }

void Zv_Mftest_ResultStatus(int32_t status) {
  if (status == 0) {
    records().pass();
  } else {
    // A status of -1 becomes code 65535, which fail() prints as -1 again.
    records().fail(static_cast<uint16_t>(status));
  }
}

void Zv_Mftest_ResultBadCommand() { records().bad_command(); }

void Zv_Mftest_ResultValue(uint32_t number) { records().value(number); }

void Zv_Mftest_SetLastFailed(bool failed) { records().set_last_failed(failed); }

void Zv_Mftest_PrintMessage(const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  // The text is formatted completely before the single write. No line end is added, so the format
  // has to carry its own.
  records().message(zv::console::formatted_v(format, args));
  va_end(args);
}
