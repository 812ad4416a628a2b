// The installed-theme look-up and the theme catalogue, over HTTP, against loopback asset CDNs.

#include <gtest/gtest.h>

#include "service_suite.hpp"
#include "support/raw_http.hpp"
#include "support/refusing_port.hpp"
#include "vantle_publish_core/testing/theme_support.hpp"
#include "workspace_fixture.hpp"

namespace {

namespace sfs = std::filesystem;
using base::http::TestReply;
using base::json::Value;
using test_support::TempWorkspace;

// Both CDNs are loaded at this path, and the failure messages quote the full address built from
// it.
constexpr const char* kIndexPath = "/themes/vantle-publish-themes.json";

class ThemeRoutes : public test_support::ServiceSuite {
protected:
    // The CDNs are created before the service because their base addresses are part of its
    // environment. They live for the whole suite, so replies put there by one test are still in
    // place for the next.
    static void SetUpTestSuite() {
        primary = new theme_test::Cdn;
        fallback = new theme_test::Cdn;
        start({"QUILLO_ASSET_CDN_PRIMARY=" + primary->base(), "QUILLO_ASSET_CDN_FALLBACK=" + fallback->base()});
    }
    static void TearDownTestSuite() {
        // The service is torn down before the CDNs it was pointed at are deleted.
        ServiceSuite::TearDownTestSuite();
        delete primary;
        delete fallback;
    }
    static test_support::Reply exists(const std::string& work_dir, const std::string& name) {
        return api().post("/theme/exists", Value::object({{"workDir", work_dir}, {"name", name}}));
    }
    static inline theme_test::Cdn* primary = nullptr;
    static inline theme_test::Cdn* fallback = nullptr;
};

// The look-up tries `__vantle/theme/<name>` first and `theme/<name>` second, and takes the first
// that is a folder with something in it. The answer gives the path relative to the work dir.
TEST_F(ThemeRoutes, FindsTheInstalledThemeFolder) {
    TempWorkspace both, second_only, empty, hidden, file, nested;
    both.write("__vantle/theme/paper/vantle-theme.yaml", "name: paper\n");
    both.write("theme/paper/vantle-theme.yaml", "name: paper\n");
    // An empty folder in the first place does not count, so the search goes on to the second,
    // where a file further down is enough.
    second_only.mkdir("__vantle/theme/paper");
    second_only.write("theme/paper/templates/post.html", "");
    empty.mkdir("__vantle/theme/paper");
    empty.mkdir("theme/paper");
    // A lone hidden file makes the folder count as filled; no theme config is needed.
    hidden.write("__vantle/theme/paper/.keep", "");
    // A plain file under the theme's name is passed over like a missing folder, and the second
    // place is used.
    file.write("__vantle/theme/paper", "not a folder");
    file.write("theme/paper/vantle-theme.yaml", "");
    // Names may contain a slash, so `group/paper` is found. `group` alone is found too, because it
    // has an entry, although that entry is not a theme config.
    nested.write("__vantle/theme/group/paper/vantle-theme.yaml", "");
    const std::string found = R"({"ok":true,"data":{"exists":true,"relPath":")";
    const std::string none = R"({"ok":true,"data":{"exists":false}})";
    // Blanks around a name are trimmed before the look-up. A blank name, one with `..` in it, an
    // absolute path and one with a NUL byte all answer `exists: false`, even where the path would
    // lead to a real folder. The NUL case passes its length, 7, since the string would otherwise
    // end after `paper`.
    struct Case {
        const TempWorkspace& ws;
        std::string name;
        std::string body;
    } cases[] = {
        {both, "paper", found + R"(__vantle/theme/paper"}})"},
        {both, " paper\t", found + R"(__vantle/theme/paper"}})"},
        {second_only, "paper", found + R"(theme/paper"}})"},
        {empty, "paper", none},
        {hidden, "paper", found + R"(__vantle/theme/paper"}})"},
        {file, "paper", found + R"(theme/paper"}})"},
        {nested, "group/paper", found + R"(__vantle/theme/group/paper"}})"},
        {nested, "group", found + R"(__vantle/theme/group"}})"},
        {both, "other", none},
        {both, "  ", none},
        {both, "../theme/paper", none},
        {both, "paper/..", none},
        {both, (both / "__vantle/theme/paper").string(), none},
        {both, std::string("paper\0x", 7), none},
    };
    for (const auto& c : cases) {
        auto r = exists(c.ws.str(), c.name);
        // A theme that is not found is still a successful reply; only a bad work dir gives a 400.
        EXPECT_EQ(r.status, 200u) << c.name;
        EXPECT_EQ(r.body, c.body) << c.ws.str() << " " << c.name;
    }

    // A work dir that is a file, that does not exist, or that carries a NUL byte gets the same
    // error, and the message repeats the path exactly as it was sent.
    for (const std::string& work_dir : {(file / "theme/paper/vantle-theme.yaml").string(), file.str() + "/absent",
                                        both.str() + std::string("\0x", 2)}) {
        auto r = exists(work_dir, "paper");
        EXPECT_EQ(r.status, 400u);
        EXPECT_EQ(r.code(), "workdir_invalid");
        EXPECT_EQ(r.message(), "not a directory: " + work_dir);
    }
}

