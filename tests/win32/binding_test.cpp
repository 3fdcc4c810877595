#include <gtest/gtest.h>
TEST(Binding, Placeholder) { EXPECT_TRUE(true); }
