/*
 * Checks that the MD5 of no bytes comes out as the standard's digest.
 */
#include <gtest/gtest.h>
#include "common/md5.h"
TEST(Smoke, Md5Empty) { EXPECT_EQ(qerith::DigestText(qerith::Bytes()), "d41d8cd98f00b204e9800998ecf8427e"); }
