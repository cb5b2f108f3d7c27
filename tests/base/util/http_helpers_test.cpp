/*
 * Checks a URL splitter and an HTTP date reader against tables of input and expected result. Each
 * splitter row gets fresh zeroed buffers, and its status is compared first, so a refused URL is
 * judged by status alone. The date reader reports failure as 0. One test changes the TZ variable
 * of the whole process and puts it back before it ends.
 */
#include "base/util/http_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SplitCase {
  const char* url;
  ZvStatus status;
  const char* scheme;
  const char* host;
  uint16_t port;
  const char* path;
};

TEST(HttpSplitUrl, SplitsWellFormedUrlsAndRefusesMalformedOnes) {
  // The rows keep pointers into these strings, so they must outlive the table. A host of 127
  // characters is accepted and one of 128 refused.
  const std::string host127(127, 'h');
  const std::string url127 = "ws://" + host127 + "/x";
  const std::string url128 = "ws://" + std::string(128, 'h') + "/x";
  // Parts left out are filled in: wss without a port gives 443, ws and http give 80; without a
  // scheme, port 443 gives https and no port gives http on 80. Leading blanks are skipped and the
  // path stops at a carriage return.
  const SplitCase cases[] = {
      {"wss://relay.example.com:443/bridge/", kzv_ok, "wss", "relay.example.com", 443, "/bridge/"},
      {"wss://relay.example.com/bridge/", kzv_ok, "wss", "relay.example.com", 443, "/bridge/"},
      {"http://example.com", kzv_ok, "http", "example.com", 80, "/"},
      {"ws://127.0.0.1:9000/sim?x=1", kzv_ok, "ws", "127.0.0.1", 9000, "/sim?x=1"},
      {" \texample.com:443/a", kzv_ok, "https", "example.com", 443, "/a"},
      {"example.com?q=1", kzv_ok, "http", "example.com", 80, "?q=1"},
      {"ws://h/path\r\nInjected: 1", kzv_ok, "ws", "h", 80, "/path"},
      {url127.c_str(), kzv_ok, "ws", host127.c_str(), 80, "/x"},
      {url128.c_str(), kzv_error, "", "", 0, ""},
      {"ws://h:70000/", kzv_error, "", "", 0, ""},
      {"ws://h:x1/", kzv_error, "", "", 0, ""},
      {"ws://h:/", kzv_error, "", "", 0, ""},
      {"://h/", kzv_error, "", "", 0, ""},
      {"toolongscheme://h/", kzv_error, "", "", 0, ""},
      {"ws:/h//x://", kzv_error, "", "", 0, ""},
      {"ws://h:80x", kzv_error, "", "", 0, ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.url);
    char scheme[kzv_http_scheme_size] = {};
    char host[kzv_http_host_size] = {};
    uint16_t port = 0;
    char path[256] = {};
    ASSERT_EQ(Zv_Http_SplitUrl(c.url, scheme, host, &port, path, sizeof path), c.status);
    if (c.status != kzv_ok) continue;
    EXPECT_STREQ(scheme, c.scheme);
    EXPECT_STREQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_STREQ(path, c.path);
  }
}

TEST(HttpSplitUrl, NullUrlAndPathLongerThanBufferAreErrors) {
  EXPECT_EQ(Zv_Http_SplitUrl(nullptr, nullptr, nullptr, nullptr, nullptr, 0), kzv_error);
  char path[8];
  // "/1234567" is 8 characters and needs 9 bytes with its NUL; "/123456" needs exactly the 8 there
  // are.
  EXPECT_EQ(Zv_Http_SplitUrl("ws://h/1234567", nullptr, nullptr, nullptr, path, sizeof path),
            kzv_error);
  EXPECT_EQ(Zv_Http_SplitUrl("ws://h/123456", nullptr, nullptr, nullptr, path, sizeof path),
            kzv_ok);
  EXPECT_STREQ(path, "/123456");
  // The slash and 2047 letters make 2048 characters, refused although 4096 bytes would hold them:
  // the length has a limit of its own.
  const std::string long_path = "ws://h/" + std::string(2047, 'p');
  std::string big(4096, '\0');
  EXPECT_EQ(Zv_Http_SplitUrl(long_path.c_str(), nullptr, nullptr, nullptr, big.data(), 4096),
            kzv_error);
}

TEST(HttpParseDate, ReadsHttpDatesAsUtcSeconds) {
  struct DateCase {
    const char* text;
    uint32_t seconds;
  };
  // 4294967295 is the last second that fits in 32 bits; one second later gives 0, like the
  // malformed texts.
  const DateCase cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"sun, 06 NOV 1994 08:49:37 GMT", 784111777},
      {"Thu, 01 Jan 1970 00:00:01 GMT", 1},
      {"Sun, 07 Feb 2106 06:28:15 GMT", 4294967295u},
      {"Sun, 07 Feb 2106 06:28:16 GMT", 0},
      {"Sun, 06 Nov 1969 08:49:37 GMT", 0},
      {"Sun, 06 Nvm 1994 08:49:37 GMT", 0},
      {"Sun, 32 Nov 1994 08:49:37 GMT", 0},
      {"Sun, 06 Nov 1994 24:00:00 GMT", 0},
      {"Sun, 06 Nov 1994 08:60:00 GMT", 0},
      {"Sun, 06 Nov 1994 08:49", 0},
      {"120", 0},
      {"", 0},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Zv_Http_ParseDate(c.text), c.seconds);
  }
  EXPECT_EQ(Zv_Http_ParseDate(nullptr), 0u);
}

TEST(HttpParseDate, DoesNotDependOnTheLocalTimeZone) {
  const char* saved = getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv; afterwards saved only tells
  // whether TZ was set.
  const std::string previous = saved != nullptr ? saved : "";
  setenv("TZ", "Europe/London", 1);
  tzset();
  // A summer date: a conversion through local time would be an hour off here.
  EXPECT_EQ(Zv_Http_ParseDate("Wed, 01 Jul 2020 12:00:00 GMT"), 1593604800u);
  // An unset TZ means the system's zone while an empty one means UTC, so the two are restored
  // differently.
  if (saved != nullptr) setenv("TZ", previous.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
