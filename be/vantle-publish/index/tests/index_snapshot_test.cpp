/*
 * Checks that a snapshot's derived tables stay consistent however its content arrived. Folder
 * settings and URL composition are tested first by themselves, then the bulk rebuild, single
 * writes and removals. The larger tests build the same content by two routes, such as a rebuild
 * against one-by-one inserts or an upsert against a removal plus insert, and compare the tables
 * entry by entry. For that comparison walk and shown turn table entries into text; they are
 * compared in walk order where the layout matters and sorted where it does not.
 */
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
    // The chain runs from the root to the folder itself; lookups that want the nearest folder have
    // to read it backwards.
    EXPECT_EQ(dir_config::ancestor_dir_chain("/a/b"), (std::vector<std::string>{"/", "/a/", "/a/b/"}));
    EXPECT_EQ(dir_config::dir_segment_from_logical_path("/a/Bb/"), "Bb");
    EXPECT_EQ(dir_config::dir_segment_from_logical_path("/"), std::nullopt);

    // A folder adds a URL name if it has a url_slug, or if an index post sits in it or further
    // down the path in question.
    FolderMap folders;
    folders["/notes/2024/"].url_slug = "/y24/";
    folders["/notes/"].template_ = "n.html";
    auto names = [&](const std::unordered_set<std::string>& index_dirs) {
        return dir_config::merge_folder_configs_with_index_gate("/notes/2024/jan/", folders, index_dirs).url_path_names;
    };
    using L = std::vector<std::string>;
    // "notes" passes through its index post and "y24" through its slug, whose slashes are
    // stripped; "jan" has neither and is left out.
    EXPECT_EQ(names({"/notes/"}), (L{"notes", "y24"}));
    // Without index posts only the configured slug remains.
    EXPECT_EQ(names({}), (L{"y24"}));
    // An index post in the deepest folder brings in the folders above it, so "notes" appears
    // without one of its own.
    EXPECT_EQ(names({"/notes/2024/jan/"}), (L{"notes", "y24", "jan"}));
    FolderMap plain;
    // hide_in_url drops the folder's name even though the index post below it would bring it in.
    plain["/My Notes/"].hide_in_url = true;
    EXPECT_EQ(dir_config::merge_folder_configs_with_index_gate("/My Notes/a/", plain, {"/My Notes/a/"}).url_path_names,
              L{"a"});
    // Without a slug the name is made from the folder's segment, lowered and with a hyphen for the
    // space.
    EXPECT_EQ(dir_config::merge_folder_configs_with_index_gate("/My Notes/", {}, {"/My Notes/"}).url_path_names,
              L{"my-notes"});
}

TEST(UrlBuild, CanonicalUrls) {
    auto post = note("/blog/hello.md", "slug: hello");
    DirConfigMerge names;
    names.url_path_names = {"guide", "api"};
    DirConfigMerge no_suffix;
    no_suffix.url_id_suffix = false;
    // The id is read from the post rather than written out, so the expected URLs follow whatever
    // id the helper gives it.
    const std::string id = post.id;
    EXPECT_EQ(url_build::compute_post_url(post, nullptr, ""), "/hello-" + id + ".html");
    EXPECT_EQ(url_build::compute_post_url(post, nullptr, "/"), "/hello-" + id + ".html");
    EXPECT_EQ(url_build::compute_post_url(post, &names, "/docs/"), "/docs/guide/api/hello-" + id + ".html");
    // All trailing slashes of the prefix go, not just one; otherwise the URL would hold empty
    // segments.
    EXPECT_EQ(url_build::compute_post_url(post, &names, "/site///"), "/site/guide/api/hello-" + id + ".html");
    EXPECT_EQ(url_build::compute_post_url(post, &no_suffix, ""), "/hello.html");
    // An index post gets neither its slug nor its id into the URL, and a draft gets no URL at all.
    EXPECT_EQ(url_build::compute_post_url(note("/d/_index.md"), &names, ""), "/guide/api/index.html");
    EXPECT_EQ(url_build::compute_post_url(note("/d.md", "draft: true"), nullptr, ""), std::nullopt);
}

