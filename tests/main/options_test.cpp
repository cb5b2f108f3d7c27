/*
 * Runs the command-line parser on argument vectors built in memory and compares what it gives with
 * tables of expected results. The tests go from the parts to the whole: the lookup of one option,
 * the text of a port, then the complete set of options, first for accepted values and then for
 * refused ones. A refused value comes back as text in the result's error field, so these tests can
 * read it without starting a process. Each table row builds its own Argv, so no state passes from
 * one row to the next.
 */
#include "main/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The pointers in m_ptrs lead into the strings of m_args, so an Argv must outlive every use of its
// argv(), and a copy would still point at the strings of its source. No null entry follows the
// last argument, so code reading the array has to stop at argc.
struct Argv {
  explicit Argv(std::vector<std::string> args) : m_args(std::move(args)) {
    // The program name goes in before any pointer is taken, because the insertion moves the
    // strings and would leave earlier pointers dangling.
    m_args.insert(m_args.begin(), "velqor-sim");
    for (std::string& a : m_args) m_ptrs.push_back(a.data());
  }
  int argc() { return static_cast<int>(m_ptrs.size()); }
  char** argv() { return m_ptrs.data(); }

 private:
  std::vector<std::string> m_args;
  std::vector<char*> m_ptrs;
};

// The name must match a whole argument, so "--vfs-overlay-root=/x" is not found. The first
// occurrence wins, and a name in last place counts as found with a null value.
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
    // The starting text tells a null that the lookup wrote from a pointer it never set.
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
    // Host and port are compared only in rows where control is true.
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
    // This has to stop the test on a mismatch, since the lines below dereference the optional.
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

// Range is checked before narrowing: cut to 16 bits, 70000 would pass as 4464 and 65536 as 0.
// Signs, blanks and trailing letters are refused, while leading zeros are allowed, so "00080"
// gives 80.
TEST(Options, PortIsAWholeDecimalNumberUpTo65535) {
  struct Case {
    const char* text;
    std::optional<uint16_t> port;
  };
  const Case cases[] = {
      {"9000", 9000}, {"0", 0}, {"65535", 65535}, {"00080", 80},
      {"65536", std::nullopt}, {"70000", std::nullopt}, {"-1", std::nullopt},
      {"+1", std::nullopt}, {"abc", std::nullopt}, {"8080abc", std::nullopt},
      {" 80", std::nullopt}, {"", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zv::startup::parse_port(c.text), c.port);
  }
}

// The overlay rows depend on the machine's file system: /dev/null exists but is no directory, and
// /tmp must be one.
TEST(Options, RefusedValuesGiveOneLineNamingTheOptionAndValue) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--simulator-control-port", "70000"},
       R"(Invalid value for --simulator-control-port: "70000" (a decimal port from 0 to 65535))"},
      {{"--simulator-control-host", "127.0.0.1", "--simulator-control-port", "8080abc"},
       R"(Invalid value for --simulator-control-port: "8080abc" (a decimal port from 0 to 65535))"},
      {{"--simulator-control-host", ""},
       R"(Invalid value for --simulator-control-host: "" (a host name or IPv4 address))"},
      {{"--simulator-control-host", "::1"},
       R"(Invalid value for --simulator-control-host: "::1" (IPv6 addresses are not supported; )"
       R"(a host name or IPv4 address))"},
      // The value is shown escaped: it cannot break the line.
      {{"--simulator-control-port", "1\n2"},
       R"(Invalid value for --simulator-control-port: "1\n2" (a decimal port from 0 to 65535))"},
      // The system stores are made under the overlay root.
      {{"--vfs-overlay-root", "/no/such/folder"},
       R"(Invalid value for --vfs-overlay-root: "/no/such/folder" (an existing directory))"},
      {{"--vfs-overlay-root", "/dev/null", "--simulator-control-port", "1"},
       R"(Invalid value for --vfs-overlay-root: "/dev/null" (an existing directory))"},
      {{"--vfs-overlay-root", ""},
       R"(Invalid value for --vfs-overlay-root: "" (an existing directory))"},
  };
  for (const Case& c : cases) {
    Argv argv(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    const zv::startup::Options options = zv::startup::parse_options(argv.argc(), argv.argv());
    ASSERT_TRUE(options.error.has_value());
    EXPECT_EQ(*options.error, c.error);
  }
  // A folder that exists is taken.
  Argv argv(std::vector<std::string>{"--vfs-overlay-root", "/tmp"});
  const zv::startup::Options options = zv::startup::parse_options(argv.argc(), argv.argv());
  EXPECT_FALSE(options.error.has_value());
  EXPECT_EQ(options.overlay_root, std::optional<std::string>("/tmp"));
}

}  // namespace
