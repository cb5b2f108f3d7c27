// The read-eval mailbox: one command at a time, released never above one.
#include "appmgr/devbridge/js_repl.h"

#include <gtest/gtest.h>

#include <string>

#include "base/vos/msg_queue.h"

namespace zv::appmgr {
namespace {

TEST(JsRepl, LongCommandReachesTheAppAsItsFirst127Characters) {
  Zv_Vos_Init();
  JsRepl repl;
  ASSERT_EQ(repl.acquire(kzv_wait_forever), kzv_ok);
  repl.set_command(std::string(200, 'c').c_str());
  char out[JsRepl::command_size];
  repl.get_command(out);
  EXPECT_EQ(std::string(out), std::string(127, 'c'));
  // A shorter command leaves nothing of the longer one behind.
  repl.set_command("1+1");
  repl.get_command(out);
  EXPECT_STREQ(out, "1+1");
}

TEST(JsRepl, ExtraReleasesNeverLetTwoProducersIn) {
  Zv_Vos_Init();
  JsRepl repl;
  ASSERT_EQ(repl.acquire(kzv_wait_forever), kzv_ok);
  repl.release();  // the app's release
  repl.release();  // and the switcher's, for the same command
  EXPECT_EQ(repl.acquire(50), kzv_ok);
  EXPECT_EQ(repl.acquire(50), kzv_timeout);
}

}  // namespace
}  // namespace zv::appmgr
