#include <gtest/gtest.h>

#include "base/url/redact.hpp"

namespace {

TEST(UrlRedacted, WhatNamesAUserOrCarriesASecretIsHidden) {
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"https://alice:s3cret@host/r.git", "https://***@host/r.git"},
        {"https://TOKEN@host:8443/r.git", "https://***@host:8443/r.git"},
        {"http://a:b@c@host/x?q=1", "http://***@host/x?q=1"},
        {"https://host/a@b", "https://host/a@b"},
        {"https://host?to=a@b", "https://host?to=a@b"},
        {"git@host:team/r.git", "***@host:team/r.git"},
        {"/srv/plain", "/srv/plain"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(base::url::redacted(c.url), c.shown) << c.url;
}

}  // namespace
