/*
 * Exercises site navigation from three sides: HTML lists turned into NavNode trees and searched by
 * URL, the choice of the note that supplies a folder's navigation, and the links that point back
 * at a post. The first tree test renders Markdown through html_of, so it depends on the renderer's
 * HTML as well as on the parser; the other tree tests start from literal HTML or nodes. The
 * NavSources tests query an in-memory index that SetUp fills anew for each of them. The backlinks
 * test needs no index, because MapResolver answers its link lookups.
 */
#include <gtest/gtest.h>

#include "vantle_publish_core/backlinks.hpp"
#include "vantle_publish_core/nav_entry.hpp"
#include "vantle_markdown/options.hpp"
#include "vantle_markdown/render.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/nav_tree.hpp"
#include "vantle_publish_core/testing/index_support.hpp"

namespace vantle_publish_core {
namespace {

using nav_tree::NavNode;
using nav_tree::NavTree;

// A render error is recorded with its whole chain but does not stop the test; the caller carries
// on with an empty string, so its own checks may fail as well.
std::string html_of(std::string_view markdown) {
    vantle_markdown::MdRenderOptions options;
    auto html = vantle_markdown::markdown_to_html(markdown, options);
    EXPECT_TRUE(html) << (html ? "" : html.error().display_chain());
    return html ? *html : std::string{};
}

// Builds a node without children. A link of std::nullopt means the item has no link at all, which
// is not the same as an empty string.
NavNode leaf(std::string text, std::optional<std::string> link) { return {std::move(text), std::move(link), {}}; }

TEST(NavTree, FromRenderedNavigationNotes) {
    // A heading directly before a list becomes the parent of its items, and its link is the anchor
    // of its own generated id, here "#guide".
    auto guide = nav_tree::parse_html_to_tree(html_of("## Guide\n\n- [One](/one.html)\n- [Two](/two.html)\n"));
    ASSERT_EQ(guide.size(), 1u);
    EXPECT_EQ(guide[0].text, "Guide");
    EXPECT_EQ(guide[0].link, "#guide");
    EXPECT_EQ(guide[0].children, (std::vector<NavNode>{leaf("One", "/one.html"), leaf("Two", "/two.html")}));

    EXPECT_EQ(nav_tree::parse_html_to_tree(html_of("- [One](/one.html)\n")),
              (std::vector<NavNode>{leaf("One", "/one.html")}));
    // A paragraph between heading and list breaks the tie: "Head" vanishes and the item moves up
    // to the top level.
    auto cleared = nav_tree::parse_html_to_tree(html_of("## Head\n\nA paragraph.\n\n- [A](/a.html)\n"));
    EXPECT_EQ(cleared, (std::vector<NavNode>{leaf("A", "/a.html")}));
    // The HTML comment keeps Markdown from joining the two lists. The heading adopts only the
    // first one, so B becomes a second top-level node beside "Head".
    auto two_lists = nav_tree::parse_html_to_tree(html_of("## Head\n\n- [A](/a.html)\n\n<!-- -->\n\n- [B](/b.html)\n"));
    ASSERT_EQ(two_lists.size(), 2u);
    EXPECT_EQ(two_lists[0].children.size(), 1u);
    EXPECT_EQ(two_lists[1], leaf("B", "/b.html"));

    auto nested =
        nav_tree::parse_html_to_tree(html_of("- [Top](/t.html)\n  - [In](/i.html)\n    - [Deep](/d.html)\n- Plain\n"));
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(nested[0].children[0].children, (std::vector<NavNode>{leaf("Deep", "/d.html")}));
    EXPECT_EQ(nested[1], leaf("Plain", std::nullopt));

    // A blank line between items makes the list loose, and Markdown then wraps each item's content
    // in a paragraph. The parser does not look inside it, so both nodes exist but have neither
    // caption nor link.
    auto loose = nav_tree::parse_html_to_tree(html_of("- [A](/a.html)\n\n- [B](/b.html)\n"));
    EXPECT_EQ(loose, (std::vector<NavNode>{leaf("", std::nullopt), leaf("", std::nullopt)}));
    EXPECT_TRUE(nav_tree::parse_html_to_tree(html_of("# Only text\n")).empty());
}

TEST(NavTree, ItemCaptions) {
    // Text of the item itself wins over the text of its link: "Intro" beats "Start" and "(beta)"
    // beats "Beta". The link text is the fallback, as with "No href", which also shows that an
    // anchor without href leaves the link unset. Several lists in one item, ordered or not, feed
    // one child list in document order.
    auto items = nav_tree::parse_html_to_tree(
        "<ul><li>Intro <a href=\"/s.html\">Start</a></li><li><a href=\"/b.html\">Beta</a> (beta)</li>"
        "<li><a>No href</a></li><li>x<ul><li>a</li></ul><ol><li>b</li></ol></li></ul>");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], leaf("Intro", "/s.html"));
    EXPECT_EQ(items[1], leaf("(beta)", "/b.html"));
    EXPECT_EQ(items[2], leaf("No href", std::nullopt));
    EXPECT_EQ(items[3].children, (std::vector<NavNode>{leaf("a", std::nullopt), leaf("b", std::nullopt)}));
}

