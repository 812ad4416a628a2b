#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "memory_index/url_build.hpp"
#include "vantle_publish_core/memory_index/snapshot.hpp"
#include "vantle_publish_core/testing/index_support.hpp"

namespace vantle_publish_core::memory_index {
namespace {

using dir_config::DirConfigMerge;
using dir_config::FolderMap;
using snapshot::IndexRebuildInput;
using snapshot::IndexSnapshot;
using test::at;
using test::note;

TEST(DirConfig, DirectoriesAndIndexGate) {
    EXPECT_EQ(dir_config::normalize_logical_dir("  a/b/ "), "/a/b/");
    EXPECT_EQ(dir_config::normalize_logical_dir("///"), "/");
    EXPECT_EQ(dir_config::ancestor_dir_chain("/a/b"), (std::vector<std::string>{"/", "/a/", "/a/b/"}));
    EXPECT_EQ(dir_config::dir_segment_from_logical_path("/a/Bb/"), "Bb");
    EXPECT_EQ(dir_config::dir_segment_from_logical_path("/"), std::nullopt);

    FolderMap folders;
    folders["/notes/2024/"].url_slug = "/y24/";
    folders["/notes/"].template_ = "n.html";
    auto names = [&](const std::unordered_set<std::string>& index_dirs) {
        return dir_config::merge_folder_configs_with_index_gate("/notes/2024/jan/", folders, index_dirs).url_path_names;
    };
    using L = std::vector<std::string>;
    EXPECT_EQ(names({"/notes/"}), (L{"notes", "y24"}));
    EXPECT_EQ(names({}), (L{"y24"}));
    EXPECT_EQ(names({"/notes/2024/jan/"}), (L{"notes", "y24", "jan"}));
    FolderMap plain;
    plain["/My Notes/"].hide_in_url = true;
    EXPECT_EQ(dir_config::merge_folder_configs_with_index_gate("/My Notes/a/", plain, {"/My Notes/a/"}).url_path_names,
              L{"a"});
    EXPECT_EQ(dir_config::merge_folder_configs_with_index_gate("/My Notes/", {}, {"/My Notes/"}).url_path_names,
              L{"my-notes"});
}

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
    EXPECT_EQ(url_build::compute_post_url(note("/d/_index.md"), &names, ""), "/guide/api/index.html");
    EXPECT_EQ(url_build::compute_post_url(note("/d.md", "draft: true"), nullptr, ""), std::nullopt);
}

TEST(UrlMap, RemovalTakesAliases) {
    url_map::UrlMap m;
    m.insert("/a.html", "/a.md");
    m.by_url.insert_or_assign("/alias1", "/a.md");
    m.by_url.insert_or_assign("/alias2", "/a.md");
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
    in.aliases_by_path = {{"b.md", {"/b-alias"}}, {"/c.md", {"/a-" + in.posts[0].id + ".html"}}, {"/gone.md", {"/x"}}};
    in.folders["/docs/"].url_slug = "manual";
    const IndexSnapshot s = IndexSnapshot::from_rebuild("", std::move(in));
    EXPECT_EQ(s.posts_by_path.size(), 4u);
    EXPECT_FALSE(s.url_map.by_path.contains("/b.md"));
    EXPECT_EQ(at(s.url_map.by_url, "/b-alias"), "/b.md");
    // An alias over another post's canonical URL leads to the aliasing post; the other keeps its path entry.
    const std::string a_url = at(s.url_map.by_path, "/a.md");
    EXPECT_EQ(at(s.url_map.by_url, a_url), "/c.md");
    EXPECT_FALSE(s.url_map.by_url.contains("/x"));
    EXPECT_EQ(at(s.url_map.by_path, "/docs/index.md"), "/manual/index.html");
    EXPECT_EQ(*s.dirs_with_index_post, (std::unordered_set<std::string>{"/docs/"}));
    EXPECT_EQ(s.dir_merged->size(), 2u);  // "/" and /docs/
    ASSERT_TRUE(s.meta_aliases.contains("key"));
    EXPECT_EQ(at(s.meta_aliases, "key").size(), 2u);
}

TEST(IndexSnapshot, UpsertAndRemoveKeepDerivedMaps) {
    IndexSnapshot s = IndexSnapshot::empty("");
    auto first = note("/a.md", "id: one\naliases: [k]");
    const std::string old_id = first.id;
    s.upsert_post(first, {"/old-alias"});
    s.upsert_post(note("/a.md", "id: two"), {});
    EXPECT_FALSE(s.posts_by_id.contains(old_id));
    EXPECT_EQ(s.posts_by_id.size(), 1u);
    EXPECT_FALSE(s.url_map.by_url.contains("/old-alias"));
    EXPECT_FALSE(s.aliases_by_path.contains("/a.md"));
    EXPECT_TRUE(s.meta_aliases.empty());
    FolderMap folders;
    folders["/unused/"].template_ = "t.html";
    s.set_folders(folders);
    EXPECT_TRUE(s.dir_merged->contains("/unused/"));
    s.set_folders({});
    EXPECT_FALSE(s.dir_merged->contains("/unused/"));
    EXPECT_TRUE(s.dir_merged->contains("/"));
    s.remove_path("a.md");
    EXPECT_TRUE(s.posts_by_path.empty());
    EXPECT_TRUE(s.url_map.by_url.empty());
    EXPECT_TRUE(s.lookups.by_slug_lower.empty());
    EXPECT_TRUE(s.lookups.paths_by_file_name.empty());
    EXPECT_TRUE(s.lookups.slashed_urls.empty());
}

// The content a snapshot should hold: path -> (post, alias URLs).
using Model = std::map<std::string, std::pair<domain::PostItem, std::vector<std::string>>>;

IndexSnapshot rebuilt(const Model& model, const FolderMap& folders) {
    IndexRebuildInput in;
    for (const auto& [path, entry] : model) {
        in.posts.push_back(entry.first);
        if (!entry.second.empty()) in.aliases_by_path[path] = entry.second;
    }
    in.folders = folders;
    return IndexSnapshot::from_rebuild("", std::move(in));
}

template <class Map>
std::vector<std::string> keys(const Map& map) {
    std::vector<std::string> out;
    for (const auto& [key, value] : map) out.push_back(key);
    std::sort(out.begin(), out.end());
    return out;
}

void expect_same_derived_maps(const IndexSnapshot& got, const IndexSnapshot& want, const std::string& step) {
    EXPECT_EQ(got.url_map.by_url, want.url_map.by_url) << step;
    EXPECT_EQ(got.url_map.by_path, want.url_map.by_path) << step;
    EXPECT_EQ(got.lookups.slashed_urls, want.lookups.slashed_urls) << step;
    EXPECT_EQ(*got.dirs_with_index_post, *want.dirs_with_index_post) << step;
    EXPECT_EQ(keys(*got.dir_merged), keys(*want.dir_merged)) << step;
    EXPECT_EQ(keys(got.posts_by_path), keys(want.posts_by_path)) << step;
    EXPECT_EQ(keys(got.posts_by_id), keys(want.posts_by_id)) << step;
    EXPECT_EQ(keys(got.meta_aliases), keys(want.meta_aliases)) << step;
    EXPECT_EQ(got.lookups.posts_per_dir, want.lookups.posts_per_dir) << step;
    ASSERT_EQ(keys(got.lookups.url_claims), keys(want.lookups.url_claims)) << step;
    for (const auto& [url, claims] : want.lookups.url_claims) {
        const auto other = at(got.lookups.url_claims, url);
        EXPECT_EQ(other.canonical, claims.canonical) << step << " " << url;
        EXPECT_EQ(other.alias, claims.alias) << step << " " << url;
    }
}

TEST(IndexSnapshot, SingleWritesEndWhereARebuildOfTheSameContentEnds) {
    FolderMap folders;
    folders["/same/"].url_id_suffix = false;
    folders["/same/"].url_slug = "same";
    using Aliases = std::vector<std::string>;
    struct Step {
        std::string name;
        std::string path;   // empty: a direct alias of /q.md over /shared
        std::string front;  // "-": remove the path
        Aliases aliases;
    } steps[] = {
        {"tie kept on edit", "/same/b.md", "slug: x\ntitle: B2", {}},
        {"tie loser takes over", "/same/b.md", "-", {}},
        {"tie winner back", "/same/b.md", "slug: x", {}},
        {"winner becomes a draft", "/same/b.md", "slug: x\ndraft: true", {}},
        {"alias over canonical dropped", "/p.md", "slug: p", {}},
        {"alias over canonical back", "/p.md", "slug: p", {"/same/y.html"}},
        {"canonical under an alias removed", "/same/c.md", "-", {}},
        {"one of two equal aliases moves", "/r.md", "slug: r", {"/other"}},
        {"the other alias holder removed", "/q.md", "-", {}},
        {"draft published", "/d.md", "slug: d", {"/dalias"}},
        {"direct alias", "", "", {}},
        {"direct alias dropped by the next write", "/idx/n.md", "slug: n2", {}},
        {"index post removed", "/idx/index.md", "-", {}},
        {"index post back", "/idx/index.md", "title: Idx", {}},
        {"slashed alias", "/s.md", "slug: s", {"//slashed", "/plain"}},
        {"slashed alias removed", "/s.md", "-", {}},
        {"new folder", "/new/z.md", "slug: z\naliases: [K]", {}},
        {"meta alias key changes", "/new/z.md", "slug: z\naliases: [L, l]", {}},
        {"unknown path removed", "/none.md", "-", {}},
    };
    Model model;
    auto put = [&](const std::string& path, const std::string& front, Aliases aliases) {
        model.insert_or_assign(path, std::pair{note(path, front), std::move(aliases)});
    };
    put("/same/a.md", "slug: x", {});
    put("/same/b.md", "slug: x", {});
    put("/same/c.md", "slug: y", {});
    put("/p.md", "slug: p", {"/same/y.html"});
    put("/q.md", "slug: q", {"/shared"});
    put("/r.md", "slug: r", {"/shared"});
    put("/d.md", "slug: d\ndraft: true", {"/dalias"});
    put("/idx/index.md", "title: Idx", {});
    put("/idx/n.md", "slug: n", {});
    IndexSnapshot s = rebuilt(model, folders);
    ASSERT_EQ(at(s.url_map.by_url, "/same/x.html"), "/same/b.md");
    ASSERT_EQ(at(s.url_map.by_url, "/same/y.html"), "/p.md");
    ASSERT_EQ(at(s.url_map.by_url, "/shared"), "/r.md");
    for (const auto& step : steps) {
        if (step.path.empty()) {
            s.insert_url_alias("/shared", "/q.md");
            continue;
        }
        if (step.front == "-") {
            s.remove_path(step.path);
            model.erase(step.path);
        } else {
            s.upsert_post(note(step.path, step.front), step.aliases);
            put(step.path, step.front, step.aliases);
        }
        expect_same_derived_maps(s, rebuilt(model, folders), step.name);
    }
    EXPECT_EQ(at(s.url_map.by_url, "/same/x.html"), "/same/a.md");
    EXPECT_EQ(at(s.url_map.by_url, "/other"), "/r.md");
    EXPECT_FALSE(s.url_map.by_url.contains("/shared"));
    EXPECT_EQ(at(s.meta_aliases, "l").size(), 2u);
}

}  // namespace
}  // namespace vantle_publish_core::memory_index
