/*
 * Gives each test a fresh context and a view it can build an element tree in, with the hook
 * doubles in place throughout. Tests append elements by handle, then look up offsets or read raw
 * record fields to check what the model stored. Views made through the fixture belong to it and
 * are freed at teardown, before the handle table and the context.
 */
#pragma once
// A context with one mutable view, and helpers that build complete elements the way the
// parser leaves them.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plix/glue/ui_glue.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/model/view.h"
#include "support/plix/plix_test_support.h"

namespace zv::plix::test {

inline constexpr uint32_t type_g = 0x2740B;
inline constexpr uint32_t type_rect = 0x23413;
inline constexpr uint32_t type_set = 0x01415;
inline constexpr uint32_t type_text = 0x2F419;
inline constexpr uint32_t type_defs = 0x0140A;
inline constexpr uint32_t type_style = 0x00016;
inline constexpr uint32_t type_symbol = 0x07418;
inline constexpr uint32_t type_mask = 0x07412;

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = glue_create_context(nullptr);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context_set_property(context, 13, handle_count()), 0);
    view = make_view(creation_flags());
  }

  void TearDown() override {
    // The handle table is reached through the context, so it is released while the context still
    // exists.
    for (svgml* v : views) free_view(v);
    if (PlixHandleTable* t = context_get_handles(context)) (void)free_handle_table(t);
    (void)glue_destroy_context(context);
  }

  // SetUp reads both of these, so a derived fixture changes the handle count or view flags by
  // overriding them.
  virtual uint32_t handle_count() const { return 32; }
  virtual uint32_t creation_flags() const { return 0; }

  // The view is recorded for TearDown to free, so a test must not free it itself.
  svgml* make_view(uint32_t creation_flags, const char* path = "test.gui") {
    svgml* v = create_view(context, path, 348, 250, creation_flags, nullptr, nullptr, nullptr,
                           nullptr, nullptr);
    EXPECT_NE(v, nullptr);
    if (v == nullptr) return nullptr;
    v->state |= view_mutable;
    views.push_back(v);
    return v;
  }

  // A complete element at the end of its parent (top level for parent 0).
  ElementHandle append(svgml* v, ElementHandle parent, uint32_t type,
                       const char* id = nullptr) {
    ElementOffset at = v->end;
    if (parent != 0) {
      ElementOffset p = no_element;
      const uint8_t* record = get_handle_element(v, parent, &p);
      EXPECT_NE(record, nullptr);
      // The parent's total length covers the children it already has, so a parent at 100 with
      // total 40 puts the new element at 140.
      at = p + load_u32(record + at_total);
    }
    const ElementHandle h = create_element(v, at, parent, type | element_complete);
    EXPECT_NE(h, 0u);
    if (id != nullptr) set_id(v, h, id);
    return h;
  }

  void set_id(svgml* v, ElementHandle h, const char* id) {
    uint8_t* record = get_handle_element(v, h, nullptr);
    ASSERT_NE(record, nullptr);
    // The record holds its id as a 16-bit value, so the result of adding the name is narrowed.
    store_u16(record + at_id, static_cast<uint16_t>(add_name_string(v, id)));
  }

  ElementOffset offset_of(svgml* v, ElementHandle h) { return get_handle_offset(v, h); }

  // The field is a byte offset within the record. A missing record fails the test but yields 0, so
  // the test carries on.
  uint32_t field32(svgml* v, ElementOffset at, uint32_t field) {
    const uint8_t* record = checked_record(v, at);
    EXPECT_NE(record, nullptr);
    return record != nullptr ? load_u32(record + field) : 0;
  }

  // The code of the last failure reported through glue_error (0 when none was).
  int last_reported_code() const {
    // Searches from the newest message back and skips text that does not begin with "Error" and a
    // number; "Error 12 Critical glue error" gives 12.
    for (auto m = hooks.messages.rbegin(); m != hooks.messages.rend(); ++m) {
      int code = 0;
      if (std::sscanf(m->text.c_str(), "Error %d Critical glue error", &code) == 1) return code;
    }
    return 0;
  }

  // As a member it is constructed before SetUp and destroyed after TearDown, so the doubles serve
  // context creation and destruction too.
  HookScope hooks;
  PlixContext* context = nullptr;
  svgml* view = nullptr;
  std::vector<svgml*> views;
};

}  // namespace zv::plix::test
