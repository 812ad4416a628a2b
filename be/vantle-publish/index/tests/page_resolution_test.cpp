/*
 * Checks how a post and its folder settings become a resolved page: which template is chosen,
 * which breadcrumbs are built and what the error says when no template is found. The fixture loads
 * one set of posts and folders into an in-memory index, and the tests resolve pages either from a
 * post or from a request URL. Breadcrumbs are flattened by trail into one string, so titles,
 * links, order and end markers are compared together. Expected URLs are mostly asked from the same
 * index instead of being written out.
 */
#include <gtest/gtest.h>

#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/testing/index_support.hpp"

namespace vantle_publish_core::memory_index {
namespace {

using test::note;

// Writes each crumb as title(url), then F for the first and L for the last, then a space; a lone
// crumb flagged as both would end in "FL".
std::string trail(const std::vector<domain::BreadcrumbItem>& items) {
    std::string out;
    for (const auto& i : items)
        out += i.title + "(" + i.url + ")" + (i.is_first ? "F" : "") + (i.is_last ? "L" : "") + " ";
    return out;
}

class Pages : public ::testing::Test {
protected:
    void SetUp() override {
        snapshot::IndexRebuildInput in;
        // The posts differ in the one setting a test looks at: own.md has a template, blank.md has
        // one made of a space, and the guide folder's index is named _index.md instead of
        // index.md.
        in.posts = {note("/index.md", "title: Home"),
                    note("/docs/index.md", "title: Docs"),
                    note("/docs/guide/_index.md", "title: Guide"),
                    note("/docs/guide/intro.md", "title: Intro\nslug: intro"),
                    note("/docs/own.md", "title: Own\ntemplate: post.html"),
                    note("/docs/blank.md", "title: Blank\ntemplate: ' '"),
                    note("/drafts/d.md", "title: D\ndraft: true"),
                    note("/cfg/page.md", "title: Page"),
                    note("/intl/page.md", "title: Page")};
        in.aliases_by_path["/drafts/d.md"] = {"/old/d.html"};
        in.folders["/docs/"].template_ = "doc.html";
        in.folders["/cfg/"].storage_scatter = true;
        // Three forms of configured crumb: a wiki link with a label, a wiki link to nothing, and a
        // plain title with its own URL.
        in.folders["/cfg/"].breadcrumbs =
            std::vector<dir_config::Breadcrumb>{{base::json::Value("[[intro|Start]]"), std::nullopt},
                                                {base::json::Value("[[nothing]]"), std::nullopt},
                                                {base::json::Value("Guide"), base::json::Value("~/g/")}};
        // Text can be translated in two ways: by a message key after "@i18n:", or by a map from
        // language to text with "_default" as the fallback. The map form works for URLs too.
        in.folders["/intl/"].breadcrumbs = std::vector<dir_config::Breadcrumb>{
            {base::json::Value("@i18n:crumb.start"), std::nullopt},
            {base::json::Value(base::json::Object{{"_default", "Guide"}, {"zh_CN", "指南"}}),
             base::json::Value(base::json::Object{{"_default", "~/g/"}, {"zh_CN", "~/zh/g/"}})}};
        in.default_project_template = "project.html";
        index.reset_posts(std::move(in));
        index.set_base_prefix("/site/");
    }
    // A post without a URL is resolved under /req.html. If resolving fails, the failure is
    // recorded and an empty page returned, so the test continues.
    domain::ResolvedPage page(const std::string& path) {
        auto post = index.find_by_path(path);
        auto resolved = index.resolve_page_from_post(index.get_post_url(path).value_or("/req.html"), post, nullptr);
        EXPECT_TRUE(resolved) << (resolved ? "" : resolved.error().message());
        return resolved ? *resolved : domain::ResolvedPage{};
    }
    index::MemoryPostIndex index{""};
};

TEST_F(Pages, Templates) {
    EXPECT_EQ(page("/docs/own.md").template_, "post.html");
    // A blank template counts as unset, so the folder's doc.html applies. The root index has no
    // folder template either and gets the project default.
    EXPECT_EQ(page("/docs/blank.md").template_, "doc.html");
    EXPECT_EQ(page("/index.md").template_, "project.html");
}

TEST_F(Pages, MissingTemplate) {
    index.set_default_templates(std::nullopt, std::nullopt);
    // With the other defaults cleared, the theme's is the last candidate. It is blank, so it is
    // rejected too, but the message still quotes it as Some("  ") to show what was configured.
    index.mutate([](snapshot::IndexSnapshot& s) { s.default_theme_template = "  "; });
    auto post = index.find_by_path("/index.md");
    auto failed = index.resolve_page_from_post("/x.html", post, nullptr);
    ASSERT_FALSE(failed);
    const std::string head =
        "template not configured for url_path=/x.html logical_path=/index.md post.template=None "
        "folder.template=None project.default_template=None theme.default_template=Some(\"  \")";
    const std::string advice = "; check vantle.yaml folders.*.template / default_template and theme default_template";
    EXPECT_EQ(failed.error().message(), head + advice);
    // Template roots appear between the list of candidates and the advice once they are set, and
    // the extend directory is named only when it has a value.
    index.set_template_roots({"/t", "/t/tpls", std::nullopt});
    EXPECT_EQ(index.resolve_page_from_post("/x.html", post, nullptr).error().message(),
              head + "; theme_dir=/t tpls_dir=/t/tpls" + advice);
    index.set_template_roots({"/t", "/t/tpls", "/e"});
    EXPECT_EQ(index.resolve_page_from_post("/x.html", post, nullptr).error().message(),
              head + "; theme_dir=/t tpls_dir=/t/tpls extend_templates_dir=/e" + advice);
}

TEST_F(Pages, ResolvedThroughUrls) {
    // An unknown URL is not an error: the outer result succeeds and holds an empty optional, so
    // callers must check both layers.
    auto none = index.resolve_page("/nothing.html", nullptr);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // The draft is reached through its alias. The page keeps the requested URL, while the draft's
    // own crumb has no link.
    auto draft = index.resolve_page("/old/d.html", nullptr);
    ASSERT_TRUE(draft && *draft);
    EXPECT_EQ((*draft)->url_path, "/old/d.html");
    EXPECT_EQ((*draft)->breadcrumbs.back().url, "");
    EXPECT_EQ((*draft)->url_query, std::nullopt);
}

TEST_F(Pages, Breadcrumbs) {
    const auto url = [&](const std::string& p) { return *index.get_post_url(p); };
    // Each folder on the way down adds a crumb from its index post, whether that is named index.md
    // or _index.md.
    EXPECT_EQ(trail(page("/docs/guide/intro.md").breadcrumbs),
              "Home(" + url("/index.md") + ")F Docs(" + url("/docs/index.md") + ") Guide(" +
                  url("/docs/guide/_index.md") + ") Intro(" + url("/docs/guide/intro.md") + ")L ");
    // A folder's index post is both the folder's crumb and the page itself, yet it must appear
    // only once.
    EXPECT_EQ(trail(page("/docs/guide/_index.md").breadcrumbs), "Home(" + url("/index.md") + ")F Docs(" +
                                                                    url("/docs/index.md") + ") Guide(" +
                                                                    url("/docs/guide/_index.md") + ")L ");
    auto configured = page("/cfg/page.md");
    // Home goes before the configured crumbs and the page after them. An unresolved wiki link
    // stays as raw text with an empty URL, and "~" is replaced by the base prefix, so "~/g/"
    // becomes "/site//g/".
    EXPECT_EQ(trail(configured.breadcrumbs), "Home(" + url("/index.md") + ")F Start(" + url("/docs/guide/intro.md") +
                                                 ") [[nothing]]() Guide(/site//g/) Page(" + url("/cfg/page.md") +
                                                 ")L ");
    // The folder's storage_scatter setting reaches the page as hash_scatter in its query.
    EXPECT_EQ(configured.url_query, (base::json::Object{{"hash_scatter", true}}));
}

TEST_F(Pages, BreadcrumbsInTheRequestLanguage) {
    auto bundle = std::make_shared<i18n::lang::LangBundle>();
    // The message exists in zh_CN alone and is itself a wiki link, so it has to be translated
    // before links are resolved.
    i18n::lang::merge_lang_message(*bundle, "zh_CN", {{"crumb.start", "[[intro|开始]]"}});
    const config_i18n::I18nResolveContext zh{"zh_CN", "en_US", bundle};
    const auto url = [&](const std::string& p) { return *index.get_post_url(p); };
    const auto post = index.find_by_path("/intl/page.md");
    const auto in_zh = index.resolve_page_from_post(url("/intl/page.md"), post, &zh);
    ASSERT_TRUE(in_zh);
    EXPECT_EQ(trail(in_zh->breadcrumbs), "Home(" + url("/index.md") + ")F 开始(" + url("/docs/guide/intro.md") +
                                             ") 指南(/site//zh/g/) Page(" + url("/intl/page.md") + ")L ");
    // Without an English message the crumb shows the key as written and has no link, while the
    // maps fall back to "_default".
    const config_i18n::I18nResolveContext en{"en_US", "en_US", bundle};
    const auto in_en = index.resolve_page(url("/intl/page.md"), &en);
    ASSERT_TRUE(in_en && *in_en);
    EXPECT_EQ(
        trail((*in_en)->breadcrumbs),
        "Home(" + url("/index.md") + ")F @i18n:crumb.start() Guide(/site//g/) Page(" + url("/intl/page.md") + ")L ");
}

}  // namespace
}  // namespace vantle_publish_core::memory_index
