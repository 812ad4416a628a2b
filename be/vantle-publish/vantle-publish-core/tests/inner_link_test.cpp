/*
 * Tests how the text of an inner link becomes a post URL. A small index is loaded into a
 * PublishEngine, and resolve_inner_link tries slug, title and then path, relative to the current
 * document. Its result has three forms: a target, a success without a target for text that is no
 * inner link, and an error that is either ambiguous or unresolved with the list of attempts. The
 * final test feeds the same resolver into backlink collection, so both agree on where a link
 * leads.
 */
#include "vantle_publish_core/inner_link.hpp"

#include <gtest/gtest.h>

#include "vantle_publish_core/backlinks.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/testing/index_support.hpp"

namespace vantle_publish_core::inner_link {
namespace {

using test::note;
using vantle_markdown::inner_link::InnerLinkMatchKind;

// The prefix is what home-relative links receive in front.
std::shared_ptr<const site::SiteConfig> site_with_prefix(std::string prefix) {
    site::SiteConfig s;
    s.base_prefix = std::move(prefix);
    return std::make_shared<const site::SiteConfig>(s);
}

// Gives each test a fresh index and engine over the same posts. The engine shares the index, so
// posts loaded in SetUp are visible through it.
class InnerLinks : public ::testing::Test {
protected:
    void SetUp() override {
        memory_index::snapshot::IndexRebuildInput in;
        // The posts collide on purpose: two share the slug "dup", two share a title, two share the
        // file name faq.md, "beta" is the slug of one and the title of another, and guide exists
        // both as a page and as a folder index. One draft has no URL.
        in.posts = {note("/notes/a.md", "title: Alpha"),
                    note("/notes/getting.md", "title: Getting Started\nslug: getting"),
                    note("/x/one.md", "slug: dup"),
                    note("/y/two.md", "slug: dup"),
                    note("/t/a.md", "title: Same Title\nslug: same-a"),
                    note("/t/b.md", "title: Same Title\nslug: same-b"),
                    note("/s/b1.md", "title: First\nslug: beta"),
                    note("/s/b2.md", "title: beta\nslug: other"),
                    note("/notes/guide/index.md", "title: Guide Index"),
                    note("/notes/guide.md", "title: Guide Page"),
                    note("/drafts/d.md", "title: Drafty\nslug: drafty\ndraft: true"),
                    note("/p/faq.md", "title: FAQ P\nslug: faq-p"),
                    note("/q/faq.md", "title: FAQ Q\nslug: faq-q"),
                    note("/deep/path/zeta-note.md", "title: Zeta\nslug: zeta")};
        index->reset_posts(std::move(in));
    }

    // The current document is a filesystem path below the content root /w/content, so the default
    // stands for the logical path /notes/a.md.
    InnerLinkOutcome resolve(std::string_view raw, std::string current = "/w/content/notes/a.md") const {
        return resolve_inner_link({engine, "/w/content", std::move(current)}, raw);
    }
    // Yields "?" for a post without a URL, so a comparison fails visibly instead of reading an
    // empty value.
    std::string url(std::string_view path) const { return index->get_post_url(path).value_or("?"); }
    // Reduces an outcome to text for comparison and failure messages. "(resolved)" also covers a
    // success without a target.
    std::string detail(const InnerLinkOutcome& outcome) const {
        if (outcome) return "(resolved)";
        const auto* u = std::get_if<InnerLinkResolveError::Unresolved>(&outcome.error().variant());
        return u ? u->detail : "(ambiguous)";
    }

