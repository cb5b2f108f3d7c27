/*
 * Checks the firmware version text with its override, and the parsing, ordering, support rule and
 * text form of JsAPI versions. The firmware test works on state that outlives each call: Set puts
 * a record in force for later calls until Set with null brings back the built-in one. The JsAPI
 * tests build their values with version() and share nothing.
 */
#include "base/util/version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

ZvJsApiVersion version(uint16_t major, uint16_t minor, uint16_t patch, const char* pre = "") {
  ZvJsApiVersion v{major, minor, patch, {}};
  std::snprintf(v.pre_release, sizeof v.pre_release, "%s", pre);
  return v;
}

TEST(FirmwareVersion, BuiltInOverrideAndClear) {
  char text[32];
  ASSERT_TRUE(Zvutil_Version_ToStringFull(text, sizeof text));
  EXPECT_STREQ(text, "27.255.1.1207");
  ASSERT_TRUE(Zvutil_Version_ToString(text, sizeof text));
  EXPECT_STREQ(text, "255.1.1207");
  EXPECT_FALSE(Zvutil_Version_ToString(text, 5));
  EXPECT_FALSE(Zvutil_Version_ToString(text, 10));  // 10 characters need 11 bytes
  EXPECT_TRUE(Zvutil_Version_ToString(text, 11));

  // The record has no major part: the leading 27 stays while the other three numbers change.
  const ZvVersion override_record{1, 2, 3};
  Zvutil_Version_Set(&override_record);
  ASSERT_TRUE(Zvutil_Version_ToStringFull(text, sizeof text));
  EXPECT_STREQ(text, "27.1.2.3");
  ZvVersion record{};
  // Init fills the record from the override in force, not from the built-in values.
  Zvutil_Version_Init(&record);
  EXPECT_EQ(record.minor, 1);
  EXPECT_EQ(record.build, 3);
  uint16_t major = 0;
  uint16_t build = 0;
  // Unwanted outputs may be null, but not all four at once.
  EXPECT_EQ(Zvpub_SysInfo_GetFirmwareVersion(&major, nullptr, nullptr, &build), kzv_ok);
  EXPECT_EQ(major, 27);
  EXPECT_EQ(build, 3);

  // Needed so that the override does not reach tests run later in the same process.
  Zvutil_Version_Set(nullptr);
  ASSERT_TRUE(Zvutil_Version_ToStringFull(text, sizeof text));
  EXPECT_STREQ(text, "27.255.1.1207");
  EXPECT_EQ(Zvpub_SysInfo_GetFirmwareVersion(nullptr, nullptr, nullptr, nullptr),
            kzv_invalid_param);
}

TEST(JsApiVersion, Parse) {
  struct Case {
    const char* text;
    int result;
    ZvJsApiVersion expected;
  };
  // "*" stands for 6.0.0. The pre-release part holds 1 to 15 characters: a bare hyphen or 16
  // characters are refused.
  const Case cases[] = {
      {"6.0.0", 1, version(6, 0, 0)},
      {"6.1.0-beta", 1, version(6, 1, 0, "beta")},
      {"*", 1, version(6, 0, 0)},
      {"12.34.56-123456789012345", 1, version(12, 34, 56, "123456789012345")},
      {"6.1", 0, {}},
      {"6.1.0-", 0, {}},
      {"6.1.0-1234567890123456", 0, {}},
      {"6.1.0x", 0, {}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Old values in out show up if a successful parse leaves a field unset, such as an empty
    // pre-release text.
    ZvJsApiVersion out = version(9, 9, 9, "old");
    ASSERT_EQ(Zv_JsAPI_Version_Parse(c.text, &out), c.result);
    if (c.result == 1) {
      EXPECT_EQ(out.major, c.expected.major);
      EXPECT_EQ(out.minor, c.expected.minor);
      EXPECT_EQ(out.patch, c.expected.patch);
      EXPECT_STREQ(out.pre_release, c.expected.pre_release);
    }
  }
}

TEST(JsApiVersion, CompareAndSupport) {
  const ZvJsApiVersion v600 = version(6, 0, 0);
  const ZvJsApiVersion v610 = version(6, 1, 0);
  const ZvJsApiVersion v500 = version(5, 0, 0);
  const ZvJsApiVersion v599 = version(5, 9, 9);
  const ZvJsApiVersion v601 = version(6, 0, 1);
  const ZvJsApiVersion beta = version(6, 0, 0, "beta");
  const ZvJsApiVersion zero{};

  // The sign is the reverse of strcmp: -1 when the first version is newer, 1 when it is older. The
  // pre-release text is ignored, so beta compares equal to 6.0.0.
  EXPECT_EQ(Zv_JsAPI_Version_Compare(&v610, &v600), -1);
  EXPECT_EQ(Zv_JsAPI_Version_Compare(&v599, &v600), 1);
  EXPECT_EQ(Zv_JsAPI_Version_Compare(&v601, &v600), -1);
  EXPECT_EQ(Zv_JsAPI_Version_Compare(&beta, &v600), 0);

  struct Case {
    const ZvJsApiVersion* v;
    const ZvJsApiVersion* w;
    bool supported;
  };
  // An older or equal version is supported: 5.0.0 by 6.0.0, but not 6.1.0 by 6.0.0. A pre-release
  // is supported by the same pre-release but not by plain 6.0.0, although Compare gives 0 for that
  // pair. An all-zero version is refused on either side.
  const Case cases[] = {
      {&v500, &v600, true}, {&v600, &v600, true},  {&v610, &v600, false},
      {&beta, &v600, false}, {&beta, &beta, true}, {&zero, &v600, false},
      {&v600, &zero, false},
  };
  for (const Case& c : cases) {
    char left[kzv_js_api_version_text_size];
    char right[kzv_js_api_version_text_size];
    Zv_JsAPI_Version_ToString(c.v, left);
    Zv_JsAPI_Version_ToString(c.w, right);
    SCOPED_TRACE(std::string(left) + " by " + right);
    EXPECT_EQ(Zv_JsAPI_Version_IsSupportedBy(c.v, c.w), c.supported);
  }
}

TEST(JsApiVersion, ToStringAddsThePreReleaseText) {
  char text[kzv_js_api_version_text_size];
  const ZvJsApiVersion beta = version(6, 1, 0, "beta");
  Zv_JsAPI_Version_ToString(&beta, text);
  EXPECT_STREQ(text, "6.1.0-beta");
  const ZvJsApiVersion current = Zv_JsAPI_Version_GetCurrent();
  Zv_JsAPI_Version_ToString(&current, text);
  EXPECT_STREQ(text, "6.0.0");
}

}  // namespace
