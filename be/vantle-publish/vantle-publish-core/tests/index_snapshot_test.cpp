/*
 * Tests the in-memory post index from its parts up to the whole snapshot. Folder settings are
 * merged along a directory chain, the merged names go into post URLs, the URL map links those URLs
 * and their aliases to paths, and IndexSnapshot keeps all of this consistent. The last two tests
 * reach that state in two ways, by a full rebuild and by single changes, and compare the derived
 * maps with the posts.
 */
#include <gtest/gtest.h>

#include "index_support.hpp"
#include "vantle_publish_core/memory_index/snapshot.hpp"
#include "vantle_publish_core/memory_index/url_build.hpp"

namespace vantle_publish_core::memory_index {
namespace {

using dir_config::DirConfigMerge;
using dir_config::FolderMap;
using snapshot::IndexRebuildInput;
using snapshot::IndexSnapshot;
using test::note;

// Logical directories start and end with a slash, and the chain runs from the root downwards, so
// settings of deeper folders are merged after those of their parents.
TEST(DirConfig, DirectoriesAndIndexGate) {
    EXPECT_EQ(dir_config::normalize_logical_dir("  a/b/ "), "/a/b/");
    EXPECT_EQ(dir_config::normalize_logical_dir("///"), "/");
    EXPECT_EQ(dir_config::ancestor_dir_chain("/a/b"), (std::vector<std::string>{"/", "/a/", "/a/b/"}));
    EXPECT_EQ(dir_config::dir_segment_from_logical_path("/a/Bb/"), "Bb");
    EXPECT_EQ(dir_config::dir_segment_from_logical_path("/"), std::nullopt);

    FolderMap folders;
    folders["/notes/2024/"].url_slug = "/y24/";
    folders["/notes/"].template_ = "n.html";
    // Gives the URL segments for one fixed directory while the set of directories with an index
    // post varies.
    auto names = [&](const std::unordered_set<std::string>& index_dirs) {
        return dir_config::merge_folder_configs_with_index_gate("/notes/2024/jan/", folders, index_dirs).url_path_names;
    };
    using L = std::vector<std::string>;
    EXPECT_EQ(names({"/notes/"}), (L{"notes", "y24"}));
    // A configured slug puts its segment into the URL without any index post, trimmed from "/y24/"
    // to "y24", while "notes" and "jan" have neither slug nor index and drop out.
    EXPECT_EQ(names({}), (L{"y24"}));
    // An index post deeper down also opens the gate for the directories above it, which is why
    // "notes" appears although /notes/ has no index itself.
    EXPECT_EQ(names({"/notes/2024/jan/"}), (L{"notes", "y24", "jan"}));
    FolderMap plain;
    // Hiding wins over the gate: the index in /My Notes/a/ would otherwise bring in the parent's
    // segment as well.
    plain["/My Notes/"].hide_in_url = true;
    EXPECT_EQ(dir_config::merge_folder_configs_with_index_gate("/My Notes/a/", plain, {"/My Notes/a/"}).url_path_names,
              L{"a"});
    EXPECT_EQ(dir_config::merge_folder_configs_with_index_gate("/My Notes/", {}, {"/My Notes/"}).url_path_names,
              L{"my-notes"});
}

// A post URL is the site prefix, the folder segments, the slug, and then the id unless the folder
// turns that suffix off. Prefixes "" and "/" are equal, and extra trailing slashes are dropped, so
// "/site///" acts as "/site".
TEST(UrlBuild, CanonicalUrls) {
    auto post = note("/blog/hello.md", "slug: hello");
    DirConfigMerge names;
    names.url_path_names = {"guide", "api"};
    DirConfigMerge no_suffix;
    no_suffix.url_id_suffix = false;
    const std::string id = post.id;
    EXPECT_EQ(url_build::compute_post_url(post, nullptr, ""), "/hello-" + id + ".html");
    EXPECT_EQ(url_build::compute_post_url(post, nullptr, "/"), "/hello-" + id + ".html");
    EXPECT_EQ(url_build::compute_post_url(post, &names, "/docs/"), "/docs/guide/api/hello-" + id + ".html");
    EXPECT_EQ(url_build::compute_post_url(post, &names, "/site///"), "/site/guide/api/hello-" + id + ".html");
    EXPECT_EQ(url_build::compute_post_url(post, &no_suffix, ""), "/hello.html");
    // An index note takes its folder's address as index.html, with neither slug nor id, though the
    // suffix is not switched off.
    EXPECT_EQ(url_build::compute_post_url(note("/d/_index.md"), &names, ""), "/guide/api/index.html");
    // Drafts get no URL at all, so callers must handle the empty result.
    EXPECT_EQ(url_build::compute_post_url(note("/d.md", "draft: true"), nullptr, ""), std::nullopt);
}

// Aliases live in by_url alone, while by_path holds one canonical URL for each path. Removal
// therefore has to drop the URLs that lead to the path, not just the canonical one; an unknown
// path changes nothing.
TEST(UrlMap, RemovalTakesAliases) {
    url_map::UrlMap m;
    m.insert("/a.html", "/a.md");
    m.by_url["/alias1"] = "/a.md";
    m.by_url["/alias2"] = "/a.md";
    m.insert("/b.html", "/b.md");
    m.remove_by_path("/a.md");
    EXPECT_EQ(m.by_url.size(), 1u);
    EXPECT_TRUE(m.by_url.contains("/b.html"));
    m.remove_by_path("/never.md");
    EXPECT_EQ(m.by_path.size(), 1u);
}

TEST(IndexSnapshot, RebuildKeepsTheInvariants) {
    IndexRebuildInput in;
    in.posts = {note("/a.md", "slug: a"), note("/b.md", "slug: b\ndraft: true"), note("/c.md", "slug: c"),
                note("/docs/index.md", "aliases: [' Key ', KEY, '', 3]")};
    // The key "b.md" lacks its leading slash and must still find /b.md. The alias of /c.md copies
    // the canonical URL of /a.md, and /gone.md has no post. The id is read here because the input
    // is moved away below.
    in.aliases_by_path = {{"b.md", {"/b-alias"}}, {"/c.md", {"/a-" + in.posts[0].id + ".html"}}, {"/gone.md", {"/x"}}};
    in.folders["/docs/"].url_slug = "manual";
    const IndexSnapshot s = IndexSnapshot::from_rebuild("", std::move(in));
    EXPECT_EQ(s.posts_by_path.size(), 4u);
    // A draft has no canonical URL, yet its alias still leads to it.
    EXPECT_FALSE(s.url_map.by_path.contains("/b.md"));
    EXPECT_EQ(s.url_map.by_url.at("/b-alias"), "/b.md");
    // An alias over another post's canonical URL leads to the aliasing post; the other keeps its path entry.
    const std::string a_url = s.url_map.by_path.at("/a.md");
    EXPECT_EQ(s.url_map.by_url.at(a_url), "/c.md");
    EXPECT_FALSE(s.url_map.by_url.contains("/x"));
    // The folder slug "manual" replaces the directory name "docs" in the URL.
    EXPECT_EQ(s.url_map.by_path.at("/docs/index.md"), "/manual/index.html");
    EXPECT_EQ(s.dirs_with_index_post, (std::unordered_set<std::string>{"/docs/"}));
    EXPECT_EQ(s.dir_merged.size(), 2u);  // "/" and /docs/
    ASSERT_TRUE(s.meta_aliases.contains("key"));
    // ' Key ' and KEY both reduce to "key", and the two entries from the same post are kept side
    // by side.
    EXPECT_EQ(s.meta_aliases.at("key").size(), 2u);
}

// Single changes must leave no trace of the earlier state: a post replaced under the same path
// takes its old id, URL aliases and metadata aliases with it.
TEST(IndexSnapshot, UpsertAndRemoveKeepDerivedMaps) {
    IndexSnapshot s = IndexSnapshot::empty("");
    auto first = note("/a.md", "id: one\naliases: [k]");
    const std::string old_id = first.id;
    s.upsert_post(first, {"/old-alias"});
    // Same path, new id, and an empty alias list, which clears the stored aliases instead of
    // keeping them.
    s.upsert_post(note("/a.md", "id: two"), {});
    EXPECT_FALSE(s.posts_by_id.contains(old_id));
    EXPECT_EQ(s.posts_by_id.size(), 1u);
    EXPECT_FALSE(s.url_map.by_url.contains("/old-alias"));
    EXPECT_FALSE(s.aliases_by_path.contains("/a.md"));
    EXPECT_TRUE(s.meta_aliases.empty());
    FolderMap folders;
    folders["/unused/"].template_ = "t.html";
    s.set_folders(folders);
    // A configured folder gets a merged entry even without posts and loses it once the
    // configuration goes; the root entry stays.
    EXPECT_TRUE(s.dir_merged.contains("/unused/"));
    s.set_folders({});
    EXPECT_FALSE(s.dir_merged.contains("/unused/"));
    EXPECT_TRUE(s.dir_merged.contains("/"));
    // The path is given without its leading slash and must still match /a.md. As this was the last
    // post, the lookup maps checked below have to end up empty too.
    s.remove_path("a.md");
    EXPECT_TRUE(s.posts_by_path.empty());
    EXPECT_TRUE(s.url_map.by_url.empty());
    EXPECT_TRUE(s.lookups.by_slug_lower.empty());
    EXPECT_TRUE(s.lookups.paths_by_file_name.empty());
    EXPECT_TRUE(s.lookups.slashed_urls.empty());
}

}  // namespace
}  // namespace vantle_publish_core::memory_index
