/*
 * Checks a cache of resource files that has 50 entries, numbered from 1. A load hands out an entry
 * with one more reference and a release gives it back. An entry without references keeps its data
 * until it is evicted, flushed or refreshed, while a referenced one is left alone by all three.
 * The tests write files through the fixture, pass the returned paths to the cache, and judge the
 * outcome by entry pointers, reference counts, status codes and recorded messages.
 */
#include "plix/cache/resource_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/plix/cache_fixture.h"

namespace zv::plix::test {
namespace {

TEST_F(CacheTest, RequestsShareAReferencedEntryUntilReleased) {
  const std::string path = resource("a.txt", "alpha");
  PlixCacheEntry* first = load_cache_entry(m_cache, path.c_str(), kplix_cache_load);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(text_of(first), "alpha");
  EXPECT_EQ(cache_entry_format(first), 1u);
  // The text fills bytes 0 to 4, so index 5 is the terminator that follows the data.
  EXPECT_EQ(cache_entry_data(first)[5], '\0');
  EXPECT_EQ(cache_entry_table(first), 0x80000000u);
  PlixCacheEntry* second = load_cache_entry(m_cache, path.c_str(), kplix_cache_background);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->references, 2);
  // Two loads made two references, so two releases succeed; the third has nothing left to give
  // back and returns 22.
  EXPECT_EQ(cache_release_entry(m_cache, first), 0);
  EXPECT_EQ(cache_release_entry(m_cache, first), 0);
  StderrCapture capture;
  EXPECT_EQ(cache_release_entry(m_cache, first), 22);
  // The file still exists, so a null result shows that lookup mode does not load it.
  EXPECT_EQ(load_cache_entry(m_cache, path.c_str(), kplix_cache_lookup), nullptr);
}

TEST_F(CacheTest, FiftyFirstFileEvictsTheLeastRecentlyUsedReleasedOne) {
  std::vector<std::string> paths;
  // The loop includes 50, which makes 51 files for 50 entries.
  for (int i = 0; i <= 50; ++i) paths.push_back(resource("f" + std::to_string(i), "file " + std::to_string(i)));
  PlixCacheEntry* kept = load_cache_entry(m_cache, paths[1].c_str(), kplix_cache_load);
  ASSERT_NE(kept, nullptr);  // f1 stays referenced throughout
  // f1 already has an entry, and f0 with f2 to f49 fill the other 49. Loading f50 then needs a
  // place: f1 is the oldest but referenced, so f0, the oldest released one, has to go.
  for (int i = 0; i <= 50; ++i) {
    if (i == 1) continue;
    PlixCacheEntry* entry = load_cache_entry(m_cache, paths[i].c_str(), kplix_cache_load);
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(cache_release_entry(m_cache, entry), 0);
  }
  // Files still cached load without their file; the evicted f0 needs it again.
  for (int i = 0; i <= 50; ++i) remove_resource("f" + std::to_string(i));
  EXPECT_EQ(text_of(kept), "file 1");
  // With the files gone, a successful load must have come from memory. f1 is skipped because it
  // was checked through the reference still held.
  for (int i = 2; i <= 50; ++i) {
    PlixCacheEntry* entry = load_cache_entry(m_cache, paths[i].c_str(), kplix_cache_load);
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(text_of(entry), "file " + std::to_string(i));
    EXPECT_EQ(cache_release_entry(m_cache, entry), 0);
  }
  EXPECT_EQ(load_cache_entry(m_cache, paths[0].c_str(), kplix_cache_load), nullptr);
  EXPECT_EQ(cache_release_entry(m_cache, kept), 0);
}

TEST_F(CacheTest, NoFreeEntryFailsAtOnceWithNoMemory) {
  std::vector<PlixCacheEntry*> held;
  // Nothing is released in this loop, so afterwards all 50 entries are referenced and none can
  // make room.
  for (int i = 0; i < 50; ++i) {
    const std::string path = resource("k" + std::to_string(i), std::to_string(i));
    held.push_back(load_cache_entry(m_cache, path.c_str(), kplix_cache_load));
    ASSERT_NE(held.back(), nullptr);
  }
  const std::string extra = resource("extra", "x");
  StderrCapture capture;
  EXPECT_EQ(load_cache_entry(m_cache, extra.c_str(), kplix_cache_load), nullptr);
  EXPECT_TRUE(has_message("Error 12 Critical glue error"));
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(text_of(held[i]), std::to_string(i));  // none was evicted
    EXPECT_EQ(cache_release_entry(m_cache, held[i]), 0);
  }
  // The same request works once entries are released, so the earlier failure had no lasting
  // effect.
  EXPECT_NE(load_cache_entry(m_cache, extra.c_str(), kplix_cache_load), nullptr);
}

