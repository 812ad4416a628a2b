/*
 * Checks how the search section of a site configuration is read and what is derived from it: the
 * credentials in effect and the scope filter. Most tests are tables whose rows go through one
 * loop, with the row's input as the failure message where one is given. The reading tests start
 * from JSON text through `parse`, while the credential and filter tables set the fields of an
 * `AlgoliaConfig` directly, so they do not depend on the readers. Tests that need the admin key
 * variable set it through a scoped object.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json/reader.hpp"
#include "config.hpp"
#include "support/env_var.hpp"
#include "types.hpp"

namespace {

using vnkp_algolia::config::AlgoliaConfig;
using vnkp_algolia::config::parse_algolia_config;

// An empty result means that no configuration was found in valid JSON; a malformed test input is
// reported by the expectation.
std::optional<AlgoliaConfig> parse(const std::string& site_config) {
    auto value = base::json::parse(site_config);
    EXPECT_TRUE(value.has_value()) << site_config;
    return parse_algolia_config(*value);
}

// `index_name` shows which section was read and how. A section that is found but unreadable gives
// no configuration at all, while a readable one without a name gives an empty name. An object as
// the name becomes its compact JSON with the keys sorted, so {"b":1,"a":[true]} is expected as
// {"a":[true],"b":1}.
TEST(AlgoliaConfig, SectionKeysAndUnreadableSections) {
    struct Case {
        std::string site_config;
        std::optional<std::string> index_name;  // none: no configuration
    };
    const std::vector<Case> cases = {
        {R"({"title":"t"})", std::nullopt},
        {R"({"algolia":{"index_name":"a"}})", "a"},
        {R"({"algolia_search":{"index_name":"s"}})", "s"},
        {R"({"algolia":{"index_name":"a"},"algolia_search":{"index_name":"s"}})", "a"},
        // The first key wins even when it cannot be read.
        {R"({"algolia":{"push_on_export":"true"},"algolia_search":{"index_name":"s"}})", std::nullopt},
        {R"({"algolia":{"push_on_export":null}})", std::nullopt},
        {R"({"algolia":"on"})", std::nullopt},
        {R"({"algolia":null,"algolia_search":{"index_name":"s"}})", std::nullopt},
        {R"({"algolia":{"index_name":123}})", "123"},
        {R"({"algolia":{"index_name":null}})", ""},
        {R"({"algolia":{"index_name":{"b":1,"a":[true]}}})", R"({"a":[true],"b":1})"},
        // The array form is read in field order.
        {R"({"algolia":[true,"app","search","admin","idx"]})", "idx"},
        {R"({"algolia":[true,"app"]})", ""},
    };
    for (const auto& c : cases) {
        auto config = parse(c.site_config);
        // An assertion, because the row's name may be dereferenced only if both sides agree that
        // there is a configuration.
        ASSERT_EQ(config.has_value(), c.index_name.has_value()) << c.site_config;
        if (config) {
            EXPECT_EQ(config->index_name, *c.index_name) << c.site_config;
        }
    }
}

// One section mixes value kinds, to show that a field of an unexpected kind does not spoil its
// neighbours and that the unknown key "other" is ignored.
TEST(AlgoliaConfig, FieldReaders) {
    auto config = parse(R"({"algolia":{"push_on_export":true,"app_id":"APP1","api_key":7,"admin_key":"",
        "site":"  ","channel":null,"url_base":"https://x.test/docs/","body_selector":null,
        "title_selector":"h1","languages":["EN-us","pt_BR",5,"_x","zh-CN","de","de"],"other":1}})");
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->push_on_export);
    EXPECT_EQ(config->app_id, "APP1");
    // The number 7 is read as its JSON text.
    EXPECT_EQ(config->api_key, "7");
    EXPECT_EQ(config->admin_key, std::nullopt);
    // Blanks are not trimmed, so this site is present, unlike the empty `admin_key` above.
    EXPECT_EQ(config->site, "  ");
    EXPECT_EQ(config->channel, std::nullopt);
    EXPECT_EQ(config->url_base, "https://x.test/docs/");
    EXPECT_EQ(config->body_selector, ".markdown-body");
    EXPECT_EQ(config->title_selector, "h1");
    // "EN-us" is cut to "en" and "zh-CN" to "zh", "pt_BR" keeps its region, 5 is no string, "_x"
    // is empty after the cut, and the repeated "de" stays.
    EXPECT_EQ(config->languages, (std::vector<std::string>{"en", "pt-br", "zh", "de", "de"}));

    // An empty section still counts as a configuration, with every field at its default.
    auto defaults = parse(R"({"algolia":{}})");
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(defaults->push_on_export);
    EXPECT_EQ(defaults->body_selector, ".markdown-body");
    EXPECT_EQ(defaults->title_selector, std::nullopt);
    EXPECT_TRUE(defaults->languages.empty());
}

// A selector given as an array is not refused at this stage: it is kept as its JSON text.
// Languages given as a string or an object yield an empty list, not an error. In the last row "
// PT-BR " is trimmed first, and "-en" and "" drop out because nothing is left of them.
TEST(AlgoliaConfig, SelectorsAndLanguagesOfOtherKinds) {
    struct Case {
        std::string section;
        std::string body_selector;
        std::vector<std::string> languages;
    };
    const std::vector<Case> cases = {
        {R"({"body_selector":"","languages":"en"})", ".markdown-body", {}},
        {R"({"body_selector":[".a",".b"],"languages":{"a":"en"}})", R"([".a",".b"])", {}},
        {R"({"body_selector":"article","languages":[" PT-BR ","fr_CA","-en",""]})", "article", {"pt-br", "fr"}},
    };
    for (const auto& c : cases) {
        auto config = parse(R"({"algolia":)" + c.section + "}");
        ASSERT_TRUE(config) << c.section;
        EXPECT_EQ(config->body_selector, c.body_selector) << c.section;
        EXPECT_EQ(config->languages, c.languages) << c.section;
    }
}

// The configured key wins over the environment, and an environment value that is empty or not
// UTF-8 (the bytes ff fe) counts as no key. Without a usable application id there are no
// credentials, even when both keys are present.
TEST(AlgoliaCredentials, AdminKeyFromConfigurationOrEnvironment) {
    struct Case {
        std::string app_id;
        std::optional<std::string> admin_key;
        // A null pointer and an empty text are separate rows; neither yields a key.
        const char* environment;
        std::optional<std::string> key_in_effect;  // none: no credentials
    };
    const std::vector<Case> cases = {
        {"APP1", "conf-key", "env-key", "conf-key"},
        {"APP1", std::nullopt, "env-key", "env-key"},
        {"APP1", std::nullopt, "", std::nullopt},
        {"APP1", std::nullopt, nullptr, std::nullopt},
        {"APP1", std::nullopt, "\xff\xfe", std::nullopt},
        {"", "conf-key", "env-key", std::nullopt},
        // An id that is more than a host label never gets the key.
        {"app.evil.test", "conf-key", nullptr, std::nullopt},
        {"evil.test/x?", "conf-key", nullptr, std::nullopt},
        {"APP 1", "conf-key", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        // Created anew for each row and before the credentials are resolved, so it covers that row
        // alone.
        test_support::EnvVar env(vnkp_algolia::config::kAdminKeyVariable, c.environment);
        AlgoliaConfig config;
        config.app_id = c.app_id;
        config.admin_key = c.admin_key;
        auto credentials = vnkp_algolia::config::resolve_credentials(config);
        ASSERT_EQ(credentials.has_value(), c.key_in_effect.has_value()) << c.app_id;
        if (credentials) {
            EXPECT_EQ(credentials->app_id, c.app_id);
            EXPECT_EQ(credentials->admin_key, *c.key_in_effect);
        }
    }
}

// Goes through the reader, unlike the table above: the empty text must become an absent key there
// for the environment to be asked.
TEST(AlgoliaConfig, EmptyAdminKeyFallsBackToTheEnvironment) {
    test_support::EnvVar env(vnkp_algolia::config::kAdminKeyVariable, "env-key");
    auto config = parse(R"({"algolia":{"app_id":"APP1","admin_key":""}})");
    ASSERT_TRUE(config);
    auto credentials = vnkp_algolia::config::resolve_credentials(*config);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->admin_key, "env-key");
}

// The site comes before the channel, and " AND " appears only when both are set.
TEST(AlgoliaConfig, ScopeFilters) {
    struct Case {
        std::optional<std::string> site;
        std::optional<std::string> channel;
        std::string filters;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, ""},
        {"S", std::nullopt, "site:S"},
        {std::nullopt, "C", "channel:C"},
        {"S", "C", "site:S AND channel:C"},
    };
    for (const auto& c : cases) {
        AlgoliaConfig config;
        config.site = c.site;
        config.channel = c.channel;
        EXPECT_EQ(vnkp_algolia::config::scope_filters(config), c.filters);
    }
}

}  // namespace
