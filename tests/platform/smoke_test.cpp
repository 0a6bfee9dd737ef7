/*
 * Checks only that the test target builds, links and runs one passing test.
 */
#include <gtest/gtest.h>

TEST(Build, Compiles) { SUCCEED(); }