TEST(UrlMap, RemovalTakesAliases) {
    url_map::UrlMap m;
    m.insert("/a.html", "/a.md");
    // Written straight into by_url, because insert would also replace the path's canonical URL in
    // by_path.
    m.by_url.insert_or_assign("/alias1", "/a.md");
    m.by_url.insert_or_assign("/alias2", "/a.md");
    m.insert("/b.html", "/b.md");
    m.remove_by_path("/a.md");
    EXPECT_EQ(m.by_url.size(), 1u);
    EXPECT_TRUE(m.by_url.contains("/b.html"));
    // Removing a path that was never inserted changes nothing.
    m.remove_by_path("/never.md");
    EXPECT_EQ(m.by_path.size(), 1u);
}

// One rebuild covers drafts, aliases that collide, aliases without a post and folder slugs
// together.
TEST(IndexSnapshot, RebuildKeepsTheInvariants) {
    IndexRebuildInput in;
    in.posts = {note("/a.md", "slug: a"), note("/b.md", "slug: b\ndraft: true"), note("/c.md", "slug: c"),
                note("/docs/index.md", "aliases: [' Key ', KEY, '', 3]")};
    // Needs in.posts filled first, because it reads the first post's id. "b.md" lacks its slash
    // and must still reach /b.md, the alias of /c.md is the canonical URL of /a.md, and /gone.md
    // has no post.
    in.aliases_by_path = {{"b.md", {"/b-alias"}}, {"/c.md", {"/a-" + in.posts[0].id + ".html"}}, {"/gone.md", {"/x"}}};
    in.folders["/docs/"].url_slug = "manual";
    const IndexSnapshot s = IndexSnapshot::from_rebuild("", std::move(in));
    EXPECT_EQ(s.posts_by_path.size(), 4u);
    // A draft has no canonical URL, yet its alias still leads to it.
    EXPECT_FALSE(s.url_map.by_path.contains("/b.md"));
    EXPECT_EQ(at(s.url_map.by_url, "/b-alias"), "/b.md");
    // An alias over another post's canonical URL leads to the aliasing post; the other keeps its path entry.
    const std::string a_url = at(s.url_map.by_path, "/a.md");
    EXPECT_EQ(at(s.url_map.by_url, a_url), "/c.md");
    // Aliases of a path without a post are dropped.
    EXPECT_FALSE(s.url_map.by_url.contains("/x"));
    EXPECT_EQ(at(s.url_map.by_path, "/docs/index.md"), "/manual/index.html");
    EXPECT_EQ(*s.dirs_with_index_post, (std::unordered_set<std::string>{"/docs/"}));
    EXPECT_EQ(s.dir_merged->size(), 2u);  // "/" and /docs/
    ASSERT_TRUE(s.meta_aliases.contains("key"));
    // ' Key ' and KEY both trim and lower to "key" and each leaves an entry; the empty text and
    // the number are skipped.
    EXPECT_EQ(at(s.meta_aliases, "key").size(), 2u);
}

// The plain posts go in first and the shared ones after them, so the shared post at /a.md replaces
// the plain one.
TEST(IndexSnapshot, PostsAlreadySharedAreTakenAsTheyAreAfterTheOthers) {
    IndexRebuildInput in;
    in.posts = {note("/a.md", "slug: first")};
    const domain::SharedPost b = std::make_shared<const domain::PostItem>(note("/b.md", "slug: b"));
    const domain::SharedPost later_a = std::make_shared<const domain::PostItem>(note("/a.md", "slug: later"));
    in.shared_posts = {b, later_a};
    const IndexSnapshot s = IndexSnapshot::from_rebuild("", std::move(in));
    EXPECT_EQ(s.posts_by_path.size(), 2u);
    EXPECT_EQ(s.post_at("/b.md"), b);  // the same record, not a copy
    EXPECT_EQ(s.post_at("/a.md"), later_a);
}

// A table's entries in its walk order, each value shown as text.
std::string shown(const domain::SharedPost& post) { return post ? post->logical_path : "-"; }
// This overload and the next must stand before the list template below: its inner call finds
// overloads for standard and built-in types only if they are already declared there.
std::string shown(const std::string& text) { return text; }
std::string shown(std::size_t n) { return std::to_string(n); }
template <class T>
std::string shown(const std::vector<T>& list) {
    std::string out = "[";
    for (const auto& item : list) out += shown(item) + ",";
    return out + "]";
}
std::string shown(const snapshot::UrlClaims& claims) {
    return shown(claims.canonical) + shown(claims.alias) + shown(claims.direct);
}
// Keeps the table's own order, so comparing two walks also compares how the tables are laid out.
// Tests that care only for content sort the result first.
template <class Map>
std::vector<std::string> walk(const Map& map) {
    std::vector<std::string> out;
    for (const auto& [key, value] : map) out.push_back(key + "=" + shown(value));
    return out;
}

