/*
 * Checks the compiled form of a store: a 16-byte header, then element bytes, then names. image_of
 * builds such an image from a live view, the fixture keeps one well-formed sample, and a table of
 * mutations damages copies of it to show that validation and loading both refuse them. The last
 * test loads a larger image into chunked, contiguous and read-only views and compares how they
 * hold the bytes. Loading needs an empty view, so a load that should succeed gets a new one.
 */
#include "plix/model/store_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/plix/model_fixture.h"
#include "plix/model/tree_queries.h"

namespace zv::plix::test {
namespace {

// The compiled form of a view: header, element bytes in chain order, ROM then RAM names.
std::vector<uint8_t> image_of(svgml* v) {
  std::vector<uint8_t> elements;
  // Copies the used length of each buffer, not its capacity, so the gaps between buffers vanish
  // and byte i of the result is store offset 4 + i.
  for (const auto& b : v->mem->buffers) elements.insert(elements.end(), b->data, b->data + b->length);
  std::vector<uint8_t> names(v->mem->rom_names, v->mem->rom_names + v->mem->rom_size);
  // RAM names must follow the ROM names because their offsets continue from the ROM size; in the
  // other order the name offsets stored in the records would be wrong.
  if (v->mem->ram_names) {
    names.insert(names.end(), v->mem->ram_names.get(), v->mem->ram_names.get() + v->mem->ram_used);
  }
  std::vector<uint8_t> image(16);
  store_u32(image.data(), store_image_magic);
  store_u32(image.data() + 4, schema_fingerprint());
  // The names size is at 8 and the element size at 12, although the elements come first in the
  // body.
  store_u32(image.data() + 8, static_cast<uint32_t>(names.size()));
  store_u32(image.data() + 12, static_cast<uint32_t>(elements.size()));
  image.insert(image.end(), elements.begin(), elements.end());
  image.insert(image.end(), names.begin(), names.end());
  return image;
}

// Keeps offsets and not handles because the mutations edit raw image bytes, where a handle means
// nothing. Appending at the end of root leaves the offsets taken earlier valid.
class StoreImages : public ModelTest {
 protected:
  // root "root" (g) > [rect "r", text, style "s1", style "s2" -> s1, g with widget "button"]
  void SetUp() override {
    ModelTest::SetUp();
    const ElementHandle root = append(view, 0, type_g, "root");
    append(view, root, type_rect, "r");
    text = get_handle_offset(view, append(view, root, type_text));
    s1 = get_handle_offset(view, append(view, root, type_style));
    s2 = get_handle_offset(view, append(view, root, type_style));
    store_u32(checked_record(view, s2) + at_style_next, s1);
    store_u16(checked_record(view, s1) + at_id, static_cast<uint16_t>(add_name_string(view, ".a")));
    const ElementHandle widget = append(view, root, type_g);
    widget_at = get_handle_offset(view, widget);
    store_u16(checked_record(view, widget_at) + at_widget,
              static_cast<uint16_t>(add_name_string(view, "button")));
    // Taken last, so that the image includes the style link and the name offsets written straight
    // into the records above.
    good = image_of(view);
  }

  // Works in two stages, splitting the image by its header sizes and then checking records and
  // names. The first nonzero status is returned, so a mutation may be caught by either.
  int validate(const std::vector<uint8_t>& image) {
    StoreImage parts{};
    if (const int status = split_store_image(image.data(), image.size(), &parts); status != 0) {
      return status;
    }
    return validate_store_image(parts.elements, parts.element_size, parts.names,
                                parts.names_size);
  }

  // Elements begin after the 16-byte header and the first has offset 4, so offset 116 is image
  // byte 128. The pointer goes stale when the vector grows.
  uint8_t* record(std::vector<uint8_t>& image, ElementOffset at) { return image.data() + 16 + at - 4; }

