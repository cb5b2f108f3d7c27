/*
 * Checks that each name in the start-up thread table gives a distinct, non-empty host name of at
 * most 15 characters, the longest Linux allows beside the terminator.
 */
#include "main/system_threads.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/vos/thread_table.h"

namespace {

TEST(SystemThreads, HostNamesAreDistinctAndFitTheHost) {
  std::set<std::string> names;
  for (const ZvVosThreadDef& def : zv::startup::system_threads) {
    SCOPED_TRACE(def.name);
    const std::string host(zv::vos::host_thread_name(def.name));
    EXPECT_LE(host.size(), 15u);
    EXPECT_FALSE(host.empty());
    EXPECT_TRUE(names.insert(host).second) << host << " is taken twice";
  }
}

}  // namespace
