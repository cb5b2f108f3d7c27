#include "plix/model/schema.h"

#include <gtest/gtest.h>

TEST(Schema, FingerprintMatchesTheTables) { EXPECT_EQ(schema_fingerprint(), 0x22CDC9DBu); }