    // Must stay declared before engine, whose initializer uses it; members are initialized in
    // declaration order.
    std::shared_ptr<memory_index::index::MemoryPostIndex> index =
        std::make_shared<memory_index::index::MemoryPostIndex>("");
    std::shared_ptr<engine::PublishEngine> engine =
        std::make_shared<engine::PublishEngine>(index, nullptr, site_with_prefix(""));
};

// Web addresses come back unchanged, query and fragment included, with neither title nor logical
// path. The other texts succeed without a target.
TEST_F(InnerLinks, TextsThatAreNoInnerLinks) {
    const auto external = resolve("https://x.org/a?q=1#top");
    ASSERT_TRUE(external && *external);
    EXPECT_EQ(**external, (InnerLinkTarget{"https://x.org/a?q=1#top", std::nullopt, std::nullopt}));
    EXPECT_EQ((*resolve("http://x.org"))->url, "http://x.org");
    // "dup" alone would be an ambiguous slug, so its empty success shows that the marker is
    // honoured before any lookup, and that the value 0 does not switch it off.
    for (const char* raw : {"a//b", "getting?__not_follow", "getting?...=1&x=2", "dup?a=b&__not_follow=0"}) {
        const auto outcome = resolve(raw);
        ASSERT_TRUE(outcome) << raw;
        EXPECT_FALSE(*outcome) << raw;
    }
}

TEST_F(InnerLinks, HomeRelativeLinksTakeTheBasePrefix) {
    EXPECT_EQ(**resolve("~/img/a.png"), (InnerLinkTarget{"/img/a.png", std::nullopt, std::nullopt}));
    // Replacing the site is enough to change the prefix for the next call; the engine and index
    // stay as they are. "~/img/a.png" then becomes "/docs/img/a.png".
    engine->replace_site(site_with_prefix("/docs"));
    EXPECT_EQ((*resolve("~/img/a.png"))->url, "/docs/img/a.png");
}

// The order decides between matches: "beta" goes to the post with that slug and not to the one
// with that title. Titles match without regard to case, and a partial path such as path/zeta-note
// matches the end of a post's path.
TEST_F(InnerLinks, SlugThenTitleThenPath) {
    struct Case {
        const char* raw;
        const char* path;
        std::string fragment;
    };
    // Fragments are percent-decoded and turned into a heading slug: "Getting%20Started" becomes
    // "getting-started", and "%20--" leaves nothing, so no "#" is added. A trailing slash selects
    // the folder's index.md, while the same path without it selects guide.md.
    for (const Case& c :
         std::initializer_list<Case>{{"getting", "/notes/getting.md", ""},
                                     {"GETTING STARTED", "/notes/getting.md", ""},
                                     {"beta", "/s/b1.md", ""},
                                     {"getting#Getting%20Started", "/notes/getting.md", "#getting-started"},
                                     {"getting#%20--", "/notes/getting.md", ""},
                                     {"./guide/", "/notes/guide/index.md", ""},
                                     {"./guide", "/notes/guide.md", ""},
                                     {"../notes/guide.md#Intro", "/notes/guide.md", "#intro"},
                                     {"/notes/guide", "/notes/guide.md", ""},
                                     {"/notes/guide/", "/notes/guide/index.md", ""},
                                     {"path/zeta-note", "/deep/path/zeta-note.md", ""}}) {
        const auto outcome = resolve(c.raw);
        ASSERT_TRUE(outcome && *outcome) << c.raw << ": " << detail(outcome);
        // The expected title comes from the index, since some posts here set no explicit slug or
        // differ in spelling from the link.
        const auto post = index->find_by_path(c.path);
        EXPECT_EQ(**outcome, (InnerLinkTarget{url(c.path) + c.fragment, post->title, std::string(c.path)})) << c.raw;
    }
}

// Two matches at one stage stop the search with an error instead of falling through to the next
// stage or picking one. The error names the stage and keeps the raw text, so an author can choose
// a more exact link.
TEST_F(InnerLinks, AmbiguousMatchesListTheirCandidates) {
    struct Case {
        const char* raw;
        InnerLinkMatchKind kind;
        std::vector<std::string> paths;
    };
    for (const Case& c :
         std::initializer_list<Case>{{"dup", InnerLinkMatchKind::Slug, {"/x/one.md", "/y/two.md"}},
                                     {"same title", InnerLinkMatchKind::Title, {"/t/a.md", "/t/b.md"}},
                                     {"faq", InnerLinkMatchKind::PathSuffix, {"/p/faq.md", "/q/faq.md"}}}) {
        const auto outcome = resolve(c.raw);
        ASSERT_FALSE(outcome) << c.raw;
        const auto* a = std::get_if<InnerLinkResolveError::Ambiguous>(&outcome.error().variant());
        ASSERT_TRUE(a) << c.raw;
        EXPECT_EQ(a->raw, c.raw);
        EXPECT_EQ(a->match_kind, c.kind);
        std::vector<std::string> paths;
        for (const auto& candidate : a->candidates) {
            paths.push_back(candidate.logical_path);
            EXPECT_EQ(candidate.url, url(candidate.logical_path));
            const auto post = index->find_by_path(candidate.logical_path);
            // Candidates found by path suffix carry no title; those found by slug or title do.
            EXPECT_EQ(candidate.title, c.kind == InnerLinkMatchKind::PathSuffix
                                           ? std::nullopt
                                           : std::optional<std::string>(post->title));
        }
        // Sorted so that the check does not depend on the order in which candidates are listed.
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, c.paths) << c.raw;
    }
}

// Compares the full diagnostic text, so a change in the wording, the order of attempts or their
// normalization shows up here. A match without a publish URL gets its own message and no list of
// attempts.
TEST_F(InnerLinks, UnresolvedDetailsListWhatWasTried) {
    // Appended when the computed file lies outside the content root, where relative links cannot
    // be mapped to a logical path.
    const std::string outside_hint =
        " (relative fallback needs current document context; use slug/title or `[[/path.md]]` on virtual pages)";
    struct Case {
        const char* raw;
        std::string current;
        std::string detail;
    };
    // /w/content-old begins with the same characters as /w/content but is a sibling, so
    // containment must respect whole path components. "Drafty" is also a title, yet the slug is
    // reported, because slugs match without regard to case and come first. The broken escape in "a
    // b%zz" is kept as written instead of failing. An empty current document leaves the relative
    // fallback without a base, so "foo/" ends up as /foo, outside the root.
    for (const Case& c : std::initializer_list<Case>{
             {"foo", "/w/content/notes/a.md",
              "no matching post\ntried:\n  - slug `foo`: not found\n  - title `foo` (case-insensitive): not found\n"
              "  - path suffix `*/foo.md`: not found\n  - relative fallback from `/w/content/notes` → `/notes/foo.md`\n"
              "  - logical path `/notes/foo.md`: not found"},
             {"./x", "/elsewhere/a.md",
              "path resolution failed\ntried:\n  - slug `./x`: not found\n  - title `./x` (case-insensitive): not "
              "found\n"
              "  - relative path `./x` from `/elsewhere` → `/elsewhere/x`\n"
              "  - filesystem path `/elsewhere/x.md`: outside content root `/w/content`" +
                  outside_hint},
             {"./x", "/w/content-old/a.md",
              "path resolution failed\ntried:\n  - slug `./x`: not found\n  - title `./x` (case-insensitive): not "
              "found\n"
              "  - relative path `./x` from `/w/content-old` → `/w/content-old/x`\n"
              "  - filesystem path `/w/content-old/x.md`: outside content root `/w/content`" +
                  outside_hint},
             {"foo/", "",
              "path resolution failed\ntried:\n  - slug `foo/`: not found\n  - title `foo/` (case-insensitive): not "
              "found\n"
              "  - path suffix `*/foo.md`: not found\n  - relative fallback from (no current document) → `/foo/`\n"
              "  - filesystem path `/foo`: outside content root `/w/content`" +
                  outside_hint},
             {"/nowhere/x#Top", "/w/content/notes/a.md",
              "no matching post\ntried:\n  - slug `/nowhere/x`: not found\n"
              "  - title `/nowhere/x` (case-insensitive): not found\n  - absolute path `/nowhere/x`\n"
              "  - logical path `/nowhere/x.md`: not found"},
             {"drafty", "/w/content/notes/a.md", "slug matched `/drafts/d.md` but no publish URL"},
             {"Drafty", "/w/content/notes/a.md", "slug matched `/drafts/d.md` but no publish URL"},
             {"/drafts/d", "/w/content/notes/a.md", "post `/drafts/d.md` has no publish URL"},
             {"a b%zz", "/w/content/notes/a.md",
              "no matching post\ntried:\n  - slug `a b%zz`: not found\n  - title `a b%zz` (case-insensitive): not "
              "found\n"
              "  - path suffix `*/a b%zz.md`: not found\n  - relative fallback from `/w/content/notes` → `/notes/a "
              "b%zz.md`\n"
              "  - logical path `/notes/a b%zz.md`: not found"},
         }) {
        const auto outcome = resolve(c.raw, c.current);
        ASSERT_FALSE(outcome) << c.raw;
        // The error keeps the link as the author wrote it, with "#Top", although the attempts in
        // its detail list the path without the fragment.
        EXPECT_EQ(outcome.error().raw(), c.raw);
        EXPECT_EQ(detail(outcome), c.detail) << c.raw;
    }
}

// This step turns text into a logical path and does not need the post to exist: /a/b.md is not in
// the index. The suffix test is case-sensitive, so "/A/B.MD" gains a second ending, while paths
// with a trailing slash stay directories, as "/a//./b/" becoming "/a/b/" shows.
TEST_F(InnerLinks, AbsolutePathsGetMdOnlyWhenTheyLackIt) {
    for (const auto& [path, logical] :
         std::initializer_list<std::pair<const char*, const char*>>{{"/a/b", "/a/b.md"},
                                                                    {"/a/b.md", "/a/b.md"},
                                                                    {"/A/B.MD", "/A/B.MD.md"},
                                                                    {"/a//./b/", "/a/b/"},
                                                                    {"/", "/"}}) {
        std::vector<std::string> attempts;
        // The current document is empty because an absolute path needs no base. The trailing slash
        // is passed as its own flag.
        const auto found = resolve_target_logical_path({engine, "/w/content", ""}, path, path,
                                                       std::string_view(path).ends_with('/'), attempts);
        ASSERT_TRUE(found) << path;
        EXPECT_EQ(*found, logical) << path;
    }
}

// Where a link of a note leads, as the workspace resolves it: web addresses and unindexed targets
// lead nowhere.
class InnerLinkBacklinkResolver : public backlinks::BacklinkResolver {
public:
    explicit InnerLinkBacklinkResolver(std::shared_ptr<const engine::PublishEngine> engine)
        : engine_(std::move(engine)) {}
    // Turns a link's outcome into a backlink target. Errors, including ambiguous ones, and targets
    // without a logical path all become nullopt, so such links never count.
    std::optional<backlinks::ResolvedLinkTarget> resolve(std::string_view source_path,
                                                         std::string_view raw) const override {
        // source_path is a logical path with a leading slash, so putting the content root in front
        // gives the filesystem path the resolver expects.
        const auto found = resolve_inner_link({engine_, "/w/content", "/w/content" + std::string(source_path)}, raw);
        if (!found || !*found || !(*found)->logical_path) return std::nullopt;
        const auto post = engine_->index()->find_by_path(*(*found)->logical_path);
        if (!post) return std::nullopt;
        // The fragment is cut from the raw text and not slugged, so "getting#Setup" gives "Setup".
        // A link without "#" has no fragment, whereas one ending in "#" has an empty one.
        const auto hash = raw.find('#');
        std::optional<std::string> fragment;
        if (hash != std::string_view::npos) fragment = std::string(raw.substr(hash + 1));
        return backlinks::ResolvedLinkTarget{post->logical_path, post->id, fragment};
    }

private:
    std::shared_ptr<const engine::PublishEngine> engine_;
};

// The same text can lead to different places: "./getting" reaches the target from /notes/z.md but
// not from /other/b.md, where it would mean /other/getting.md. The web address and the unknown
// name are skipped too.
TEST_F(InnerLinks, BacklinksFollowTheResolver) {
    std::vector<domain::SharedPost> posts{
        std::make_shared<const domain::PostItem>(
            test::note("/notes/z.md", "", "[[getting#Setup]] [[https://x.org/getting]]\n[[./getting]] [[nothing]]\n")),
        std::make_shared<const domain::PostItem>(test::note("/other/b.md", "", "[[Getting Started]] [[./getting]]\n"))};
    const InnerLinkBacklinkResolver resolver(engine);
    const auto target = index->find_by_path("/notes/getting.md");
    std::string found;
    // The target is given without a fragment, and the link to "#Setup" still counts for it.
    for (const auto& item :
         backlinks::collect_backlinks(posts, {"/notes/getting.md", target->id, std::nullopt}, resolver)) {
        found += item.source_path + ":" + std::to_string(item.line) + ":" + item.raw + " ";
    }
    // Pins source order, line numbers counted from 1, and raw link text, so links on the same line
    // as a skipped one keep their position.
    EXPECT_EQ(found, "/notes/z.md:1:getting#Setup /notes/z.md:2:./getting /other/b.md:1:Getting Started ");
}

}  // namespace
}  // namespace vantle_publish_core::inner_link