  std::vector<uint8_t> good;
  ElementOffset text = 0, s1 = 0, s2 = 0, widget_at = 0;
};

TEST_F(StoreImages, TheGoodImagePassesAndEveryRuleRefusesItsMutation) {
  ASSERT_EQ(validate(good), 0);
  const uint32_t e = load_u32(good.data() + 12);
  const ElementOffset rect_at = 4 + 112;
  struct Mutation {
    const char* rule;
    std::function<void(std::vector<uint8_t>&)> apply;
  };
  // The lambdas capture locals and the fixture by reference, so they are valid only while this
  // test runs. Many edits go just past a limit: 84 is not a multiple of 8, 20,008 is the next
  // multiple above 20,000, and 72 is one step below the 80 bytes of a rect. The seed "*" starts at
  // name offset 4 as length, character and zero, so its terminator is names byte 6.
  const Mutation mutations[] = {
      {"elements past the image", [&](auto& m) { store_u32(m.data() + 12, e + 8); }},
      {"names past the image", [&](auto& m) { store_u32(m.data() + 8, 0xFFFFFFF0u); }},
      {"names over 65,280 bytes",
       [&](auto& m) {
         // The image is padded as well, so the 65,281 bytes are really there and it is the limit,
         // not the image's end, that they exceed.
         const uint32_t n = load_u32(m.data() + 8);
         m.resize(m.size() + 65281 - n, 0);
         store_u32(m.data() + 8, 65281);
       }},
      {"record size not a multiple of 8", [&](auto& m) { store_u16(record(m, rect_at) + 12, 84); }},
      {"record size below 24",
       [&](auto& m) {
         // The total is lowered with the record size so that the two still agree; 16 is also a
         // multiple of 8, which leaves the size itself as what is wrong.
         store_u16(record(m, rect_at) + 12, 16);
         store_u32(record(m, rect_at) + 8, 16);
       }},
      {"record size over 20,000", [&](auto& m) { store_u16(record(m, 4) + 12, 20008); }},
      {"record below its kind's size", [&](auto& m) { store_u16(record(m, rect_at) + 12, 72); }},
      {"total below record size", [&](auto& m) { store_u32(record(m, rect_at) + 8, 72); }},
      {"total past its parent", [&](auto& m) { store_u32(record(m, rect_at) + 8, 80 + 104); }},
      {"total past the elements", [&](auto& m) { store_u32(record(m, 4) + 8, e + 8); }},
      {"kind 0", [&](auto& m) { store_u32(record(m, rect_at), 0x23400); }},
      {"kind 40", [&](auto& m) { store_u32(record(m, rect_at), 0x23428); }},
      {"kind 26, which no element has", [&](auto& m) { store_u32(record(m, rect_at), 0x2F41A); }},
      {"class flags not the kind's", [&](auto& m) { store_u32(record(m, rect_at), 0x3F413); }},
      {"parent not the enclosing element",
       [&](auto& m) { store_u32(record(m, text) + 4, rect_at); }},
      {"parent at the top level", [&](auto& m) { store_u32(record(m, 4) + 4, 4); }},
      {"text capacity past the record", [&](auto& m) { store_u16(record(m, text) + 82, 7); }},
      {"text length not below capacity", [&](auto& m) { store_u16(record(m, text) + 84, 1); }},
      {"style declarations past the record", [&](auto& m) { record(m, s1)[22] = 16; }},
      {"style items and strings past the record",
       [&](auto& m) {
         store_u16(record(m, s1) + 16, 100);
         store_u16(record(m, s1) + 18, 30);
       }},
      {"next style not on a style", [&](auto& m) { store_u32(record(m, s2) + 24, rect_at); }},
      {"name entry running past the names",
       [&](auto& m) {
         // Appends an entry that claims 200 characters but has one. The names size grows by the
         // same 2 bytes, so the header still matches the image's length.
         m.push_back(200);
         m.push_back('x');
         store_u32(m.data() + 8, load_u32(m.data() + 8) + 2);
       }},
      {"name entry without its zero",
       [&](auto& m) { m[16 + e + 4 + 1 + 1] = 'x'; }},  // the seed "*" loses its terminator
      {"id off a name entry",
       [&](auto& m) { store_u16(record(m, rect_at) + 14, load_u16(record(m, rect_at) + 14) + 1); }},
      {"widget type off a name entry",
       [&](auto& m) { store_u16(record(m, widget_at) + 20, load_u16(record(m, widget_at) + 20) + 2); }},
      {"style name off a name entry", [&](auto& m) { store_u16(record(m, s1) + 14, 9); }},
  };
  for (const Mutation& mutation : mutations) {
    SCOPED_TRACE(mutation.rule);
    std::vector<uint8_t> bad = good;
    mutation.apply(bad);
    EXPECT_EQ(validate(bad), 22);
    // A refused load must leave the view as it was: no buffers, end at 4 and no ROM names. A new
    // view for each mutation keeps one result from affecting the next.
    svgml* target = make_view(0, "bad.gui");
    EXPECT_EQ(load_store_image(target, bad.data(), bad.size()), 22);
    EXPECT_TRUE(target->mem->buffers.empty());
    EXPECT_EQ(target->end, 4u);
    EXPECT_EQ(target->mem->rom_size, 0u);
  }
}

TEST_F(StoreImages, AThirtyThousandByteSubtreeSpreadsOverTwoBuffersWhole) {
  svgml* source = make_view(0, "big.gui");
  const ElementHandle root = append(source, 0, type_g, "big");
  for (int i = 0; i < 44; ++i) {
    const ElementHandle h = append(source, root, type_set);
    ASSERT_EQ(release_element_handle(source, h), 0);
  }
  const std::vector<uint8_t> image = image_of(source);
  ASSERT_EQ(load_u32(image.data() + 12), 112u + 44 * 680);
  svgml* chunked = make_view(0, "chunked.gui");
  ASSERT_EQ(load_store_image(chunked, image.data(), image.size()), 0);
  // The elements take 112 + 29,920 = 30,032 bytes. The first buffer gets root and 29 records,
  // 19,832 bytes, and the other 15 records start at offset 19,836.
  ASSERT_EQ(chunked->mem->buffers.size(), 2u);
  EXPECT_EQ(chunked->mem->buffers[0]->length, 112u + 29 * 680);
  EXPECT_EQ(chunked->mem->buffers[1]->start, 4u + 112 + 29 * 680);
  // The walk steps across the buffer boundary, so a record split between two buffers would be
  // noticed.
  for (ElementOffset at = 4 + 112; at < chunked->end; at += 680) {
    ASSERT_NE(checked_record(chunked, at), nullptr) << at;
  }
  EXPECT_EQ(find_element(chunked, 0, 0, 1, 0, "big"), 4u);
  // The loaded names are the ROM names; new names go to RAM after them.
  const uint32_t rom = chunked->mem->rom_size;
  // "big" is found among the loaded names at 7, the first offset after the seed, so nothing is
  // added to RAM for it.
  EXPECT_EQ(add_name_string(chunked, "big"), 7u);
  EXPECT_EQ(add_name_string(chunked, "new"), rom);
  EXPECT_STREQ(get_name_string(chunked, rom), "new");

  svgml* contiguous = make_view(create_contiguous, "contiguous.gui");
  ASSERT_EQ(load_store_image(contiguous, image.data(), image.size()), 0);
  ASSERT_EQ(contiguous->mem->buffers.size(), 1u);
  // The 30,032 bytes have to fit in one buffer here, and it gets more capacity than they need.
  EXPECT_EQ(contiguous->mem->buffers[0]->capacity, 40000u);

  svgml* borrowed = make_view(create_read_only, "borrowed.gui");
  ASSERT_EQ(load_store_image(borrowed, image.data(), image.size()), 0);
  // Nothing is copied: the element data points into the image just after its header, so the image
  // must stay alive and in place while the view is used. The view does not own those bytes, and
  // the insertion below is refused.
  EXPECT_EQ(borrowed->mem->buffers[0]->data, image.data() + 16);
  EXPECT_NE(borrowed->state & view_borrowed, 0u);
  EXPECT_EQ(add_name_string(borrowed, "other"), 0u);  // read-only and not being parsed
  EXPECT_EQ(insert_space(borrowed, 4, no_element, 8, nullptr, 0), 22);
  EXPECT_EQ(load_store_image(borrowed, image.data(), image.size()), 22);  // not empty
}

}  // namespace
}  // namespace zv::plix::test
