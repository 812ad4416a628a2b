#include "base/proc/shareable_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using base::proc::holds_url_credentials;
using base::proc::is_secret_env_name;

TEST(ShareableEnv, SecretNamesByTheirWords) {
    for (const char* name : {"DB_PASS", "GITHUB_PAT", "NPM_CONFIG__AUTH", "API_KEY", "STRIPE_APIKEY", "MY_SECRET",
                             "GH_TOKEN", "SMTP_PASSWD", "ADMIN_PASSWORD", "GPG_PASSPHRASE", "AWS_CREDENTIALS",
                             "GCP_CREDENTIAL_FILE", "SSH_PRIVATE", "SESSION", "auth_cookie", "key"}) {
        EXPECT_TRUE(is_secret_env_name(name)) << name;
    }
    for (const char* name : {"MONKEY", "KEYBOARD_LAYOUT", "PATH", "HOME", "PASSAGE", "PATTERN", "AUTHOR_NAME",
                             "TOKENIZER", "DATABASE_URL", ""}) {
        EXPECT_FALSE(is_secret_env_name(name)) << name;
    }
}

TEST(ShareableEnv, CredentialsInUrls) {
    for (const char* value : {"postgres://u:pw@h/db", "https://user:p%40ss@example.com", "x redis://:pw@h:6379 y",
                              "a,git+ssh://me:x@host/repo"}) {
        EXPECT_TRUE(holds_url_credentials(value)) << value;
    }
    for (const char* value : {"https://example.com", "ssh://git@github.com/x", "https://example.com/a:b@c",
                              "mailto:me@example.com", "://u:p@h", "plain"}) {
        EXPECT_FALSE(holds_url_credentials(value)) << value;
    }
}

TEST(ShareableEnv, AnswersAsForUnsetVariables) {
    ::setenv("SHAREABLE_ENV_TEST_PLAIN", "v", 1);
    ::setenv("SHAREABLE_ENV_TEST_TOKEN", "v", 1);
    ::setenv("SHAREABLE_ENV_TEST_URL", "mysql://root:root@localhost/db", 1);
    ::setenv("SHAREABLE_ENV_TEST_BAD", "\xff", 1);
    EXPECT_EQ(base::proc::shareable_env("SHAREABLE_ENV_TEST_PLAIN"), "v");
    EXPECT_EQ(base::proc::shareable_env("SHAREABLE_ENV_TEST_TOKEN"), std::nullopt);
    EXPECT_EQ(base::proc::shareable_env("SHAREABLE_ENV_TEST_URL"), std::nullopt);
    EXPECT_EQ(base::proc::shareable_env("SHAREABLE_ENV_TEST_BAD"), std::nullopt);
    EXPECT_EQ(base::proc::shareable_env("SHAREABLE_ENV_TEST_UNSET"), std::nullopt);
}

}  // namespace
