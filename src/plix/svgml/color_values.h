#pragma once
// The colour value type and the comma-separated value arrays that the rgb form (and later
// the transforms and easings) read. Colours are 0x00BBGGRR. Parse operations return 0, or 22
// with the destination untouched; format operations 0, or 132 when the output was cut.
//
// Messages go to glue_report_error with the element id. FIXME: they should be reported only
// while a view is being read, with its file and line, once the builder hands its view here.

#include <cstddef>
#include <cstdint>

#include "plix/model/schema.h"

struct PlixContext;

// One message about a value, with the offending text (length < 0: up to its NUL).
void report_value_message(int code, const char* message, const char* text, int32_t length,
                          const char* element_id);

// Cuts space, tab, CR and LF at both ends of the cursor's text.
void trim_value_text(const char** cursor, int32_t* length);
// The text must be "(...)": the cursor and length then cover what is inside.
int expect_parentheses(PlixContext* context, const char** cursor, int32_t* length,
                       const char* element_id);
// Entries of the element type, comma-separated, into consecutive slots of its size.
int parse_value_array(PlixContext* context, const PlixValueType* element_type,
                      void* destination, uint32_t minimum, uint32_t maximum, uint32_t* count,
                      const char* text, int32_t length, const char* element_id);

int parse_color_value(PlixContext* context, const char* text, int32_t length, void* destination,
                      const char* element_id);
int format_color_value(PlixContext* context, uint32_t value, char* output, size_t size);