// The primary is asked first, and the fallback only when the primary's reply cannot be used: a bad
// status, a body that does not parse or one that is too large. If both fail, the message has one
// line for each base, primary first.
TEST_F(ThemeRoutes, CatalogueFromTheFirstBaseThatAnswers) {
    const std::string p = primary->url(kIndexPath);
    const std::string f = fallback->url(kIndexPath);
    const std::string ok = R"({"ok":true,"data":{"themes":)";
    // Parse errors carry a position counted from 1. In `{"items":[]}` the missing `themes` is
    // noticed at the closing brace, column 12. In `{"themes":["a"]}` the wrong row ends at column
    // 14, after 11 characters of opening and the 3 of `"a"`.
    const std::string failed = "fetch theme index failed:\n";
    const TestReply missing{.status = 404, .body = "not found"};
    const TestReply broken{.status = 500, .body = "oops"};
    // The padding alone is 5 * 1048576 = 5242880 bytes, above the limit of 4194304. The JSON is
    // otherwise valid, so the size is the only reason to refuse it.
    const std::string big = R"({"themes":[],"pad":")" + std::string(5 << 20, 'x') + R"("})";
    struct Case {
        std::string what;
        TestReply primary, fallback;
        unsigned status;
        // Holds the whole reply body when the status is 200, and only the error message otherwise.
        std::string body_or_message;
        // False in the cases where the primary's list is good. Those give the fallback a 500, so
        // using it by mistake would also spoil the body.
        bool fallback_asked;
    } cases[] = {
        {"empty list", {.body = R"({"themes":[]})"}, broken, 200, ok + "[]}}", false},
        {"demo absent, null, set; keys skipped",
         {.body = R"({"v":2,"themes":[{"name":"a","version":"1","owner":"o","extra":[1]},)"
                  R"({"name":"b","version":"2","owner":"p","demo":null},)"
                  R"({"name":"c","version":" 3 ","owner":"q","demo":"https://c.example"}]})"},
         broken,
         200,
         ok + R"([{"name":"a","version":"1","owner":"o"},{"name":"b","version":"2","owner":"p"},)"
              R"({"name":"c","version":" 3 ","owner":"q","demo":"https://c.example"}]}})",
         false},
        {"rows and document as arrays",
         {.body = R"([[["a","1","o"],["b","2","p","https://b.example"],["c","3","q",null]]])"},
         broken,
         200,
         ok +
             R"([{"name":"a","version":"1","owner":"o"},{"name":"b","version":"2","owner":"p","demo":"https://b.example"},)"
             R"({"name":"c","version":"3","owner":"q"}]}})",
         false},
        {"primary 404, fallback without themes",
         missing,
         {.body = R"({"items":[]})"},
         400,
         failed + p + ": status 404 Not Found\n" + f + ": parse failed: missing field `themes` at line 1 column 12",
         true},
        {"a row without version, then a 500",
         {.body = R"({"themes":[{"name":"a","version":"1","owner":"o"},{"name":"b","owner":"p"}]})"},
         broken,
         400,
         failed + p + ": parse failed: themes[1]: missing field `version` at line 1 column 74\n" + f +
             ": status 500 Internal Server Error",
         true},
        {"a duplicate key and a row of the wrong type",
         {.body = R"({"themes":[{"name":"a","name":"b","version":"1","owner":"o"}]})"},
         {.body = R"({"themes":["a"]})"},
         400,
         failed + p + ": parse failed: themes[0]: duplicate field `name` at line 1 column 29\n" + f +
             ": parse failed: themes[0]: invalid type: string \"a\", expected struct ThemeMetaRow at line 1 column 14",
         true},
        {"a body over 4 MiB, then the fallback",
         {.body = big},
         {.body = R"({"themes":[{"name":"f","version":"1","owner":"o"}]})"},
         200,
         ok + R"([{"name":"f","version":"1","owner":"o"}]}})",
         true},
        {"a body over 4 MiB, then a 404",
         {.body = big},
         missing,
         400,
         failed + p + ": parse failed: http response body too large: GET " + p + "\n" + f + ": status 404 Not Found",
         true},
    };
    for (const auto& c : cases) {
        // Both replies are replaced for each case, so nothing carries over from the case before.
        primary->put(kIndexPath, c.primary);
        fallback->put(kIndexPath, c.fallback);
        // The CDN is shared and has already recorded requests from earlier cases, so only growth
        // during this call tells whether the fallback was asked.
        const std::size_t asked_before = fallback->targets().size();
        auto r = api().get("/theme/catalog");
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.status == 200) {
            EXPECT_EQ(r.body, c.body_or_message) << c.what;
        } else {
            EXPECT_EQ(r.code(), "theme_catalog") << c.what;
            EXPECT_EQ(r.message(), c.body_or_message) << c.what;
        }
        EXPECT_EQ(fallback->targets().size() > asked_before, c.fallback_asked) << c.what;
    }
}

TEST(ThemeCatalogue, PrimaryDownFallbackUp) {
    // Declared before the server, so it is destroyed after it and stays reachable for as long as
    // the server runs.
    theme_test::Cdn fallback;
    fallback.put(kIndexPath, R"({"themes":[{"name":"f","version":"1","owner":"o"}]})");
    const test_support::RefusingPort down;
    test_support::ServerProcess server(
        {"QUILLO_ASSET_CDN_PRIMARY=" + down.origin() + "/", "QUILLO_ASSET_CDN_FALLBACK=" + fallback.base() + "//"});
    auto r = test_support::Api(server.port()).get("/theme/catalog");
    EXPECT_EQ(r.body, R"({"ok":true,"data":{"themes":[{"name":"f","version":"1","owner":"o"}]}})");
    // Exactly one request, with a single leading slash in its path.
    EXPECT_EQ(fallback.targets(), std::vector<std::string>{kIndexPath});
}

// With neither base set there is nothing to fetch from, and the error names both settings instead
// of listing failed addresses.
TEST(ThemeCatalogue, NoBaseSet) {
    test_support::ServerProcess server;
    auto r = test_support::Api(server.port()).get("/theme/catalog");
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, R"({"ok":false,"error":{"code":"theme_catalog","message":"asset CDN not configured: )"
                      R"(QUILLO_ASSET_CDN_PRIMARY and QUILLO_ASSET_CDN_FALLBACK are empty"}})");
}

}  // namespace
