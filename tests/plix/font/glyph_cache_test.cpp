/*
 * Tests the keyed cache alone, then the glyph and kerning caches built on it, which draw on a
 * running font manager. Memory comes from a CountingHeap passed as the context of the allocation
 * callbacks, so a test can count live blocks, make allocation fail and check that nothing is left
 * after destruction. The first group stores Pair entries ordered by key and compares statuses,
 * recency and the search hint. The second group looks entries up by face key and uses the handle
 * on a miss, so passing handle -1 shows whether an answer came from the cache.
 */
#include "plix/font/glyph_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <random>
#include <set>

#include "support/plix/font_fixture.h"
#include "plix/font/keyed_cache.h"
#include "support/plix/plix_test_support.h"

namespace {

using namespace zv::plix::test;

// An allocator that counts live blocks and can be made to fail.
struct CountingHeap {
  std::set<void*> live;
  bool fail = false;
  int failures_left = -1;  // < 0: fail is the rule
};

// A refused request returns null and records nothing, so live holds just the blocks handed out.
// The unnamed int is ignored.
void* heap_allocate(void* context, int, uint32_t size) {
  auto& heap = *static_cast<CountingHeap*>(context);
  if (heap.fail) return nullptr;
  void* block = std::malloc(size);
  heap.live.insert(block);
  return block;
}

void heap_release(void* context, void* block) {
  auto& heap = *static_cast<CountingHeap*>(context);
  // erase returns 0 for a block that was already released or never handed out. The ASSERT then
  // returns before free, so the bad pointer is reported instead of being freed.
  ASSERT_EQ(heap.live.erase(block), 1u) << "released a block that was not live";
  std::free(block);
}

// The key must stay the first member: the random test passes the address of a bare uint32_t to
// Find, and compare_pairs reads it as a Pair, touching the key alone.
struct Pair {
  uint32_t key;
  uint32_t value;
};

// Compares instead of subtracting, because an unsigned difference wraps: 1 - 2 would give
// 4294967295 and not a negative number.
int compare_pairs(const void* a, const void* b) {
  const uint32_t x = static_cast<const Pair*>(a)->key;
  const uint32_t y = static_cast<const Pair*>(b)->key;
  return x < y ? -1 : x > y ? 1 : 0;
}

// The keyed cache against a model (a map and a recency list) under random finds, inserts and
// evictions across several pages.
TEST(KeyedCache, MatchesAMapModelUnderRandomOperations) {
  CountingHeap heap;
  ZvutilCache* cache = nullptr;
  // The arguments 4 and 3 give room for 12 entries, the size at which the model below counts as
  // full.
  ASSERT_EQ(Zvutil_Cache_Create(sizeof(Pair), 4, 3, &heap, 7, heap_allocate, heap_release,
                                nullptr, nullptr, compare_pairs, &cache),
            0);
  std::map<uint32_t, uint32_t> model;
  std::list<uint32_t> recency;  // most recent first
  // Moves a key to the front. Removing a key that is not in the list does nothing, so new keys
  // take the same path as found ones.
  const auto touch = [&](uint32_t key) {
    recency.remove(key);
    recency.push_front(key);
  };
  // The fixed seed gives the same sequence on each run, so a step number in a failure can be
  // reproduced.
  std::mt19937 random(42);
  for (int step = 0; step < 20000; ++step) {
    // With 24 keys for 12 places, finds both hit and miss, and inserts often meet a full cache.
    const uint32_t key = random() % 24;
    switch (random() % 3) {
      case 0: {
        void* entry = nullptr;
        const int status = Zvutil_Cache_Find(cache, &key, &entry);
        const bool present = model.count(key) != 0;
        ASSERT_EQ(status, present ? 0 : 14) << "step " << step;
        if (present) {
          ASSERT_EQ(static_cast<Pair*>(entry)->value, model[key]);
          touch(key);
        }
        break;
      }
      case 1: {
        if (model.count(key) != 0) break;
        // The cache makes room by itself during an insert, so the model has to drop its oldest key
        // first to stay in step.
        if (model.size() == 12) {  // full: the least recently used goes
          model.erase(recency.back());
          recency.pop_back();
        }
        // The step is part of the value so that a stale entry shows up. Key 3 inserted at step 10
        // holds 31, and inserted again at step 50 it holds 71.
        const Pair pair{key, key * 7 + static_cast<uint32_t>(step)};
        void* stored = Zvutil_Cache_Insert(cache, &pair);
        ASSERT_NE(stored, nullptr);
        ASSERT_EQ(static_cast<Pair*>(stored)->value, pair.value);
        model[key] = pair.value;
        touch(key);
        break;
      }
      default: {
        const int status = Zvutil_Cache_EvictOldest(cache);
        ASSERT_EQ(status, model.empty() ? 14 : 0);
        if (!model.empty()) {
          model.erase(recency.back());
          recency.pop_back();
        }
        break;
      }
    }
    ASSERT_EQ(cache->used, model.size());
  }
  ASSERT_EQ(Zvutil_Cache_Destroy(cache), 0);
  EXPECT_TRUE(heap.live.empty());
}

TEST(KeyedCache, EvictingTheHintedEntryResetsTheHintToTheFirstEntry) {
  CountingHeap heap;
  ZvutilCache* cache = nullptr;
  ASSERT_EQ(Zvutil_Cache_Create(sizeof(Pair), 8, 1, &heap, 7, heap_allocate, heap_release,
                                nullptr, nullptr, compare_pairs, &cache),
            0);
  // Entries are kept sorted by key, so 10, 20 and 30 get the indexes 0, 1 and 2 whatever the order
  // of insertion.
  for (uint32_t key : {30u, 10u, 20u}) {
    const Pair pair{key, key};
    ASSERT_NE(Zvutil_Cache_Insert(cache, &pair), nullptr);
  }
  // 30 is the least recently used; finding it puts the hint on index 2 and makes 10 the oldest.
  void* entry = nullptr;
  const Pair k10{10, 0};
  const Pair k20{20, 0};
  const Pair k30{30, 0};
  // Newest first, the inserts leave 20, 10, 30. Finding 30, 20 and 10 turns that into 10, 20, 30
  // with the hint on index 0. Finding 30 again gives 30, 10, 20, so 20 is the next to be evicted.
  ASSERT_EQ(Zvutil_Cache_Find(cache, &k30, &entry), 0);
  ASSERT_EQ(Zvutil_Cache_Find(cache, &k20, &entry), 0);
  ASSERT_EQ(Zvutil_Cache_Find(cache, &k10, &entry), 0);
  EXPECT_EQ(cache->hint, 0u);
  ASSERT_EQ(Zvutil_Cache_Find(cache, &k30, &entry), 0);
  EXPECT_EQ(cache->hint, 2u);
  // Evicting 20 finds it (the search moves the hint onto it) and resets the hint to 0.
  ASSERT_EQ(Zvutil_Cache_EvictOldest(cache), 0);
  EXPECT_EQ(cache->hint, 0u);
  // The entry now at index 0 is answered by the hint.
  ASSERT_EQ(Zvutil_Cache_Find(cache, &k10, &entry), 0);
  EXPECT_EQ(static_cast<Pair*>(entry)->key, 10u);
  EXPECT_EQ(cache->hint, 0u);
  ASSERT_EQ(Zvutil_Cache_EvictOldest(cache), 0);  // 30
  ASSERT_EQ(Zvutil_Cache_EvictOldest(cache), 0);  // 10
  EXPECT_EQ(Zvutil_Cache_EvictOldest(cache), 14);
  ASSERT_EQ(Zvutil_Cache_Destroy(cache), 0);
}

TEST(KeyedCache, DestroyWithAnEntryThatRefusesKeepsTheCache) {
  CountingHeap heap;
  ZvutilCache* cache = nullptr;
  const auto refuse = [](void*, void*) { return kzv_cache_refuse; };
  ASSERT_EQ(Zvutil_Cache_Create(sizeof(Pair), 4, 1, &heap, 7, heap_allocate, heap_release,
                                nullptr, refuse, compare_pairs, &cache),
            0);
  const Pair pair{1, 1};
  ASSERT_NE(Zvutil_Cache_Insert(cache, &pair), nullptr);
  // A refused eviction gives the same status as an empty cache: in both cases no entry could be
  // removed.
  EXPECT_EQ(Zvutil_Cache_EvictOldest(cache), 14);
  EXPECT_EQ(Zvutil_Cache_Destroy(cache), 17);
  void* entry = nullptr;
  EXPECT_EQ(Zvutil_Cache_Find(cache, &pair, &entry), 0) << "still intact";
  // Without a callback nothing can refuse, so the same cache can now be destroyed and its memory
  // returned.
  cache->evict = nullptr;
  EXPECT_EQ(Zvutil_Cache_Destroy(cache), 0);
  EXPECT_TRUE(heap.live.empty());
}

TEST(KeyedCache, CreationWithoutMemoryLeavesNothingAllocated) {
  CountingHeap heap;
  heap.fail = true;
  // Starts from a bogus non-null pointer to show that a failed create overwrites it with null.
  ZvutilCache* cache = reinterpret_cast<ZvutilCache*>(1);
  EXPECT_EQ(Zvutil_Cache_Create(sizeof(Pair), 4, 1, &heap, 7, heap_allocate, heap_release,
                                nullptr, nullptr, compare_pairs, &cache),
            2);
  EXPECT_EQ(cache, nullptr);
  EXPECT_TRUE(heap.live.empty());
  EXPECT_EQ(Zv_Gui_FontGlyphCacheCreate(10, &heap, 7, 8, heap_allocate, heap_release), nullptr);
  heap.fail = false;
  // The heap works again here, so the null results come from the arguments: a capacity of 0, then
  // a null context.
  EXPECT_EQ(Zv_Gui_FontGlyphCacheCreate(0, &heap, 7, 8, heap_allocate, heap_release), nullptr);
  EXPECT_EQ(Zv_Gui_FontKernCacheCreate(10, nullptr, 7, heap_allocate, heap_release), nullptr);
  EXPECT_TRUE(heap.live.empty());
}

class GlyphCacheTest : public FontTest {
 protected:
  // The base set-up must run first, since opening a face needs the running manager. TearDown goes
  // the other way round and releases the handle while the manager still exists.
  void SetUp() override {
    FontTest::SetUp();
    m_handle = open("OpenSans-Regular");
    m_key = key_of("OpenSans-Regular");
  }
  void TearDown() override {
    Zvpub_Font_FaceRelease(m_handle);
    FontTest::TearDown();
  }

