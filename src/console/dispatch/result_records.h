#pragma once
// Result records: one CSV line per record, "*hdr" and a comma before each field's name (an
// array's columns named name_0, name_1, ...), "|*dat" and a comma before each value, "\r\n".
// Texts holding a double quote, a comma, CR or LF are quoted (the quote doubled). Every command
// ends in a result record; the last-failed flag follows them (set by FAIL, cleared by PASS).
//
// A record is a typed list of fields, checked whole before anything is printed: a field of an
// unknown kind, hexadecimal output on a kind other than the unsigned ones, an array of 0 or
// more than 256 elements, a missing name or a null text refuses the whole record (nothing
// printed). The line is built whole and written with one call.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/shims/console_neighbours.h"
#include "console/io/console_output.h"

// One field of a record: a number, a text or an array of the kind's element type (int8_t ..
// uint32_t, or const char* for texts); made with the helpers below.
struct ZvMftestField {
  enum class Form : uint8_t { Number, Text, Array };

  const char* name = nullptr;
  ZvMftestFieldType kind = kzv_mftest_s32;
  bool hex = false;
  Form form = Form::Number;
  int64_t number = 0;
  const char* text = nullptr;
  const void* elements = nullptr;
  intptr_t count = 0;
};

namespace zv::console {

inline constexpr intptr_t max_array_elements = 256;

// A number printed in decimal as its kind's type holds it, or with `hex` as "0x%X" (unsigned
// kinds only).
constexpr ZvMftestField number_field(const char* name, ZvMftestFieldType kind, int64_t value,
                                     bool hex = false) {
  return {.name = name, .kind = kind, .hex = hex, .number = value};
}

constexpr ZvMftestField text_field(const char* name, const char* value) {
  return {.name = name, .kind = kzv_mftest_text, .form = ZvMftestField::Form::Text,
          .text = value};
}

template <typename T>
constexpr ZvMftestFieldType array_kind() {
  if constexpr (std::is_same_v<T, int8_t>) {
    return kzv_mftest_s8;
  } else if constexpr (std::is_same_v<T, int16_t>) {
    return kzv_mftest_s16;
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return kzv_mftest_s32;
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    return kzv_mftest_u8;
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return kzv_mftest_u16;
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return kzv_mftest_u32;
  } else {
    static_assert(std::is_same_v<T, const char*>, "an array of numbers or texts");
    return kzv_mftest_text;
  }
}

template <typename T>
constexpr ZvMftestField array_field(const char* name, std::span<const T> elements,
                                    bool hex = false) {
  return {.name = name, .kind = array_kind<T>(), .hex = hex, .form = ZvMftestField::Form::Array,
          .elements = elements.data(), .count = static_cast<intptr_t>(elements.size())};
}

class ResultRecords {
 public:
  explicit ResultRecords(TextSink& output) : m_output(output) {}
  ResultRecords(const ResultRecords&) = delete;
  ResultRecords& operator=(const ResultRecords&) = delete;

  // The installed context's, for the C entry points.
  static ResultRecords& the();

  // True when printed (no fields: nothing printed, true); false when refused.
  bool print(std::span<const ZvMftestField> fields);
  // Status nonzero: result FAIL with it, false. Status 0: the record, then result PASS (true),
  // or result FAIL 0 when the record was refused (false).
  bool print_result(int32_t status, std::span<const ZvMftestField> fields);
  // The layers' variadic form (see ConsoleNeighbours::print_record): `count` fields of name,
  // type code and an int or a text. A code it cannot read (an array, an unknown kind) refuses
  // the record.
  bool print_variadic(int count, va_list args);

  void pass();
  void fail(uint16_t code);
  void bad_command();
  void value(uint32_t number);
  // A handler's message, written whole.
  void message(std::string_view text) { m_output.write(text); }

  bool last_failed() const { return m_last_failed.load(); }
  void set_last_failed(bool failed) { m_last_failed.store(failed); }

 private:
  TextSink& m_output;
  std::atomic<bool> m_last_failed{false};
};

// The record as one line, or false when a field refuses it (tests and the printer).
bool format_record(std::span<const ZvMftestField> fields, std::string& line);

}  // namespace zv::console

// The C entry points of the command handlers: 1 printed, 0 refused.
int Zv_Mftest_PrintRecord(std::initializer_list<ZvMftestField> fields);
int Zv_Mftest_PrintRecordV(std::span<const ZvMftestField> fields);
int Zv_Mftest_PrintRecordResult(int32_t status, std::initializer_list<ZvMftestField> fields);
// "result" = "PASS"; clears the last-failed flag.
void Zv_Mftest_ResultPass();
// "result" = "FAIL", "error_code" the code as a signed 16-bit number; sets the flag.
void Zv_Mftest_ResultFail(uint16_t code);
// PASS for 0, else FAIL with the status's low 16 bits.
void Zv_Mftest_ResultStatus(int32_t status);
// "result" = "UNKNOWN COMMAND"; the flag is untouched.
void Zv_Mftest_ResultBadCommand();
// "value" = the number's low 16 bits.
void Zv_Mftest_ResultValue(uint32_t number);
void Zv_Mftest_SetLastFailed(bool failed);
// A handler's message line (printf format), written whole.
[[gnu::format(printf, 1, 2)]] void Zv_Mftest_PrintMessage(const char* format, ...);
