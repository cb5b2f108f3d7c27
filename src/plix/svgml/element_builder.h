#pragma once
// The tokenizer's actions that turn tags, attributes and content into element records in
// document order, each record followed by its children's. Names are resolved against the
// schema, values go through attribute setting, and each completed start tag runs its kind's
// completion: styles, symbols and includes, data areas, animation targets, namespaces.
//
// The current element (start tag being read) and the open element (innermost one not yet
// closed) are held by loop handles, which survive the per-feed release of element handles.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plix/model/view.h"
#include "plix/svgml/markup_tokenizer.h"

namespace zv::plix {

// Type-word bits that the builder sets.
inline constexpr uint32_t tag_seen = 0x1000000, tag_empty = 0x2000000, tag_closed = 0x4000000;
inline constexpr uint32_t mode_shift = 28, mode_mask = 0x30000000, mode_unspecified = 3;

// Marks an element closed with its final total size (its record and its children's): 0, or
// 22 for a bad handle or a total that is shorter than the record or ends past the store.
int close_element(svgml* view, ElementHandle element, uint32_t total_size);
// While the view is being read: deletes the element (with its children) and releases its
// handle: 0, or 22 for a view that is not being read or a bad handle.
int drop_current_element(svgml* view, ElementHandle handle);

class ElementBuilder final : public MarkupActions {
 public:
  explicit ElementBuilder(svgml* view);
  ~ElementBuilder() override;
  ElementBuilder(const ElementBuilder&) = delete;
  ElementBuilder& operator=(const ElementBuilder&) = delete;

  void set_tokenizer(MarkupTokenizer* tokenizer) { m_tokenizer = tokenizer; }

  void tag_begin() override;
  void tag_name_done(std::string_view name) override;
  void attribute_name_done(std::string_view name) override;
  void attribute_value_done(std::string_view value) override;
  void start_tag_done(TagEnd end) override;
  void end_tag(std::string_view name) override;
  void text_char(char c) override;
  void drop_element() override;
  void rule_begin(std::string_view selector) override;
  void rule_end() override;
  const char* innermost_open_name() override;
  void close_innermost() override;
  const char* element_id() override;
  void reported(int code) override;

  // Closes what is still open with "Unclosed element": 0, or 14 when the nesting does not
  // come back to 0.
  int end_document();
  int depth() const { return m_depth; }

 private:
  int report(int code, const char* message, std::string_view text);
  void build_start_tag(bool self_closed);
  bool complete_kind(bool self_closed, bool resolved_symbol, svgml* symbol_view,
                     ElementHandle symbol);
  bool apply_data_size(svgml* symbol_view, ElementHandle symbol);
  bool attach_mask();
  bool finish_animation(bool self_closed);
  bool finish_set(bool self_closed);
  bool finish_tref();
  void finish_link(bool self_closed);
  void include(const char* path, MarkupSource source, const std::string& link);
  void drop_current();
  void refresh_open_totals();
  void close_open_element();
  void finish_text(ElementHandle element);
  uint32_t current_word();
  uint32_t kind_of_current();
  void set_current(ElementHandle handle);
  void set_open(ElementHandle handle);

  svgml* m_view;
  MarkupTokenizer* m_tokenizer = nullptr;
  ElementHandle m_current = 0;
  ElementHandle m_open = 0;
  bool m_unknown = false;
  uint32_t m_attribute_code = 0;
  int m_depth = 0;
  uint32_t m_definitions_depth;
  std::string m_link;
  std::string m_id;  // the last id handed to a report
  // Elements with content that were dropped at the end of their start tag, innermost last:
  // their end tags close only them (and what was opened inside them), never the elements
  // around them. `depth` is the nesting depth they were dropped at.
  struct Dropped {
    std::string name;
    int depth;
  };
  std::vector<Dropped> m_dropped;
};

}  // namespace zv::plix
