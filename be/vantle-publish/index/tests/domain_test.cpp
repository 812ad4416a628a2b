/*
 * Checks the free helpers that turn front matter, paths and settings into URLs, folders, tags and
 * worker counts. The tests use literal inputs and need no index, so they pin down the edge cases
 * that the index code builds on: blank input, stray slashes, wrong value types and letter case.
 * Tables of cases print the input on failure, which tells the failing row.
 */
#include <gtest/gtest.h>

#include "vantle_publish_core/domain.hpp"
#include "vantle_publish_core/memory_index/alias.hpp"
#include "vantle_publish_core/parallelism.hpp"
#include "vantle_publish_core/path_util.hpp"

namespace vantle_publish_core {
namespace {

using base::json::Value;

// An index stem in either the slug or the path gives plain "index", whatever the letter case and
// even with the id suffix turned on.
TEST(DomainHelpers, UrlFileNames) {
    EXPECT_EQ(domain::compose_url_file_name("hello", "3f2a9c1b7d04", "/blog/hello.md", true), "hello-3f2a9c1b7d04");
    EXPECT_EQ(domain::compose_url_file_name("hello", "3f2a9c1b7d04", "/blog/hello.md", false), "hello");
    EXPECT_EQ(domain::compose_url_file_name("Index", "x", "/blog/a.md", true), "index");
    EXPECT_EQ(domain::compose_url_file_name("docs", "x", "/docs/_INDEX.md", true), "index");
}

// Only a stem of exactly index or _index counts: "index.en.md" has the stem "index.en", and the
// dot file ".index" keeps its dot.
TEST(DomainHelpers, DirectoryIndexStemsAndFileStems) {
    struct Case {
        std::string_view stem, path;
        bool index;
    } cases[] = {{"x", "/a/index.en.md", false}, {"x", "/a/.index", false},   {"x", "/a/_index.md", true},
                 {"x", "/a/Index.md", true},     {"_INDEX", "/a/b.md", true}, {"x", "", false}};
    for (const auto& c : cases) EXPECT_EQ(domain::is_dir_index_url_stem(c.stem, c.path), c.index) << c.path;

    // A trailing slash leaves no file name. Only the last extension is cut, and a leading dot does
    // not start an extension.
    EXPECT_EQ(domain::file_stem_from_logical_path("/a/b/"), std::nullopt);
    EXPECT_EQ(domain::file_stem_from_logical_path("/a/b/c.tar.gz"), "c.tar");
    EXPECT_EQ(domain::file_stem_from_logical_path("/a/.hidden"), ".hidden");
    EXPECT_EQ(domain::file_stem_from_logical_path("readme"), "readme");
}

// An absolute folder stands alone, while a relative one is resolved against the current folder:
// "../x" from "/a/" gives "/x/". Climbing above the root is an error rather than being clamped,
// and a blank current folder counts as none.
TEST(DomainHelpers, ListingDirectories) {
    using R = std::expected<std::string, std::string>;
    struct Case {
        std::string_view dir;
        std::optional<std::string_view> current;
        R want;
    } cases[] = {
        {"  /blog//2024/./ ", std::nullopt, "/blog/2024/"},
        {"../x", "/a/", "/x/"},
        {"/", std::nullopt, "/"},
        {"a\\b", "/top\\", "/top/a/b/"},
        {"../../x", "/a/",
         std::unexpected("dir `../../x` resolved outside content root: path escapes content root: `/a/../../x`")},
        {"x", "docs",
         std::unexpected(
             "dir `x` resolved outside content root: logical dir must be absolute after resolve: `docs/x`")},
        {"x", std::nullopt, std::unexpected("relative dir `x` requires current page post context (__post.dir)")},
        {"x", "  ", std::unexpected("relative dir `x` requires current page post context (__post.dir)")},
        {" \t", std::nullopt, std::unexpected("dir must not be empty")},
    };
    for (const auto& c : cases) EXPECT_EQ(domain::resolve_posts_list_dir(c.dir, c.current), c.want) << c.dir;
}

// Tags are compared with their letter case, so "Private" does not stand in for "private" and the
// default is added behind it. With the default turned off, an empty list becomes nothing, and
// duplicates given by the caller stay.
TEST(DomainHelpers, ExcludeTags) {
    using L = std::vector<std::string>;
    EXPECT_EQ(domain::merge_exclude_tags(std::nullopt, true), L{"private"});
    EXPECT_EQ(domain::merge_exclude_tags(L{"a", "private"}, true), (L{"a", "private"}));
    EXPECT_EQ(domain::merge_exclude_tags(L{"Private"}, true), (L{"Private", "private"}));
    EXPECT_EQ(domain::merge_exclude_tags(L{}, false), std::nullopt);
    EXPECT_EQ(domain::merge_exclude_tags(std::nullopt, false), std::nullopt);
    EXPECT_EQ(domain::merge_exclude_tags(L{"a", "a"}, false), (L{"a", "a"}));
    EXPECT_EQ(domain::index_default_exclude_tags(), L{"private"});
}

// The page's query only fills gaps: "b" keeps the target's 9 and "a" is added. A page without a
// query leaves the target as it was.
TEST(DomainHelpers, ComposeQueryKeepsTargetEntries) {
    domain::ResolvedPage page;
    page.url_query = base::json::Object{{"a", Value(1)}, {"b", Value(2)}};
    base::json::Object target{{"b", Value(9)}};
    page.compose_query(target);
    EXPECT_EQ(target, (base::json::Object{{"a", Value(1)}, {"b", Value(9)}}));
    domain::ResolvedPage none;
    none.compose_query(target);
    EXPECT_EQ(target.size(), 2u);
}

// Backslashes turn into slashes, repeated and trailing ones go, but dot segments are kept:
// "./a/../b" becomes "/./a/../b". Work-relative paths get no leading slash, and spaces and letter
// case survive.
TEST(PathUtil, Normalisation) {
    EXPECT_EQ(path_util::normalize_logical_path(""), "/");
    EXPECT_EQ(path_util::normalize_logical_path("/"), "/");
    EXPECT_EQ(path_util::normalize_logical_path(" a\\\\b\\ "), "/a/b");
    EXPECT_EQ(path_util::normalize_logical_path("./a/../b"), "/./a/../b");
    EXPECT_EQ(path_util::normalize_work_rel_path("//x//"), "x");
    EXPECT_EQ(path_util::normalize_logical_path("//x//"), "/x");
    EXPECT_EQ(path_util::logical_path_from_os_rel("blog/My Post.md"), "/blog/My Post.md");
}

// URL paths lose a trailing slash but keep a doubled leading one: "//a" stays, whereas "//" is
// just the root. The first "#" splits off the fragment, and an empty fragment counts as none.
TEST(PathUtil, UrlPathsAndFragments) {
    const std::pair<std::string_view, std::string_view> paths[] = {
        {"", "/"}, {" \t ", "/"}, {"/", "/"}, {"a/b/", "/a/b"}, {"//", "/"}, {"//a", "//a"}, {" /docs/ ", "/docs"}};
    for (const auto& [in, out] : paths) EXPECT_EQ(path_util::normalize_url_path(in), out) << in;

    using Split = std::pair<std::string, std::optional<std::string>>;
    EXPECT_EQ(path_util::split_url_path_and_fragment("/a.html#x#y"), (Split{"/a.html", "x#y"}));
    EXPECT_EQ(path_util::split_url_path_and_fragment("/a.html#"), (Split{"/a.html", std::nullopt}));
    EXPECT_EQ(path_util::split_url_path_and_fragment("/a.html"), (Split{"/a.html", std::nullopt}));
    EXPECT_EQ(path_util::split_url_path_and_fragment("#top"), (Split{"", "top"}));
}

TEST(Aliases, UrlsFromFrontMatter) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    auto meta = [](std::string_view yaml_like_key, Value v) {
        return base::json::Object{{std::string(yaml_like_key), v}};
    };
    // The prefix applies to relative aliases only: "b" becomes "/docs/b", while "/a" and the
    // permalink are taken from the root.
    base::json::Object full{{"permalink", "/p/x/"}, {"url_alias", Value::array({"/a", "b"})}};
    EXPECT_EQ(memory_index::alias::extract_aliases_from_meta(full, "/blog/x.md", "/docs/"),
              (Pairs{{"/p/x", "/blog/x.md"}, {"/a", "/blog/x.md"}, {"/docs/b", "/blog/x.md"}}));
    // A whole number is accepted as a permalink and written out as text.
    EXPECT_EQ(memory_index::alias::extract_aliases_from_meta(meta("permalink", Value(42)), "/t.md", ""),
              (Pairs{{"/42", "/t.md"}}));
    // Negative numbers, fractions, booleans and text that is nothing but slashes give no alias.
    for (const Value& none : {Value(-1), Value("///"), Value(true), Value(1.5)}) {
        EXPECT_TRUE(memory_index::alias::extract_aliases_from_meta(meta("permalink", none), "/t.md", "").empty());
    }
    // url_alias must be a list of strings: a bare string is ignored, and one entry of another type
    // discards the whole list.
    EXPECT_TRUE(memory_index::alias::extract_aliases_from_meta(meta("url_alias", "a"), "/t.md", "").empty());
    EXPECT_TRUE(
        memory_index::alias::extract_aliases_from_meta(meta("url_alias", Value::array({"a", 1})), "/t.md", "").empty());
    // An empty entry would take over the site root; it is skipped like an empty permalink.
    EXPECT_EQ(memory_index::alias::extract_aliases_from_meta(meta("url_alias", Value::array({"", "b"})), "/t.md", ""),
              (Pairs{{"/b", "/t.md"}}));
}

TEST(Aliases, KeysTrimmedAndLowerCased) {
    // Here, unlike for url_alias, entries that are blank or not strings are skipped one by one and
    // the rest are kept. Lower-casing reaches beyond ASCII, as the last entry shows.
    base::json::Object meta{{"aliases", Value::array({"  Foo ", 3, "", "BAR", "ÄRGER"})}};
    EXPECT_EQ(memory_index::alias::meta_alias_keys_from_meta(meta), (std::vector<std::string>{"foo", "bar", "ärger"}));
    EXPECT_TRUE(memory_index::alias::meta_alias_keys_from_meta({{"aliases", "x"}}).empty());
}

TEST(Parallelism, Sizes) {
    EXPECT_EQ(parallelism::resolve_export_workers(3), 3u);
    // Zero lets the helper pick a number, so the test can only ask for at least one worker.
    EXPECT_GE(parallelism::resolve_export_workers(0), 1u);
    // Zero is raised to one, so rendering can still proceed.
    EXPECT_EQ(parallelism::preview_render_concurrency(0), 1u);
    EXPECT_EQ(parallelism::preview_render_concurrency(5), 5u);
}

}  // namespace
}  // namespace vantle_publish_core
