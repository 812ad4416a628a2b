/*
 * Pins how an error shows its layers of context and how a typed record is found through them. The
 * message is the outermost layer alone, while the chain and the report go on to the root cause.
 */
#include "base/err/error.hpp"

#include <gtest/gtest.h>

using base::err::Error;

TEST(Error, DisplayFormsFollowTheCauseChain) {
    Error inner("permission denied");
    // Wraps a copy, so that `inner` is still without context when its report is checked below.
    Error outer = Error(inner).context("open config").context("load workspace");
    EXPECT_EQ(outer.message(), "load workspace");
    EXPECT_EQ(outer.display_chain(), "load workspace: open config: permission denied");
    EXPECT_EQ(outer.display_report(), "load workspace\n\nCaused by:\n    0: open config\n    1: permission denied");
    // A single cause is listed without a number; numbering starts with two.
    EXPECT_EQ(Error("a").context("b").display_report(), "b\n\nCaused by:\n    a");
    EXPECT_EQ(inner.display_report(), "permission denied");
}

TEST(Error, TypedRecordSurvivesContextLayers) {
    struct Detail {
        int code;
    };
    Error e = Error("lower").with_record(Detail{7}).context("middle").context("outer");
    ASSERT_NE(e.find<Detail>(), nullptr);
    EXPECT_EQ(e.find<Detail>()->code, 7);
    // The lookup goes by exact type: the int inside Detail does not match.
    EXPECT_EQ(e.find<int>(), nullptr);
    EXPECT_EQ(Error("plain").find<Detail>(), nullptr);
    Error copy = e;
    EXPECT_EQ(copy.find<Detail>()->code, 7);
}
