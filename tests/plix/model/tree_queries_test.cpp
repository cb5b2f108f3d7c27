#include "plix/model/tree_queries.h"

#include <gtest/gtest.h>

#include "support/plix/model_fixture.h"

namespace zv::plix::test {
namespace {

// svg root
//   g "a"          (a1)
//     rect "x"
//   g "a"          (a2)
//     rect "b"
//   g "named"
//     rect "title"
//   style "sel"
//     rect "hidden"  (children of styles, symbols and masks are found only by their type)
//   symbol "sym"
//     rect "y"
//   mask "m"
//     rect "z"
//   rect "title"
class TreeQueries : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    root = append(view, 0, type_g, "root");
    a1 = append(view, root, type_g, "a");
    x = append(view, a1, type_rect, "x");
    a2 = append(view, root, type_g, "a");
    b = append(view, a2, type_rect, "b");
    named = append(view, root, type_g, "named");
    inner_title = append(view, named, type_rect, "title");
    const ElementHandle style = append(view, root, type_style);
    store_u16(get_handle_element(view, style, nullptr) + at_id,
              static_cast<uint16_t>(add_name_string(view, "sel")));
    append(view, style, type_rect, "hidden");
    const ElementHandle sym = append(view, root, type_symbol, "sym");
    append(view, sym, type_rect, "y");
    const ElementHandle mask = append(view, root, type_mask, "m");
    append(view, mask, type_rect, "z");
    outer_title = append(view, root, type_rect, "title");
  }

  ElementOffset at(ElementHandle h) { return get_handle_offset(view, h); }

  ElementHandle root = 0, a1 = 0, x = 0, a2 = 0, b = 0, named = 0, inner_title = 0,
                outer_title = 0;
};

TEST_F(TreeQueries, FindElementPaths) {
  EXPECT_EQ(find_element(view, 0, 0, 0, 0, "title"), at(inner_title));
  EXPECT_EQ(find_element(view, 0, 0, 0, 0, "#title"), at(inner_title));
  EXPECT_EQ(find_element(view, 0, 0, 0, 0, "./title"), at(inner_title));
  // Flag bit 1 does not look inside a named group whose id is not the one looked for.
  EXPECT_EQ(find_element(view, at(root), 0, 2, 0, "title"), at(outer_title));
  // "a/b" looks only inside the first "a", which holds no b.
  EXPECT_EQ(find_element(view, 0, 0, 0, 0, "a/x"), at(x));
  EXPECT_EQ(find_element(view, 0, 0, 0, 0, "a/b"), no_element);
  EXPECT_EQ(find_element(view, 12, 0, 0, 0, "."), 12u);
  EXPECT_EQ(find_element(view, at(a2), 0, 0, 0, "b"), at(b));
  EXPECT_EQ(find_element(view, at(a2), 0, 0, 0, "x"), no_element);
  EXPECT_EQ(find_element(view, 0, 0, 1, 0, "root"), at(root));
  EXPECT_EQ(find_element(view, 0, 0, 0, 0, "root"), no_element);  // the start is not compared
  EXPECT_EQ(find_element(view, 0, 0, 0, type_g, "title"), no_element);
  EXPECT_EQ(find_element(view, 0, 0, 0, type_rect, "title"), at(inner_title));
}

TEST_F(TreeQueries, IdsInsideStylesSymbolsAndMasksNeedTheirType) {
  EXPECT_EQ(find_element(view, 0, 0, 0, 0, "hidden"), no_element);
  EXPECT_EQ(find_element(view, 0, 0, 0, 0, "y"), no_element);
  EXPECT_EQ(find_element(view, 0, 0, 0, 0, "z"), no_element);
  EXPECT_EQ(find_element(view, 0, 0, 0, type_symbol, "sym"),
            find_element(view, 0, 0, 0, type_symbol, "sym"));
  EXPECT_NE(find_element(view, 0, 0, 0, type_symbol, "sym"), no_element);
  EXPECT_NE(find_element(view, 0, 0, 0, type_style, "sel"), no_element);
  EXPECT_EQ(find_element(view, 0, 0, 0, type_style, "sym"), no_element);
  EXPECT_NE(find_element(view, 0, 0, 0, type_mask, "m"), no_element);
  EXPECT_EQ(find_element(view, 0, 0, 0, type_mask, "sym"), no_element);
}

TEST_F(TreeQueries, AncestryAndNames) {
  EXPECT_TRUE(is_descendant(view, at(root), at(b)));
  EXPECT_FALSE(is_descendant(view, at(a1), at(b)));
  EXPECT_FALSE(is_descendant(view, at(a1), at(a1)));
  EXPECT_STREQ(element_id_string(view, 0xFFFFFFFEu), "APPLICATION");
  EXPECT_STREQ(element_id_string(view, 0xFFFFFFFFu), "SYSTEM");
  EXPECT_STREQ(element_id_string(view, no_element), "UNDEFINED");
  EXPECT_STREQ(element_id_string(nullptr, 4), "NULL");
  EXPECT_STREQ(element_id_string(view, at(b)), "b");
  EXPECT_EQ(element_id_string(view, view->end), nullptr);
  const ElementHandle plain = append(view, root, type_rect);
  EXPECT_STREQ(element_id_string(view, at(plain)), "");
  EXPECT_STREQ(handle_id_string(view, named), "named");
  EXPECT_EQ(handle_id_string(view, 0x12345), nullptr);
}

}  // namespace
}  // namespace zv::plix::test
