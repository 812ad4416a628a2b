/*
 * Renders small Markdown notes containing wiki links through the real HTML renderer and checks
 * what the inner-link callback makes of them. The fixture's index and engine are shared: the
 * engine holds the index, the callback is set up with the engine, and the engine hands each target
 * to whichever resolver was last given to set_assets. A test therefore has to choose the resolver
 * before it calls render.
 */
#include "vantle_publish_core/render/md_callbacks.hpp"

#include <gtest/gtest.h>

#include "vantle_markdown/render.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/inner_link.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/testing/index_support.hpp"

namespace vantle_publish_core::render::md_callbacks {
namespace {

using vantle_markdown::inner_link::InnerLinkResolveError;

// Resolves as the publish runtime does: relative to the page's file under the content root.
class IndexResolver : public engine::AssetResolver {
public:
    explicit IndexResolver(std::weak_ptr<const engine::PublishEngine> engine) : engine_(std::move(engine)) {}
    std::expected<std::optional<std::string>, InnerLinkResolveError> resolve_inner_link(
        std::string_view current_page_path, std::string_view target) const override {
        // A page path such as "/notes/a.md" becomes "/w/notes/a.md" under the made-up root, while
        // an empty path stays empty instead of turning into the root itself.
        const auto found = inner_link::resolve_inner_link(
            {engine_.lock(), "/w", current_page_path.empty() ? "" : "/w" + std::string(current_page_path)}, target);
        if (!found) return std::unexpected(found.error());
        if (!*found) return std::nullopt;
        return (*found)->url;
    }

private:
    // Weak because the engine keeps the resolver it is given; a shared pointer back to it would
    // form a cycle and neither would be freed.
    std::weak_ptr<const engine::PublishEngine> engine_;
};

class WikiLinkHook : public ::testing::Test {
protected:
    void SetUp() override {
        memory_index::snapshot::IndexRebuildInput in;
        in.posts = {test::note("/notes/intro.md", "title: Intro\nslug: intro"), test::note("/notes/b.md", "title: B")};
        index->reset_posts(std::move(in));
    }
    base::Result<std::string> render(std::string_view markdown, bool soft_fail = false) {
        vantle_markdown::MdRenderOptions options;
        options.soft_fail_inner_links = soft_fail;
        setup_inner_link_callback(engine, options, "/notes/a.md");
        return vantle_markdown::markdown_to_html(markdown, options);
    }

    // Declared before the engine, whose initializer uses it; SetUp can fill it afterwards because
    // both hold the same object.
    std::shared_ptr<memory_index::index::MemoryPostIndex> index =
        std::make_shared<memory_index::index::MemoryPostIndex>("");
    std::shared_ptr<engine::PublishEngine> engine =
        std::make_shared<engine::PublishEngine>(index, nullptr, std::make_shared<const site::SiteConfig>());
};

TEST_F(WikiLinkHook, TargetsBecomePostUrls) {
    engine->set_assets(std::make_shared<IndexResolver>(engine));
    const auto html = render("[[intro]] and [[./b|Bee]]\n");
    ASSERT_TRUE(html) << html.error().display_chain();
    EXPECT_NE(html->find("href=\"" + *index->get_post_url("/notes/intro.md") + "\""), std::string::npos) << *html;
    EXPECT_NE(html->find("href=\"" + *index->get_post_url("/notes/b.md") + "\""), std::string::npos) << *html;
}

TEST_F(WikiLinkHook, FailuresNameTheNote) {
    struct Case {
        bool with_resolver;
        std::string raw;
        std::string detail_start;
    };
    for (const Case& c : {Case{false, "intro (in `/notes/a.md`)", "asset resolver: AssetResolver not configured"},
                          Case{true, "nothing (in `/notes/a.md`)", "no matching post\ntried:"}}) {
        // The null resolver in the first case clears the slot, so that failure comes from the
        // missing resolver and not from the index.
        engine->set_assets(c.with_resolver ? std::make_shared<IndexResolver>(engine) : nullptr);
        const auto html = render(c.with_resolver ? "[[nothing]]\n" : "[[intro]]\n");
        ASSERT_FALSE(html);
        EXPECT_EQ(html.error().message(), vantle_markdown::inner_link_failure_message);
        const auto* record = html.error().find<InnerLinkResolveError>();
        ASSERT_TRUE(record);
        const auto& u = std::get<InnerLinkResolveError::Unresolved>(record->variant());
        // Without a resolver the raw text is the bare target; with one it also carries the page
        // the link stands in.
        EXPECT_EQ(u.raw, c.with_resolver ? c.raw : "intro");
        EXPECT_TRUE(u.detail.starts_with(c.detail_start)) << u.detail;
    }
    // The resolver from the last case is still set, so the same unmatched link that failed above
    // now renders because of the soft-fail flag alone.
    EXPECT_TRUE(render("[[nothing]]\n", true));
}

}  // namespace
}  // namespace vantle_publish_core::render::md_callbacks
