#include "base/proc/shareable_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using base::proc::holds_url_credentials;
using base::proc::is_secret_env_name;

TEST(ShareableEnv, SecretNamesByTheirWords) {
    struct Case {
        const char* name;
        bool secret;
    };
    const Case cases[] = {
        {"DB_PASS", true},
        {"GITHUB_PAT", true},
        {"NPM_CONFIG__AUTH", true},
        {"API_KEY", true},
        {"STRIPE_APIKEY", true},
        {"MY_SECRET", true},
        {"GH_TOKEN", true},
        {"SMTP_PASSWD", true},
        {"ADMIN_PASSWORD", true},
        {"PGPASSWORD", true},
        {"PG_PASSWORD", true},
        {"MYSQL_PWD", true},
        {"SENTRY_DSN", true},
        {"dsn", true},
        {"GPG_PASSPHRASE", true},
        {"SSH_PRIVATE_KEY", true},
        {"APP_PRIVATE", true},
        {"SESSION", true},
        {"FLASK_SESSION_ID", true},
        {"auth_cookie", true},
        {"COOKIE_JAR", true},
        {"AWS_CREDENTIALS", true},
        {"GCP_CREDENTIAL_FILE", true},
        {"key", true},
        {"MONKEY", false},
        {"KEYBOARD_LAYOUT", false},
        {"PATH", false},
        {"HOME", false},
        {"PASSAGE", false},
        {"PATTERN", false},
        {"AUTHOR_NAME", false},
        {"TOKENIZER", false},
        {"DATABASE_URL", false},
        {"OLDPWD", false},
        {"DSNAME", false},
        {"DBPASSWD", true},
        {"PASSWORDLESS", false},
        {"SESSIONS", false},
        {"PRIVATEER", false},
        {"COOKIES_DIR", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_secret_env_name(c.name), c.secret) << c.name;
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