  bool cached(ZvGuiFontGlyphCache* cache, uint32_t code_point, uint16_t size, uint32_t key) {
    // The cache reads the probe through a void pointer, so these fields must keep the order and
    // types of its own entries. The glyph can stay empty for a search. A successful find also
    // makes the entry the most recent, so calling this helper can change what is evicted next.
    struct {
      uint32_t code_point;
      uint32_t face_key;
      uint16_t pixel_size;
      FontGlyph glyph;
    } probe{code_point, key, size, {}};
    void* entry = nullptr;
    return Zvutil_Cache_Find(cache->cache, &probe, &entry) == 0;
  }

  CountingHeap m_heap;
  int32_t m_handle = 0;
  uint32_t m_key = 0;
};

TEST_F(GlyphCacheTest, CapacityTwoWithXYXZEvictsYAndReleasesItsBitmap) {
  ZvGuiFontGlyphCache* cache =
      Zv_Gui_FontGlyphCacheCreate(2, &m_heap, 7, 8, heap_allocate, heap_release);
  ASSERT_NE(cache, nullptr);
  FontGlyph* glyph = nullptr;
  // The second x is a hit that makes x newer than y, which leaves y as the one to go when z
  // arrives.
  for (uint32_t c : {'x', 'y', 'x'}) {
    ASSERT_EQ(Zv_Gui_FontGlyphCacheGet(cache, m_handle, m_key, 24, c, &glyph), 0);
    EXPECT_EQ(glyph->code_point, c);
    EXPECT_NE(glyph->data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(glyph->data) % 8, 0u);
  }
  const size_t live_before = m_heap.live.size();
  ASSERT_EQ(Zv_Gui_FontGlyphCacheGet(cache, m_handle, m_key, 24, 'z', &glyph), 0);
  // One bitmap is released and one allocated, so the number of live blocks stays the same.
  EXPECT_EQ(m_heap.live.size(), live_before) << "y's bitmap went as z's came";
  EXPECT_TRUE(cached(cache, 'x', 24, m_key));
  EXPECT_FALSE(cached(cache, 'y', 24, m_key));
  EXPECT_TRUE(cached(cache, 'z', 24, m_key));
  Zv_Gui_FontGlyphCacheDestroy(cache);
  EXPECT_TRUE(m_heap.live.empty());
}

TEST_F(GlyphCacheTest, SizesAndFacesAreSeparateEntriesAndASpaceHasNoBitmap) {
  ZvGuiFontGlyphCache* cache =
      Zv_Gui_FontGlyphCacheCreate(10, &m_heap, 7, 8, heap_allocate, heap_release);
  FontGlyph* glyph = nullptr;
  const int32_t bold = open("OpenSans-Bold");
  const uint32_t bold_key = key_of("OpenSans-Bold");
  ASSERT_EQ(Zv_Gui_FontGlyphCacheGet(cache, m_handle, m_key, 24, 'a', &glyph), 0);
  // Copied now because glyph is pointed at other entries by the lookups that follow.
  const int16_t advance_24 = glyph->advance;
  ASSERT_EQ(Zv_Gui_FontGlyphCacheGet(cache, m_handle, m_key, 12, 'a', &glyph), 0);
  EXPECT_LT(glyph->advance, advance_24);
  ASSERT_EQ(Zv_Gui_FontGlyphCacheGet(cache, bold, bold_key, 24, 'a', &glyph), 0);
  // The same letter counts three times: regular at 24, regular at 12 and bold at 24.
  EXPECT_EQ(cache->cache->used, 3u);
  ASSERT_EQ(Zv_Gui_FontGlyphCacheGet(cache, m_handle, m_key, 24, ' ', &glyph), 0);
  EXPECT_EQ(glyph->data, nullptr);
  EXPECT_EQ(glyph->data_size, 0u);
  EXPECT_EQ(cache->cache->used, 4u);
  // A hit asks nothing of the font manager: it is answered even with a stale handle.
  ASSERT_EQ(Zv_Gui_FontGlyphCacheGet(cache, -1, m_key, 24, 'a', &glyph), 0);
  EXPECT_EQ(glyph->advance, advance_24);
  EXPECT_EQ(Zv_Gui_FontGlyphCacheGet(cache, -1, m_key, 24, 'b', &glyph), 7);
  EXPECT_EQ(Zv_Gui_FontGlyphCacheGet(cache, m_handle, m_key, 24, 'b', nullptr), 1);
  Zvpub_Font_FaceRelease(bold);
  Zv_Gui_FontGlyphCacheDestroy(cache);
  EXPECT_TRUE(m_heap.live.empty());
}

// With no bitmap memory even after evicting every glyph, the lookup fails with 2 instead of
// stopping the system.
TEST_F(GlyphCacheTest, NoBitmapMemoryWithNothingToEvictFailsTheLookup) {
  ZvGuiFontGlyphCache* cache =
      Zv_Gui_FontGlyphCacheCreate(4, &m_heap, 7, 8, heap_allocate, heap_release);
  FontGlyph* glyph = nullptr;
  ASSERT_EQ(Zv_Gui_FontGlyphCacheGet(cache, m_handle, m_key, 24, 'a', &glyph), 0);
  m_heap.fail = true;
  zv::plix::test::StderrCapture quiet;
  // The bitmap for W cannot be allocated, so the cache evicts its one glyph and, still without
  // memory, gives up with status 2. No entry for W stays behind, and the same lookup succeeds once
  // the heap works again.
  EXPECT_EQ(Zv_Gui_FontGlyphCacheGet(cache, m_handle, m_key, 40, 'W', &glyph), 2);
  EXPECT_EQ(cache->cache->used, 0u) << "the cached glyph was given up first";
  m_heap.fail = false;
  ASSERT_EQ(Zv_Gui_FontGlyphCacheGet(cache, m_handle, m_key, 40, 'W', &glyph), 0);
  Zv_Gui_FontGlyphCacheDestroy(cache);
  EXPECT_TRUE(m_heap.live.empty());
}

TEST_F(GlyphCacheTest, KerningIsCachedZeroIncluded) {
  ZvGuiFontKernCache* cache = Zv_Gui_FontKernCacheCreate(8, &m_heap, 7, heap_allocate, heap_release);
  ASSERT_NE(cache, nullptr);
  int32_t pixels = 99;
  ASSERT_EQ(Zv_Gui_FontKernCacheGet(cache, m_handle, m_key, 40, 'A', 'V', &pixels), 0);
  EXPECT_LT(pixels, 0);
  ASSERT_EQ(Zv_Gui_FontKernCacheGet(cache, m_handle, m_key, 40, 'o', 'o', &pixels), 0);
  EXPECT_EQ(pixels, 0);
  // Both answered from the cache afterwards, without the font manager (a stale handle).
  pixels = 99;
  ASSERT_EQ(Zv_Gui_FontKernCacheGet(cache, -1, m_key, 40, 'o', 'o', &pixels), 0);
  EXPECT_EQ(pixels, 0);
  ASSERT_EQ(Zv_Gui_FontKernCacheGet(cache, -1, m_key, 40, 'A', 'V', &pixels), 0);
  EXPECT_LT(pixels, 0);
  // The pair is ordered, so V before A is a different entry from A before V. It misses, the stale
  // handle fails with 7, and the output is set to 0 instead of keeping the earlier value.
  EXPECT_EQ(Zv_Gui_FontKernCacheGet(cache, -1, m_key, 40, 'V', 'A', &pixels), 7);
  EXPECT_EQ(pixels, 0);
  EXPECT_EQ(Zv_Gui_FontKernCacheGet(cache, -1, m_key, 40, 0, 'A', &pixels), 0);
  EXPECT_EQ(Zv_Gui_FontKernCacheGet(cache, m_handle, m_key, 40, 'A', 'V', nullptr), 1);
  // Just the two pairs that were measured are stored. The failed lookup and the one with a zero
  // character leave no entry.
  EXPECT_EQ(cache->cache->used, 2u);
  Zv_Gui_FontKernCacheDestroy(cache);
  EXPECT_TRUE(m_heap.live.empty());
}

}  // namespace
