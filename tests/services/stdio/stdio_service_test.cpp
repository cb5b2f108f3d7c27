// The standard-input service over real temporary files standing in for the process's streams.
#include "services/stdio/stdio_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using zv::services::StdioService;

class StdioServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(m_in, nullptr);
    ASSERT_NE(m_out, nullptr);
    ASSERT_EQ(Zv_Vos_EventFlagsCreate(&m_group, "stdin notify"), kzv_ok);
  }
  void TearDown() override {
    static_cast<void>(Zv_Vos_EventFlagsDelete(&m_group));
    std::fclose(m_in);
    std::fclose(m_out);
  }
  // C requires a reposition between writing and reading the same stream. Rewinding also clears the
  // end-of-file mark, so a test can supply more input after the service has reached the end.
  void give_input(const std::string& text) {
    std::fputs(text.c_str(), m_in);
    std::rewind(m_in);
  }
  uint32_t flags() {
    uint32_t out = 0;
    static_cast<void>(Zv_Vos_EventFlagsGet(&m_group, 0xFFFFFFFFu, &out, false, false, 0));
    return out;
  }

  // Members are built in the order declared, so both files must stay above m_service, which takes
  // them in its initialiser.
  FILE* m_in = std::tmpfile();
  FILE* m_out = std::tmpfile();
  ZvVosEventFlags m_group{};
  StdioService m_service{m_in, m_out};
};

TEST_F(StdioServiceTest, ReadStopsAtTheEndOfInputAndThenGivesZero) {
  give_input("abcd");
  char buffer[10] = {};
  EXPECT_EQ(m_service.read(buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(m_service.read(buffer, sizeof buffer), 0u);
}

TEST_F(StdioServiceTest, PollSetsTheRegisteredBitUntilTheInputEnds) {
  give_input("x");
  m_service.poll_input();
  EXPECT_EQ(flags(), 0u) << "no target registered";
  m_service.set_notify(&m_group, 3);
  m_service.poll_input();
  // The second argument of set_notify is a bit number, not a mask: 3 sets the value 8.
  EXPECT_EQ(flags(), 1u << 3);

  // Puts the whole group back to 0, so the check after the next poll cannot see the bit left by
  // the earlier one.
  ASSERT_EQ(Zv_Vos_EventFlagsSet(&m_group, 0, false), kzv_ok);
  char buffer[4] = {};
  // Four bytes are asked for and one is there, so the read has to run into the end of input, which
  // the next poll depends on.
  EXPECT_EQ(m_service.read(buffer, sizeof buffer), 1u);  // reaches the end
  m_service.poll_input();
  EXPECT_EQ(flags(), 0u) << "at the end of input the poll sets nothing";

  m_service.set_notify(nullptr, 3);
  // With input available again, only the missing target can explain why no bit is set.
  give_input("more");
  m_service.poll_input();
  EXPECT_EQ(flags(), 0u) << "a cleared target is not set";
}

TEST_F(StdioServiceTest, WriteHandsTheBytesToTheOutputAtOnce) {
  EXPECT_EQ(m_service.write("hello", 5), 5u);
  std::rewind(m_out);
  char buffer[8] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, m_out), 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
}

}  // namespace