TEST_F(CacheTest, FileThatAppearsAfterAMissIsLoaded) {
  StderrCapture capture;
  EXPECT_EQ(load_cache_entry(m_cache, "/Resources/late.txt", kplix_cache_load), nullptr);
  EXPECT_TRUE(has_message("Error 2 Invalid path '/Resources/late.txt'"));
  // Creates the file only after the failed load: a remembered miss would make the next request
  // fail as well.
  const std::string path = resource("late.txt", "here now");
  PlixCacheEntry* entry = load_cache_entry(m_cache, path.c_str(), kplix_cache_load);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(text_of(entry), "here now");
  EXPECT_EQ(cache_release_entry(m_cache, entry), 0);
}

TEST_F(CacheTest, EntryTakenWithoutLoadingIsLoadedByALaterLoadingRequest) {
  const std::string path = resource("taken.txt", "content");
  // Take mode returns null for a path that is not loaded yet, even though its file exists.
  EXPECT_EQ(load_cache_entry(m_cache, path.c_str(), kplix_cache_take), nullptr);
  PlixCacheEntry* entry = load_cache_entry(m_cache, path.c_str(), kplix_cache_load);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(text_of(entry), "content");
  // One and not two: the take request that returned null left no reference for the caller to
  // release.
  EXPECT_EQ(entry->references, 1);
  // Mode 0 now finds the loaded entry.
  EXPECT_EQ(load_cache_entry(m_cache, path.c_str(), kplix_cache_take), entry);
  EXPECT_EQ(entry->references, 2);
  EXPECT_EQ(cache_release_entry(m_cache, entry), 0);
  EXPECT_EQ(cache_release_entry(m_cache, entry), 0);
}

TEST_F(CacheTest, PathsWithEqualHashesKeepTheirOwnData) {
  // (c1, c2) and (c1 + 1, c2 - 131) add the same to h * 131 + c1 * 131 + c2.
  const std::string first = "xBa";
  // 'B' is 66 and 'a' is 97, so "Ba" adds 66 * 131 + 97 = 8743. 'C' is 67 and 97 - 131 is -34, so
  // the second pair adds 67 * 131 - 34 = 8743 too, with char being signed.
  const std::string second = std::string("xC") + static_cast<char>(97 - 131);
  // Without this match the rest of the test would pass without ever meeting a collision.
  ASSERT_EQ(cache_path_hash(("/Resources/" + first).c_str()),
            cache_path_hash(("/Resources/" + second).c_str()));
  const std::string path_a = resource(first, "first file");
  const std::string path_b = resource(second, "second file");
  PlixCacheEntry* a = load_cache_entry(m_cache, path_a.c_str(), kplix_cache_load);
  PlixCacheEntry* b = load_cache_entry(m_cache, path_b.c_str(), kplix_cache_load);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(text_of(a), "first file");
  EXPECT_EQ(text_of(b), "second file");
  EXPECT_EQ(cache_release_entry(m_cache, a), 0);
  EXPECT_EQ(cache_release_entry(m_cache, b), 0);
}

TEST_F(CacheTest, FlushKeepsAndReportsHeldEntriesAndFreesTheRest) {
  const std::string held_path = resource("held.txt", "held");
  const std::string free_path = resource("free.txt", "free");
  PlixCacheEntry* held = load_cache_entry(m_cache, held_path.c_str(), kplix_cache_load);
  PlixCacheEntry* released = load_cache_entry(m_cache, free_path.c_str(), kplix_cache_load);
  ASSERT_NE(held, nullptr);
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(cache_release_entry(m_cache, released), 0);
  // Read before the flush, because the check below needs the old value to compare with.
  const uint32_t generation = cache_entry_generation(released);
  // The status is 0 even though one entry could not be reset; that entry shows up as a message
  // instead.
  EXPECT_EQ(flush_cache(m_cache), 0);
  EXPECT_TRUE(has_message("Error 13 Cannot reset cache file '/Resources/held.txt'"));
  EXPECT_EQ(text_of(held), "held");
  EXPECT_EQ(cache_entry_data(released), nullptr);
  EXPECT_EQ(cache_entry_generation(released), generation + 1);
  // The freed entry no longer counts, so the total is down to the capacity of the one still held.
  EXPECT_EQ(m_cache->total_bytes, held->capacity);
  EXPECT_EQ(m_cache->state, kplix_cache_ready);
  EXPECT_EQ(cache_release_entry(m_cache, held), 0);
}

