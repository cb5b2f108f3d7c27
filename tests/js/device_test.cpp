// The device module on the fake app thread: what the simulated watch reports, the fields it
// has no source for, what stays read-only, and the members that depend on the API version.

#include <string>
#include <vector>

#include "support/js/api_fixture.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;

class Device : public ApiTest {
 protected:
  Lines say(const std::string& body) {
    Lines lines = run("var say = (...v) => console.log(v.map(String).join(' '));\n" + body);
    for (std::string& line : lines) {
      const size_t mark = line.find("> ");
      if (mark != std::string::npos) line = line.substr(mark + 2);
    }
    return lines;
  }
};

TEST_F(Device, TheSimulatedWatchDescribesItself) {
  start_engine(true, api(6));
  EXPECT_EQ(say("var d = require('device'); var me = d.me;\n"
                "say(me.type, me.modelName, me.modelId, typeof me.modelId);\n"
                "say(me.screen.width, me.screen.height, JSON.stringify(me.screen));\n"
                "say(me.lastSyncTime, me.bodyColor, 'bodyColor' in me);\n"
                // The firmware's four numbers, the first the model id.
                "say(/^27\\.\\d+\\.\\d+\\.\\d+$/.test(me.firmwareVersion));\n"
                "say(d.default === me, require('device') === d);"),
            (Lines{"WATCH Ostiv 27 string", "348 250 {\"width\":348,\"height\":250}",
                   "undefined undefined true", "true", "true true"}));
}

TEST_F(Device, ItsFieldsCannotBeChanged) {
  start_engine(true, api(6));
  EXPECT_EQ(say("var d = require('device'); var me = d.me; var screen = me.screen;\n"
                "me.type = 'PHONE'; me.modelName = 'x'; screen.width = 1; me.screen = {};\n"
                "d.me = {}; d.default = {};\n"
                "say(me.type, me.modelName, me.screen.width, me.screen === screen, d.me === me,\n"
                "    d.default === me);"),
            (Lines{"WATCH Ostiv 348 true true true"}));
}

TEST_F(Device, MembersFollowTheApiVersion) {
  const struct {
    uint16_t major;
    const char* printed;
  } rows[] = {{1, "false false"}, {3, "true false"}, {4, "true true"}};
  for (const auto& row : rows) {
    restart_engine(api(row.major));
    SCOPED_TRACE(row.major);
    EXPECT_EQ(say("var d = require('device');\n"
                  "say('default' in d, 'bodyColor' in d.me);"),
              Lines{row.printed});
  }
}

}  // namespace
}  // namespace zv::test