// Filling the tables one by one serves as the reference, and the bulk rebuild must reproduce it
// down to the walk order.
TEST(IndexSnapshot, ARebuildOfManyPostsLaysOutEveryTableAsFillingThemOneByOne) {
    // More posts than one run of the pool, in no order of their paths, sharing slugs, titles,
    // file names, folders and alias URLs; with folder index posts, drafts and meta aliases.
    IndexRebuildInput in;
    for (int n = 0; n < 1500; ++n) {
        // 7919 shares no factor with 1500, so i takes each value from 0 to 1499 once, in scattered
        // order: 0, 419, 838 and so on.
        const int i = (n * 7919) % 1500;
        const std::string dir = "/f" + std::to_string(i % 40) + "/";
        // The path depends on i % 200 alone, since 40 divides 200, so the 1500 posts fall on 200
        // paths. Numbers 19 and 419, for example, both give /f19/n19.md, and both builds must
        // agree on which post stays.
        const std::string path = dir + (i % 50 == 0 ? "index" : "n" + std::to_string(i % 200)) + ".md";
        std::string front = "slug: s" + std::to_string(i % 97) + "\ntitle: T" + std::to_string(i % 53);
        if (i % 11 == 0) front += "\ndraft: true";
        if (i % 13 == 0) front += "\naliases: [k" + std::to_string(i % 7) + "]";
        // The doubled slash feeds the slashed_urls table, and the small moduli make many paths
        // claim the same alias URL.
        if (i % 5 == 0) in.aliases_by_path[path] = {"/shared-" + std::to_string(i % 3), "//slashed-" + std::to_string(i % 4)};
        in.ref_defs["label" + std::to_string(i)] = "https://example.com/" + std::to_string(i);
        in.posts.push_back(note(path, front));
    }
    in.folders["/f3/"].url_slug = "three";
    in.folders["/f4/"].hide_in_url = true;

    // Settings, labels and aliases go in before the posts, and the input is read here by copy
    // because the rebuild below consumes it.
    IndexSnapshot one_by_one = IndexSnapshot::empty("/base/");
    one_by_one.folders.replace(in.folders);
    for (const auto& [label, url] : in.ref_defs) one_by_one.ref_defs.insert_or_assign(label, url);
    for (const auto& [path, urls] : in.aliases_by_path) one_by_one.aliases_by_path.insert_or_assign(path, urls);
    for (const auto& post : in.posts) one_by_one.insert_post_maps(std::make_shared<const domain::PostItem>(post));
    // The order matters: folder names depend on which folders hold an index post, and URLs depend
    // on the merged folder names.
    one_by_one.rebuild_dirs_with_index_post();
    one_by_one.rebuild_dir_merged();
    one_by_one.rebuild_urls();
    one_by_one.rebuild_meta_aliases_from_posts();

    // The input is moved only now, after the loops above have read it.
    const IndexSnapshot s = IndexSnapshot::from_rebuild("/base/", std::move(in));
    // The walks are compared unsorted on purpose, so a table with the right entries in another
    // order fails.
    EXPECT_EQ(walk(s.posts_by_id), walk(one_by_one.posts_by_id));
    EXPECT_EQ(walk(s.posts_by_path), walk(one_by_one.posts_by_path));
    EXPECT_EQ(walk(s.ref_defs), walk(one_by_one.ref_defs));
    EXPECT_EQ(walk(s.aliases_by_path), walk(one_by_one.aliases_by_path));
    EXPECT_EQ(walk(s.meta_aliases), walk(one_by_one.meta_aliases));
    EXPECT_EQ(walk(s.url_map.by_url), walk(one_by_one.url_map.by_url));
    EXPECT_EQ(walk(s.url_map.by_path), walk(one_by_one.url_map.by_path));
    EXPECT_EQ(walk(s.lookups.by_slug_lower), walk(one_by_one.lookups.by_slug_lower));
    EXPECT_EQ(walk(s.lookups.by_title_lower), walk(one_by_one.lookups.by_title_lower));
    EXPECT_EQ(walk(s.lookups.paths_by_file_name), walk(one_by_one.lookups.paths_by_file_name));
    EXPECT_EQ(walk(s.lookups.dir_index_posts), walk(one_by_one.lookups.dir_index_posts));
    EXPECT_EQ(walk(s.lookups.slashed_urls), walk(one_by_one.lookups.slashed_urls));
    EXPECT_EQ(walk(s.lookups.url_claims), walk(one_by_one.lookups.url_claims));
    EXPECT_EQ(walk(s.lookups.posts_per_dir), walk(one_by_one.lookups.posts_per_dir));
    EXPECT_EQ(*s.dirs_with_index_post, *one_by_one.dirs_with_index_post);
    EXPECT_EQ(s.url_map.by_url.size(), one_by_one.url_map.by_url.size());
    // Two empty tables would compare equal, so these lines make sure that the data really filled
    // the rarer ones.
    EXPECT_GT(s.lookups.slashed_urls.size(), 0u);
    EXPECT_GT(s.meta_aliases.size(), 0u);
    EXPECT_GT(s.lookups.dir_index_posts.size(), 0u);
}