TEST(NavTree, DeepNestingIsReadWithoutRecursion) {
    std::string html;
    constexpr int kDepth = 300;
    for (int i = 0; i < kDepth; ++i) html += "<ul><li>n";
    for (int i = 0; i < kDepth; ++i) html += "</li></ul>";
    auto nodes = nav_tree::parse_html_to_tree(html);
    ASSERT_EQ(nodes.size(), 1u);
    NavTree tree(nodes);
    EXPECT_GE(tree.size(), 2u);
    // Copying the 300-level chain into the flat tree and building it back must give an equal node,
    // so the conversion has to cope with the depth in both directions.
    EXPECT_EQ(tree.build_nav_node(tree.children(NavTree::root).front()), nodes[0]);
}

TEST(NavTree, LinkPaths) {
    // Both modes drop the query and a trailing index.html. The flag matters for other pages: with
    // true, "/docs/a.html?x=1" becomes "/docs/a/" instead of "/docs/a.html".
    EXPECT_EQ(nav_tree::link_clean("/docs/index.html", false), "/docs/");
    EXPECT_EQ(nav_tree::link_clean("/docs/index.html", true), "/docs/");
    EXPECT_EQ(nav_tree::link_clean("/docs/a.html?x=1", false), "/docs/a.html");
    EXPECT_EQ(nav_tree::link_clean("/docs/a.html?x=1", true), "/docs/a/");
    EXPECT_EQ(nav_tree::link_clean("#top", true), "#top");
    EXPECT_EQ(nav_tree::link_clean("", true), "/");

    // The links carry a query and an index.html on purpose, so lookups succeed only if they
    // compare cleaned paths. "Ext" repeats the path /docs/ on another host, and "Home" is a prefix
    // of every local path.
    const std::vector<NavNode> nodes{
        NavNode{"Docs", "/docs/", {leaf("A", "/docs/a.html?v=2"), NavNode{"Guide", "/docs/guide/index.html", {}}}},
        leaf("Ext", "https://x.org/docs/"), leaf("Home", "/")};
    NavTree tree(nodes);
    // Both a missing path and an empty one come out as "", so comparing with "" does not tell them
    // apart.
    auto texts = [&](const std::optional<std::vector<NavTree::NodeIndex>>& path) {
        std::string out;
        if (path)
            for (auto n : *path) out += tree.text(n) + ">";
        return out;
    };
    EXPECT_EQ(texts(tree.get_link_path("/docs/a.html")), "Docs>A>");
    // No node links to setup.html, so the match falls back to the node for its folder,
    // /docs/guide/.
    EXPECT_EQ(texts(tree.matched_link_path("/docs/guide/setup.html")), "Docs>Guide>");
    // "Home" links to "/", yet it must not serve as the fallback for every unknown page.
    EXPECT_EQ(texts(tree.matched_link_path("/elsewhere.html")), "");
    EXPECT_EQ(tree.node_path(NavTree::root, true), std::nullopt);
    EXPECT_EQ(tree.build_nav_node(tree.children(NavTree::root)[0]), nodes[0]);
}

