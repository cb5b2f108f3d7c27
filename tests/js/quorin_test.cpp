// The quorin module on the fake app thread: its members by API version, the permissions
// object, the launch arguments the framework holds, exit, and the unload notice at the API's
// take-down. Its UUID and build id come from an installed app (runner_blackbox.py, Quorin).

#include <string>
#include <vector>

#include "appmgr/registry/app_registry.h"
#include "support/js/api_fixture.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

// Runs small scripts that use the quorin module and compares the console lines they print with the
// expected ones. A test picks the API version by starting or restarting the engine, then sends
// scripts through say(). Handlers a script registers live on in that engine, so the unload tests
// stop it themselves and capture what it prints meanwhile.
class Quorin : public ApiTest {
 protected:
  // Mapping through String first matters: join() alone would print undefined as an empty string.
  Lines say(const std::string& body) {
    return without_positions(
        run("var say = (...v) => console.log(v.map(String).join(' '));\n" + body));
  }

  // A registry that knows no app: the fake app thread holds no permission.
  appmgr::AppRegistry::Install m_registry{m_contexts.appmgr().registry()};
};

// The five flags follow the order of the script's say() call. Between versions 1 and 2 the first
// two turn true, and by version 4 launchArguments does too.
TEST_F(Quorin, MembersFollowTheApiVersion) {
  const struct {
    ZvJsApiVersion version;
    const char* present;
  } rows[] = {
      {{1, 0, 0, {}}, "false false false true true"},
      {{2, 0, 0, {}}, "true true false true true"},
      {{4, 0, 0, {}}, "true true true true true"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.present);
    restart_engine(row.version);
    EXPECT_EQ(say("var q = require('quorin'), me = q.me;\n"
                  "say('default' in q, 'appTimeoutEnabled' in me, 'launchArguments' in me,\n"
                  "    me instanceof EventTarget, require('quorin') === q);"),
              Lines{row.present});
  }
}

TEST_F(Quorin, PermissionsAreMadeOnceAndAnswerOnlyKnownNames) {
  start_engine(true, ZvJsApiVersion{6, 0, 0, {}});
  EXPECT_EQ(say("var me = require('quorin').me, p = me.permissions;\n"
                "say(p === me.permissions, Object.keys(me).join(),\n"
                "    p.granted('access_exercise'), p.granted('access_aod'),\n"
                "    p.granted('access_everything'), p.granted(''));\n"
                "try { p.granted(); } catch (e) { say(e.name); }"),
            (Lines{"true permissions false false false false", "TypeError"}));
}

// One engine serves all the rows, so changed arguments must show on the next read. Text that does
// not parse comes back as an Error value; reading the property does not throw.
TEST_F(Quorin, LaunchArgumentsAreTheOneArgumentParsed) {
  const struct {
    const char* arguments;
    const char* shown;
  } rows[] = {
      {nullptr, "undefined"},
      {"{\"page\":3}", "3"},
      {"not json", "SyntaxError"},
  };
  start_engine(true, ZvJsApiVersion{6, 0, 0, {}});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown);
    m_framework.arguments = row.arguments;
    EXPECT_EQ(say("var a = require('quorin').me.launchArguments;\n"
                  "say(a === undefined ? a : a instanceof Error ? a.name : a.page);"),
              Lines{row.shown});
  }
  m_framework.arguments = nullptr;
}

TEST_F(Quorin, ExitAsksTheFrameworkToCloseTheApp) {
  start_engine(true, ZvJsApiVersion{6, 0, 0, {}});
  // The counter is compared with its earlier value, so exits counted before do not matter.
  const int before = m_framework.exits;
  EXPECT_EQ(say("say(require('quorin').me.exit());"), Lines{"undefined"});
  EXPECT_EQ(m_framework.exits, before + 1);
}

TEST_F(Quorin, UnloadCallsTheHandlerThenTheListeners) {
  start_engine(true, ZvJsApiVersion{6, 0, 0, {}});
  // Registering must print nothing, so the lines captured below come from the take-down.
  ASSERT_EQ(say("var me = require('quorin').me;\n"
                "me.onunload = function (a) { say('handler', this === me, a); };\n"
                "me.addEventListener('unload', e => say('listener', e.type));"),
            Lines{});
  // Capture has to begin before the engine stops, as both callbacks print during stop_engine().
  testing::internal::CaptureStdout();
  stop_engine();
  EXPECT_EQ(without_positions(console_lines(testing::internal::GetCapturedStdout())),
            (Lines{"handler true undefined", "listener unload"}));
}

TEST_F(Quorin, WithoutTheModuleTheTakeDownIsQuiet) {
  start_engine(true, ZvJsApiVersion{6, 0, 0, {}});
  // A script variable named onunload is no handler, since the module was not loaded.
  ASSERT_EQ(say("var onunload = () => say('never');"), Lines{});
  testing::internal::CaptureStdout();
  stop_engine();
  EXPECT_EQ(console_lines(testing::internal::GetCapturedStdout()), Lines{});
}

}  // namespace
}  // namespace zv::test
