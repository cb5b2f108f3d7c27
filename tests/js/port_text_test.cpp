// The port's system text table: nothing before the switcher installs one, lookups that copy
// (cut on a character boundary), removal, and a reload in place that lookups from other
// threads wait for.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "js/port/bramoport_text.h"

namespace zv::test {
namespace {

// The ids of the names (their checksums masked to 30 bits), worked out apart from the code.
constexpr uint32_t id_cafe = 0x033b6172;   // "_café"
constexpr uint32_t id_hello = 0x3818d243;  // "_hello"

// A table blob in the on-disk layout: count, a word, per entry id, text offset and maximum
// length, two bytes, then the texts. Entries sorted by id.
std::vector<uint8_t> make_blob(const std::vector<std::pair<uint32_t, std::string>>& entries) {
  std::vector<uint8_t> blob;
  const auto put16 = [&blob](uint32_t v) {
    blob.push_back(static_cast<uint8_t>(v));
    blob.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(static_cast<uint32_t>(entries.size()));
  put16(0);
  std::string texts;
  for (const auto& [id, text] : entries) {
    put16(id);
    put16(id >> 16);
    put16(static_cast<uint32_t>(texts.size()));
    put16(static_cast<uint32_t>(text.size() + 3));
    texts += text;
    texts += '\0';
  }
  put16(0);
  blob.insert(blob.end(), texts.begin(), texts.end());
  return blob;
}

class SystemText : public testing::Test {
 protected:
  void TearDown() override { Zv_JsPort_SetTextTable(nullptr); }

  static std::string text(uint32_t id, size_t size = 32) {
    std::vector<char> buffer(size, 'x');
    if (Zv_Bramoport_SystemText_Get(id, buffer.data(), size)) return buffer.data();
    return "<none:" + std::string(buffer.data()) + ">";
  }

  std::vector<uint8_t> m_blob =
      make_blob({{id_cafe, "Caf\xc3\xa9"}, {id_hello, "Hello"}});
  const UifwkI18nTable* table() const {
    return reinterpret_cast<const UifwkI18nTable*>(m_blob.data());
  }
};

TEST_F(SystemText, NothingIsFoundUntilATableIsInstalled) {
  uint16_t length = 0;
  EXPECT_EQ(Zv_Bramoport_SystemText_GetId("_hello"), -1);
  EXPECT_EQ(text(id_hello), "<none:>");
  EXPECT_NE(Zv_Bramoport_SystemText_GetMaxLength(id_hello, &length), kzv_ok);

  EXPECT_EQ(Zv_Bramoport_SystemText_SetTable(table()), table());
  EXPECT_EQ(Zv_Bramoport_SystemText_GetId("_hello"), static_cast<int32_t>(id_hello));
  EXPECT_EQ(Zv_Bramoport_SystemText_GetId("_missing"), -1);
  EXPECT_EQ(text(id_hello), "Hello");
  ASSERT_EQ(Zv_Bramoport_SystemText_GetMaxLength(id_hello, &length), kzv_ok);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(text(0x2A), "<none:>");
  EXPECT_NE(Zv_Bramoport_SystemText_GetMaxLength(id_hello, nullptr), kzv_ok);

  // Cleared before the blob goes: nothing reads it afterwards.
  Zv_JsPort_SetTextTable(nullptr);
  EXPECT_EQ(text(id_hello), "<none:>");
}

TEST_F(SystemText, CopiesAreCutOnCharacterBoundaries) {
  Zv_JsPort_SetTextTable(table());
  const struct {
    size_t size;
    const char* copied;
  } rows[] = {
      {6, "Caf\xc3\xa9"},  // exactly fits with its terminator
      {5, "Caf"},          // the two-byte character is not split
      {4, "Caf"},
      {2, "C"},
      {1, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    EXPECT_EQ(text(id_cafe, row.size), row.copied);
  }
  EXPECT_FALSE(Zv_Bramoport_SystemText_Get(id_cafe, nullptr, 8));
}

TEST_F(SystemText, LookupsWaitForAReloadInPlace) {
  Zv_JsPort_SetTextTable(table());
  struct Reload {
    std::vector<uint8_t>* blob = nullptr;
    std::atomic<bool> looked_up{false};
    std::string seen;
    std::thread reader;
  } reload;
  reload.blob = &m_blob;
  Zv_Bramoport_SystemText_Reload(
      [](void* data) {
        auto* r = static_cast<Reload*>(data);
        r->reader = std::thread([r] {
          r->seen = text(id_hello);
          r->looked_up.store(true);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(r->looked_up.load());
        // The locale change rewrites the text in place ("Hello" to "Hallo").
        (*r->blob)[r->blob->size() - 5] = 'a';
      },
      &reload);
  reload.reader.join();
  EXPECT_EQ(reload.seen, "Hallo");
}

}  // namespace
}  // namespace zv::test