TEST(NavEntry, Helpers) {
    // The last path segment has to be exactly index.html once the query is gone; a longer name
    // with that ending or the bare folder does not count.
    EXPECT_TRUE(nav_entry::is_dir_index_url("/docs/index.html"));
    EXPECT_TRUE(nav_entry::is_dir_index_url("index.html?x=1"));
    EXPECT_FALSE(nav_entry::is_dir_index_url("/docs/"));
    EXPECT_FALSE(nav_entry::is_dir_index_url("/docs/myindex.html"));
    EXPECT_EQ(nav_entry::same_dir_nav_path(""), "/_nav.md");
    EXPECT_EQ(nav_entry::same_dir_nav_path("docs/guide"), "/docs/guide/_nav.md");
    // A usable nav_file already in the parameters wins and keeps its surrounding spaces, since
    // injection does not trim it.
    base::json::Object params{{"nav_file", " /a.md "}};
    nav_entry::inject_nav_file_param(params, std::string("/b.md"));
    EXPECT_EQ(params.at("nav_file"), base::json::Value(" /a.md "));
    // A blank string or a value that is not a string counts as unset and is overwritten.
    for (base::json::Value unusable : {base::json::Value("  "), base::json::Value(3)}) {
        base::json::Object p{{"nav_file", unusable}};
        nav_entry::inject_nav_file_param(p, std::string("/b.md"));
        EXPECT_EQ(p.at("nav_file"), base::json::Value("/b.md"));
    }
    // Unlike injection, reading the parameter does trim it.
    EXPECT_EQ(nav_entry::explicit_nav_file_from_query(base::json::Object{{"nav_file", " /n.md "}}), "/n.md");
    EXPECT_EQ(nav_entry::explicit_nav_file_from_query(std::nullopt), std::nullopt);
    EXPECT_TRUE(nav_entry::is_external_or_empty_nav_link(" mailto:a@b"));
    EXPECT_FALSE(nav_entry::is_external_or_empty_nav_link("/a.html"));
}

// Each folder stands for one case: /a/ has a nav note and a subfolder without one, /x/ and /y/
// share a slug but only /y/ has a nav note, /z/ names its note in the query, and /q/ names one
// that does not exist.
class NavSources : public ::testing::Test {
protected:
    void SetUp() override {
        memory_index::snapshot::IndexRebuildInput in;
        in.posts = {test::note("/a/_nav.md"),  test::note("/a/b/post.md", "slug: post"),
                    test::note("/x/index.md"), test::note("/y/index.md"),
                    test::note("/y/_nav.md"),  test::note("/z/explicit.md")};
        in.folders["/x/"].url_slug = "same";
        in.folders["/y/"].url_slug = "same";
        in.folders["/z/"].query = base::json::Object{{"nav_file", "/z/explicit.md"}};
        in.folders["/q/"].query = base::json::Object{{"nav_file", "/q/missing.md"}};
        index.reset_posts(std::move(in));
    }
    memory_index::index::MemoryPostIndex index{""};
};

TEST_F(NavSources, Discovery) {
    // The general lookup climbs from /a/b/ to the parent's note. The entry variant looks in the
    // given folder alone, and it accepts a name without slashes.
    EXPECT_EQ(index.discover_nav_source("/a/b/"), "/a/_nav.md");
    EXPECT_EQ(index.discover_nav_source_for_entry("/a/b/"), std::nullopt);
    EXPECT_EQ(index.discover_nav_source_for_entry("a"), "/a/_nav.md");
    EXPECT_EQ(index.discover_nav_source("/z/"), "/z/explicit.md");
    // A configured nav_file counts only if such a post exists, so the bare setting is not handed
    // back.
    EXPECT_EQ(index.discover_nav_source("/q/"), std::nullopt);
}

