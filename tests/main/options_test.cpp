#include "main/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Argv {
  explicit Argv(std::vector<std::string> args) : m_args(std::move(args)) {
    m_args.insert(m_args.begin(), "velqor-sim");
    for (std::string& a : m_args) m_ptrs.push_back(a.data());
  }
  int argc() { return static_cast<int>(m_ptrs.size()); }
  char** argv() { return m_ptrs.data(); }

 private:
  std::vector<std::string> m_args;
  std::vector<char*> m_ptrs;
};

TEST(Options, FindOptionTakesTheNextArgumentWhateverItIs) {
  struct Case {
    std::vector<std::string> args;
    bool found;
    const char* value;  // nullptr: absent
  };
  const Case cases[] = {
      {{"--vfs-overlay-root", "/tmp/o"}, true, "/tmp/o"},
      {{"--vfs-overlay-root", "--headless"}, true, "--headless"},
      {{"--headless", "--vfs-overlay-root"}, true, nullptr},
      {{"--vfs-overlay-root=/x"}, false, nullptr},
      {{"--vfs-overlay-root", "/a", "--vfs-overlay-root", "/b"}, true, "/a"},
      {{}, false, nullptr},
  };
  for (const Case& c : cases) {
    Argv argv(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    const char* value = "untouched";
    EXPECT_EQ(prv_find_option(argv.argc(), argv.argv(), "--vfs-overlay-root", &value), c.found);
    if (c.found && c.value == nullptr) {
      EXPECT_EQ(value, nullptr);
    }
    if (c.found && c.value != nullptr) {
      EXPECT_STREQ(value, c.value);
    }
  }
}

TEST(Options, ParseOptionsAppliesDefaultsAndExactHeadless) {
  struct Case {
    std::vector<std::string> args;
    bool headless;
    bool control;
    std::string host;
    uint16_t port;
    const char* overlay;
  };
  const Case cases[] = {
      {{}, false, false, "", 0, nullptr},
      {{"--simulator-control-port", "9000"}, false, true, "127.0.0.1", 9000, nullptr},
      {{"--simulator-control-host", "0.0.0.0"}, false, true, "0.0.0.0", 63981, nullptr},
      {{"--simulator-control-port"}, false, true, "127.0.0.1", 63981, nullptr},
      {{"--simulator-control-port", "1", "--simulator-control-port", "2"}, false, true,
       "127.0.0.1", 1, nullptr},
      {{"--headless=1"}, false, false, "", 0, nullptr},
      {{"--vfs-overlay-root", "--headless"}, true, false, "", 0, "--headless"},
      {{"--vfs-overlay-root"}, false, false, "", 0, nullptr},
  };
  for (const Case& c : cases) {
    Argv argv(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    const zv::startup::Options options = zv::startup::parse_options(argv.argc(), argv.argv());
    EXPECT_EQ(options.headless, c.headless);
    ASSERT_EQ(options.control_server.has_value(), c.control);
    if (c.control) {
      EXPECT_EQ(options.control_server->host, c.host);
      EXPECT_EQ(options.control_server->port, c.port);
    }
    EXPECT_EQ(options.overlay_root.has_value(), c.overlay != nullptr);
    if (c.overlay != nullptr) {
      EXPECT_EQ(*options.overlay_root, c.overlay);
    }
  }
}

TEST(Options, PortIsLeadingDigitsKeptToSixteenBits) {
  EXPECT_EQ(zv::startup::parse_port("9000"), 9000);
  EXPECT_EQ(zv::startup::parse_port("12ab"), 12);
  EXPECT_EQ(zv::startup::parse_port("abc"), 0);
  EXPECT_EQ(zv::startup::parse_port("70000"), 70000 & 0xFFFF);
  // A number too long for any integer still gives its low 16 bits.
  EXPECT_EQ(zv::startup::parse_port("99999999999999999999"), 65535);
}

}  // namespace