// The same aliases and labels are given once as lists with repeats and once as maps that have
// already settled the repeats.
TEST(IndexSnapshot, ListedAliasesAndReferenceDefinitionsFillTheTablesTheirMapsFill) {
    // More entries than one run of the pool; the lists name some paths and labels twice (a path
    // once unnormalised), the later entry replacing the earlier one.
    std::vector<std::pair<std::string, std::vector<std::string>>> alias_list;
    std::vector<std::pair<std::string, std::string>> ref_def_list;
    std::unordered_map<std::string, std::vector<std::string>> alias_map;
    std::unordered_map<std::string, std::string> ref_def_map;
    for (int i = 0; i < 1200; ++i) {
        // Numbers 900 to 1199 come back to the paths /n0.md to /n299.md, so those paths are listed
        // twice.
        const std::string path = "/n" + std::to_string(i % 900) + ".md";
        std::vector<std::string> urls{"/alias-" + std::to_string(i)};
        // Every seventh path goes in without its leading slash, so repeats must be recognized
        // after normalization. The map gets the normalized key.
        alias_list.emplace_back(i % 7 == 0 ? path.substr(1) : path, urls);
        alias_map["/" + path.substr(1)] = urls;
        // Labels repeat in the same way: 1000 to 1199 fall on label0 to label199.
        const std::string label = "label" + std::to_string(i % 1000);
        ref_def_list.emplace_back(label, "https://example.com/" + std::to_string(i));
        ref_def_map[label] = "https://example.com/" + std::to_string(i);
    }
    // Copies the shared inputs on each call, so they serve all four rebuilds.
    auto rebuilt_from = [&](bool listed, snapshot::RebuildTables tables) {
        IndexRebuildInput in;
        in.tables = tables;
        for (int i = 0; i < 900; ++i) in.posts.push_back(note("/n" + std::to_string(i) + ".md"));
        if (listed) {
            in.alias_list = alias_list;
            in.ref_def_list = ref_def_list;
        } else {
            in.aliases_by_path = alias_map;
            in.ref_defs = ref_def_map;
        }
        return IndexSnapshot::from_rebuild("", std::move(in));
    };
    // The same entries, whichever order the tables' buckets keep them in.
    auto sorted_walk = [](const auto& map) {
        std::vector<std::string> entries = walk(map);
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    // Repeats must be settled alike whether all tables are asked for or just those for paths and
    // URLs.
    for (const auto tables : {snapshot::RebuildTables::All, snapshot::RebuildTables::PathsAndUrls}) {
        const IndexSnapshot from_maps = rebuilt_from(false, tables);
        const IndexSnapshot from_lists = rebuilt_from(true, tables);
        EXPECT_EQ(sorted_walk(from_lists.aliases_by_path), sorted_walk(from_maps.aliases_by_path));
        EXPECT_EQ(sorted_walk(from_lists.ref_defs), sorted_walk(from_maps.ref_defs));
        EXPECT_EQ(sorted_walk(from_lists.url_map.by_url), sorted_walk(from_maps.url_map.by_url));
        // /n0.md is listed at 0, without its slash, and at 900, with it; the later entry replaces
        // the earlier one instead of adding to it.
        EXPECT_EQ(at(from_lists.aliases_by_path, "/n0.md"), (std::vector<std::string>{"/alias-900"}));
        EXPECT_EQ(from_lists.ref_defs.size(), 1000u);
    }
}

// Paths never collide here, so what is tested is which post keeps a shared id.
TEST(IndexSnapshot, ARebuildAtDistinctPathsKeepsForEachIdItsLastPostWithEveryTableOrPathsAndUrls) {
    // More posts than one run of the pool, each at a path of its own, in no order of the paths;
    // every third shares its id with others, the last of them keeping it.
    std::vector<domain::PostItem> posts;
    for (int n = 0; n < 1500; ++n) {
        // The same scattered order as above: each i once. Because the name holds i itself, each
        // path is unique.
        const int i = (n * 7919) % 1500;
        // The 500 multiples of 3 share 17 ids; the other posts have no id in their front matter.
        const std::string front = i % 3 == 0 ? "id: shared" + std::to_string(i % 17) : "";
        posts.push_back(note("/f" + std::to_string(i % 40) + "/n" + std::to_string(i) + ".md", front));
    }
    IndexSnapshot one_by_one = IndexSnapshot::empty("");
    // Inserting in list order makes the last post with an id its holder, which is what the rebuild
    // has to reproduce.
    for (const auto& post : posts) one_by_one.insert_post_maps(std::make_shared<const domain::PostItem>(post));
    auto sorted_walk = [](const auto& map) {
        std::vector<std::string> entries = walk(map);
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    for (const auto tables : {snapshot::RebuildTables::All, snapshot::RebuildTables::PathsAndUrls}) {
        IndexRebuildInput in;
        in.tables = tables;
        in.posts = posts;
        const IndexSnapshot s = IndexSnapshot::from_rebuild("", std::move(in));
        // The id table is compared by content alone, the path table in its walk order.
        EXPECT_EQ(sorted_walk(s.posts_by_id), sorted_walk(one_by_one.posts_by_id));
        EXPECT_EQ(walk(s.posts_by_path), walk(one_by_one.posts_by_path));
        // 1000 posts with an id of their own plus the 17 shared ids.
        EXPECT_EQ(s.posts_by_id.size(), 1000u + 17u);
    }
}

// Each write must also clear what the replaced post had left in the derived tables.
TEST(IndexSnapshot, UpsertAndRemoveKeepDerivedMaps) {
    IndexSnapshot s = IndexSnapshot::empty("");
    auto first = note("/a.md", "id: one\naliases: [k]");
    const std::string old_id = first.id;
    s.upsert_post(first, {"/old-alias"});
    // Same path with a new id and no aliases: the old id, its alias URL and its meta alias key all
    // have to go.
    s.upsert_post(note("/a.md", "id: two"), {});
    EXPECT_FALSE(s.posts_by_id.contains(old_id));
    EXPECT_EQ(s.posts_by_id.size(), 1u);
    EXPECT_FALSE(s.url_map.by_url.contains("/old-alias"));
    EXPECT_FALSE(s.aliases_by_path.contains("/a.md"));
    EXPECT_TRUE(s.meta_aliases.empty());
    FolderMap folders;
    // A folder with settings but no posts still gets a merged entry, which goes when the settings
    // do; the root's entry stays.
    folders["/unused/"].template_ = "t.html";
    s.set_folders(folders);
    EXPECT_TRUE(s.dir_merged->contains("/unused/"));
    s.set_folders({});
    EXPECT_FALSE(s.dir_merged->contains("/unused/"));
    EXPECT_TRUE(s.dir_merged->contains("/"));
    // The path is given without its slash, so removal has to normalize it as well.
    s.remove_path("a.md");
    EXPECT_TRUE(s.posts_by_path.empty());
    EXPECT_TRUE(s.url_map.by_url.empty());
    EXPECT_TRUE(s.lookups.by_slug_lower.empty());
    EXPECT_TRUE(s.lookups.paths_by_file_name.empty());
    EXPECT_TRUE(s.lookups.slashed_urls.empty());
}

// The content a snapshot should hold: path -> (post, alias URLs).
using Model = std::map<std::string, std::pair<domain::PostItem, std::vector<std::string>>>;

// The reference for single writes: the model's content built from nothing. The model is sorted by
// path, so posts go in by path, and of two posts claiming one canonical URL the later path wins.
IndexSnapshot rebuilt(const Model& model, const FolderMap& folders) {
    IndexRebuildInput in;
    for (const auto& [path, entry] : model) {
        in.posts.push_back(entry.first);
        // Paths without aliases get no entry, just as an upsert without aliases leaves none.
        if (!entry.second.empty()) in.aliases_by_path[path] = entry.second;
    }
    in.folders = folders;
    return IndexSnapshot::from_rebuild("", std::move(in));
}

// Gives the keys alone, sorted, for tables whose values are not to be compared.
template <class Map>
std::vector<std::string> keys(const Map& map) {
    std::vector<std::string> out;
    for (const auto& [key, value] : map) out.push_back(key);
    std::sort(out.begin(), out.end());
    return out;
}

// Posts are compared by key only: the two snapshots hold records made separately, so their shared
// pointers would differ although the content is the same.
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
    // An assertion rather than an expectation, so the loop below does not look up a URL that one
    // side lacks. It leaves this helper, not the calling test.
    ASSERT_EQ(keys(got.lookups.url_claims), keys(want.lookups.url_claims)) << step;
    for (const auto& [url, claims] : want.lookups.url_claims) {
        const auto other = at(got.lookups.url_claims, url);
        EXPECT_EQ(other.canonical, claims.canonical) << step << " " << url;
        EXPECT_EQ(other.alias, claims.alias) << step << " " << url;
    }
}

// Each step makes one write to a long-lived snapshot and the same change to the model, then
// compares the snapshot with a fresh rebuild. The steps build on one another, so their order
// matters.
TEST(IndexSnapshot, SingleWritesEndWhereARebuildOfTheSameContentEnds) {
    FolderMap folders;
    // Without the id in the file name, two posts with the slug x both claim /same/x.html, which
    // sets up the ties.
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
    // Replaces the whole entry, aliases included, as an upsert does.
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
    // The starting claims: /same/b.md beats /same/a.md as the later path, the alias of /p.md beats
    // the canonical URL of /same/c.md, and /r.md beats /q.md over the shared alias.
    ASSERT_EQ(at(s.url_map.by_url, "/same/x.html"), "/same/b.md");
    ASSERT_EQ(at(s.url_map.by_url, "/same/y.html"), "/p.md");
    ASSERT_EQ(at(s.url_map.by_url, "/shared"), "/r.md");
    for (const auto& step : steps) {
        // A direct alias is not part of the model, so this step skips the comparison. The next
        // step's comparison then requires that the write has dropped it.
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
    // /same/b.md ended as a draft, so the URL fell back to /same/a.md.
    EXPECT_EQ(at(s.url_map.by_url, "/same/x.html"), "/same/a.md");
    EXPECT_EQ(at(s.url_map.by_url, "/other"), "/r.md");
    // /r.md moved to another alias, /q.md was removed, and the direct alias did not outlast the
    // following write.
    EXPECT_FALSE(s.url_map.by_url.contains("/shared"));
    // The keys L and l of one post both lower to "l" and leave two entries.
    EXPECT_EQ(at(s.meta_aliases, "l").size(), 2u);
}

// Every table of a snapshot, each as its entries in key order; lists in their own order.
std::vector<std::vector<std::string>> sorted_tables(const IndexSnapshot& s) {
    auto sorted = [](const auto& map) {
        auto entries = walk(map);
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    std::vector<std::string> titles;
    // A post is shown elsewhere by its path alone; adding title and id here makes a stale record
    // at the right path visible.
    for (const auto& [path, post] : s.posts_by_path) titles.push_back(path + "=" + post->title + "/" + post->id);
    std::vector<std::string> dirs(s.dirs_with_index_post->begin(), s.dirs_with_index_post->end());
    std::sort(dirs.begin(), dirs.end());
    // direct_alias_urls is passed on unsorted, so its order has to agree as well.
    return {sorted(s.posts_by_id),
            titles,
            sorted(s.ref_defs),
            sorted(s.aliases_by_path),
            sorted(s.meta_aliases),
            sorted(s.url_map.by_url),
            sorted(s.url_map.by_path),
            sorted(s.lookups.by_slug_lower),
            sorted(s.lookups.by_title_lower),
            sorted(s.lookups.paths_by_file_name),
            sorted(s.lookups.dir_index_posts),
            sorted(s.lookups.slashed_urls),
            sorted(s.lookups.url_claims),
            sorted(s.lookups.posts_per_dir),
            s.lookups.direct_alias_urls,
            dirs,
            keys(*s.dir_merged)};
}

// An upsert over an existing path may leave tables alone that the new post does not affect;
// removing the path first is the plain route it is measured against.
TEST(IndexSnapshot, AWriteOfAPostAtItsPathEndsAsTakingItOutAndPuttingItBackIn) {
    // Replacements that keep a post's URL, folder and aliases, and some that do not, one after
    // another: each table ends as removing the path and then upserting the post leaves it.
    IndexRebuildInput in;
    in.folders["/same/"].url_id_suffix = false;
    in.folders["/same/"].url_slug = "same";
    // The posts cover a contested URL, meta aliases, a shared alias, a folder index, a file name
    // used in two folders and an alias with two slashes.
    in.posts = {note("/same/a.md", "slug: x"),        note("/same/b.md", "slug: x"),
                note("/p.md", "slug: p\naliases: [K]"), note("/q.md", "slug: q"),
                note("/idx/index.md", "title: Idx"),   note("/idx/a.md", "slug: ia"),
                note("/s.md", "slug: s")};
    in.aliases_by_path["/p.md"] = {"/p-old", "/shared"};
    in.aliases_by_path["/q.md"] = {"/shared"};
    in.aliases_by_path["/s.md"] = {"//slashed"};
    IndexSnapshot replaced = IndexSnapshot::from_rebuild("", std::move(in));
    // Both start from the same snapshot, so any later difference comes from the writes.
    IndexSnapshot reinserted = replaced;
    using Aliases = std::vector<std::string>;
    struct Step {
        std::string name;
        std::string path;  // empty: a direct alias of /same/a.md over /shared
        std::string front;
        Aliases aliases;
    } steps[] = {
        {"tie winner's title", "/same/b.md", "slug: x\ntitle: B2", {}},
        {"tie loser's title", "/same/a.md", "slug: x\ntitle: A2", {}},
        {"aliases and meta aliases kept", "/p.md", "slug: p\naliases: [K]\ntitle: P2", {"/p-old", "/shared"}},
        {"meta aliases change", "/p.md", "slug: p\naliases: [L, l]", {"/p-old", "/shared"}},
        {"folder index's title", "/idx/index.md", "title: Idx2", {}},
        {"a file name two paths share", "/idx/a.md", "slug: ia\ntitle: again", {}},
        {"a slashed alias", "/s.md", "slug: s\ntitle: S2", {"//slashed"}},
        {"URL changes", "/q.md", "slug: q2", {"/shared"}},
        {"aliases change", "/q.md", "slug: q2\ntitle: Q3", {}},
        {"folder index no more", "/idx/index.md", "slug: other", {}},
        {"kept after the folder tables changed", "/idx/a.md", "slug: ia\ntitle: once more", {}},
        {"direct alias", "", "", {}},
        {"kept under a direct alias", "/same/b.md", "slug: x\ntitle: B3", {}},
        {"kept after it", "/same/b.md", "slug: x\ntitle: B4", {}},
        {"a new id", "/p.md", "id: fresh\nslug: p\naliases: [L, l]", {"/p-old", "/shared"}},
        {"a draft", "/same/a.md", "slug: x\ndraft: true", {}},
        {"a draft kept", "/same/a.md", "slug: x\ndraft: true\ntitle: A3", {}},
    };
    for (const auto& step : steps) {
        if (step.path.empty()) {
            // Applied to both sides and not compared at once; the following steps show whether an
            // upsert treats the direct alias as a removal and insert would.
            replaced.insert_url_alias("/shared", "/same/a.md");
            reinserted.insert_url_alias("/shared", "/same/a.md");
            continue;
        }
        // One post serves both sides, so the two cannot differ in the post they are given.
        const domain::PostItem post = note(step.path, step.front);
        replaced.upsert_post(post, step.aliases);
        reinserted.remove_path(step.path);
        reinserted.upsert_post(post, step.aliases);
        // Compared after each write, so the step's name tells which kind of replacement went
        // wrong.
        EXPECT_EQ(sorted_tables(replaced), sorted_tables(reinserted)) << step.name;
    }
    // The other claimant, /same/a.md, has become a draft, and /same/b.md holds the URL after its
    // two edits.
    EXPECT_EQ(at(replaced.url_map.by_url, "/same/x.html"), "/same/b.md");
    // Each path stands once and in path order, although both posts were written again several
    // times.
    EXPECT_EQ(at(replaced.lookups.paths_by_file_name, "/a.md"), (snapshot::PathList{"/idx/a.md", "/same/a.md"}));
}

}  // namespace
}  // namespace vantle_publish_core::memory_index