TEST_F(CacheTest, ReloadPathLeavesAHeldEntryAndRefreshesAReleasedOne) {
  const std::string path = resource("r.txt", "old");
  PlixCacheEntry* entry = load_cache_entry(m_cache, path.c_str(), kplix_cache_load);
  ASSERT_NE(entry, nullptr);
  resource("r.txt", "new");
  // Status 0 does not mean the new text was picked up: the entry is referenced, so its holder goes
  // on reading "old".
  EXPECT_EQ(cache_reload_path(m_cache, path.c_str()), 0);
  EXPECT_EQ(text_of(entry), "old");
  EXPECT_EQ(cache_release_entry(m_cache, entry), 0);
  // The same call after the release does take effect, and the next load sees "new".
  EXPECT_EQ(cache_reload_path(m_cache, path.c_str()), 0);
  entry = load_cache_entry(m_cache, path.c_str(), kplix_cache_load);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(text_of(entry), "new");
  EXPECT_EQ(cache_release_entry(m_cache, entry), 0);
}

TEST_F(CacheTest, ClosingCacheOpensNoFile) {
  const std::string path = resource("c.txt", "c");
  m_cache->state = kplix_cache_closing;
  EXPECT_EQ(load_cache_entry(m_cache, path.c_str(), kplix_cache_load), nullptr);
  // Set back by hand so that the load below can succeed with the same path and file.
  m_cache->state = kplix_cache_ready;
  EXPECT_TRUE(m_hooks.messages.empty());  // not reported as a bad path
  PlixCacheEntry* entry = load_cache_entry(m_cache, path.c_str(), kplix_cache_load);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(cache_release_entry(m_cache, entry), 0);
}

TEST_F(CacheTest, EntryNumbersAndPrebuiltTables) {
  StderrCapture capture;
  // Valid numbers run from 1 to 50, so 0 and 51 are the nearest ones outside.
  EXPECT_EQ(cache_entry(m_cache, 0), nullptr);
  EXPECT_EQ(cache_entry(m_cache, 51), nullptr);
  ASSERT_NE(cache_entry(m_cache, 50), nullptr);
  EXPECT_EQ(cache_entry(m_cache, 50)->index, 50);
  EXPECT_FALSE(cache_entry_busy(cache_entry(m_cache, 1)));
  EXPECT_EQ(cache_table_count(m_cache, 0), 0u);
  EXPECT_EQ(cache_table_count(m_cache, 2), 0u);
  EXPECT_EQ(cache_table_entry(m_cache, 0, 1), nullptr);
  EXPECT_TRUE(has_message("Error 6 Critical glue error"));
  EXPECT_TRUE(has_message("Error 9 Critical glue error"));
}

TEST(CacheLife, DestroyReportsHeldEntriesFreesEverythingAndDetaches) {
  TempRoot root;
  HookScope hooks;
  root.write("Resources/d.txt", "d");
  PlixContext* context = glue_create_context(nullptr);
  ASSERT_NE(context, nullptr);
  PlixCache* cache = create_cache(context);
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(context_set_cache(context, cache), 0);
  // The reference is deliberately not kept or released, so that destroy_cache meets a held entry.
  ASSERT_NE(load_cache_entry(cache, "/Resources/d.txt", kplix_cache_load), nullptr);
  EXPECT_EQ(destroy_cache(cache), 0);  // the leak checker sees whether everything was freed
  EXPECT_EQ(context_get_cache(context), nullptr);
  ASSERT_EQ(hooks.messages.size(), 1u);
  EXPECT_EQ(hooks.messages[0].text, "Error 13 Cannot reset cache file '/Resources/d.txt'");
  // The context goes last, since it is still asked for its cache after the cache is destroyed.
  EXPECT_EQ(glue_destroy_context(context), 0);
}

}  // namespace
}  // namespace zv::plix::test