TEST_F(NavSources, FolderIndexUrls) {
    EXPECT_EQ(index.match_logical_dir_for_index_url("/same/index.html?x=1"), "/y/");  // /y/ has a _nav.md
    EXPECT_EQ(index.match_logical_dir_for_index_url("same/index.html"), "/y/");
    // The slug matches, but only an index.html URL is taken as a request for a folder's index.
    EXPECT_EQ(index.match_logical_dir_for_index_url("/same/"), std::nullopt);
    EXPECT_EQ(index.match_logical_dir_for_index_url("/index.html"), "/a/");  // no names: longest first, then byte order
}

TEST_F(NavSources, FirstResolvablePost) {
    const std::string url = *index.get_post_url("/a/b/post.md");
    const std::string nav_url = *index.get_post_url("/a/_nav.md");
    // The walk has to pass over the external link and the nav note itself, then descend into
    // "Group", which has no link. The post's URL lacks its leading slash and carries a query, so
    // it must be normalized before the lookup.
    const std::vector<NavNode> nodes{leaf("Ext", "https://x.org"), leaf("Nav", nav_url),
                                     NavNode{"Group", std::nullopt, {leaf("Post", url.substr(1) + "?v=1")}}};
    auto post = nav_entry::first_resolvable_nav_post::walk(nodes, index);
    ASSERT_TRUE(post);
    EXPECT_EQ(post->logical_path, "/a/b/post.md");
}

// Knows a single name, "target", and ignores the source path. The text is cut at the first '#':
// "target#x" gives fragment "x", while plain "target" gives no fragment rather than an empty one.
class MapResolver : public backlinks::BacklinkResolver {
public:
    std::optional<backlinks::ResolvedLinkTarget> resolve(std::string_view, std::string_view raw) const override {
        const std::string r(raw);
        const auto hash = r.find('#');
        const std::string name = r.substr(0, hash);
        if (name != "target") return std::nullopt;
        std::optional<std::string> fragment;
        if (hash != std::string::npos) fragment = r.substr(hash + 1);
        return backlinks::ResolvedLinkTarget{"/target.md", "tid", fragment};
    }
};

TEST(Backlinks, CollectAndOrder) {
    // /b.md comes first here although the results are expected by source path and then by line, so
    // input order cannot pass for sorting.
    std::vector<domain::SharedPost> posts{
        std::make_shared<const domain::PostItem>(test::note("/b.md", "", "[[target#x]]\n[[target]] [[other]]\n")),
        std::make_shared<const domain::PostItem>(test::note("/a.md", "", "[[target#y]]\n")),
    };
    auto raws = [&](std::optional<std::string> fragment) {
        std::string out;
        // The id "nope" differs from the resolver's "tid", so these hits come from the path, which
        // matches despite its missing leading slash.
        for (const auto& item : backlinks::collect_backlinks(posts, {"target.md", "nope", fragment}, MapResolver{})) {
            out += item.source_path + ":" + std::to_string(item.line) + ":" + item.raw + " ";
        }
        return out;
    };
    EXPECT_EQ(raws(std::nullopt), "/a.md:1:target#y /b.md:1:target#x /b.md:2:target ");
    // Asking for "x" drops target#y but keeps the link without a fragment, because that one points
    // at the whole post.
    EXPECT_EQ(raws("x"), "/b.md:1:target#x /b.md:2:target ");
    EXPECT_TRUE(backlinks::fragment_matches("", "a"));
    EXPECT_FALSE(backlinks::fragment_matches("A", "a"));
}

}  // namespace
}  // namespace vantle_publish_core
