/*
 * Checks that status_text joins code and phrase, and that reason_phrase gives a fixed placeholder
 * for 299.
 */
#include "base/http/status.hpp"

#include <gtest/gtest.h>

TEST(HttpStatus, ReasonPhrases) {
    EXPECT_EQ(base::http::status_text(404), "404 Not Found");
    EXPECT_EQ(base::http::status_text(200), "200 OK");
    EXPECT_EQ(base::http::status_text(503), "503 Service Unavailable");
    EXPECT_EQ(base::http::reason_phrase(299), "<unknown status code>");
}
