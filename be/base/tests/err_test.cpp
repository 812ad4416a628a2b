/*
 * Pins how an Error with added contexts prints: as its outermost message, a one-line chain and a
 * multi-line report.
 */
#include "base/err.hpp"

#include <gtest/gtest.h>

using base::err::Error;

TEST(Error, DisplayFormsFollowTheCauseChain) {
    Error inner("permission denied");
    Error outer = Error(inner).context("open config").context("load workspace");
    EXPECT_EQ(outer.message(), "load workspace");
    EXPECT_EQ(outer.display_chain(), "load workspace: open config: permission denied");
    EXPECT_EQ(outer.display_report(),
              "load workspace\n\nCaused by:\n    0: open config\n    1: permission denied");
    // A single cause is listed without an index, unlike the two above.
    EXPECT_EQ(Error("a").context("b").display_report(), "b\n\nCaused by:\n    a");
    EXPECT_EQ(inner.display_report(), "permission denied");
}
