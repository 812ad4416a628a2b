/*
 * Holds posts in memory under look-up tables by id, path, slug, title, file name, folder and URL,
 * fills them in bulk from a rebuild input, and then updates them post by post. Data flows in one
 * order: posts and aliases first, then the folder tables with their merged configs, and the URL
 * tables last, because a post's URL is computed from its folder's merged config. Several posts may
 * claim one URL, so the claims are kept beside the URL map and the winner is picked again when a
 * claim goes. A single change touches just the URLs involved, unless the set of folders changed or
 * a URL starts with "//", when the URL tables are made anew.
 */
#include "vantle_publish_core/memory_index/snapshot.hpp"

#include <algorithm>
#include <functional>
#include <numeric>
#include <utility>
#include <unordered_set>

#include "base/async/parallel.hpp"

#include "base/text/case.hpp"
#include "memory_index/shard_writes.hpp"
#include "memory_index/url_build.hpp"
#include "vantle_publish_core/memory_index/alias.hpp"
#include "vantle_publish_core/path_util.hpp"

namespace vantle_publish_core::memory_index::snapshot {
namespace {

using dir_config::normalize_logical_dir;
using path_util::normalize_logical_path;

// An emptied list takes its key with it, because dir_tables_current compares the number of keys in
// dir_index_posts with the folders that have an index post; an empty list left behind would count
// as such a folder.
template <class Map, class Pred>
void erase_from_list(Map& map, const std::string& key, Pred pred) {
    auto* list = map.edit_existing(key);
    if (!list) return;
    std::erase_if(*list, pred);
    if (list->empty()) map.erase(key);
}

// Zero is not stored: a count of 1 goes to 0 and its key is erased, since dir_tables_current reads
// the mere presence of a key as a folder that still has posts. A missing key is left alone, so
// nothing wraps below zero.
void count_down(ShardedMap<std::string, std::size_t>& counts, const std::string& key) {
    std::size_t* count = counts.edit_existing(key);
    if (count && --*count == 0) counts.erase(key);
}

bool is_dir_index(const domain::PostItem& post) { return domain::is_dir_index_url_stem(post.slug, post.logical_path); }

// The key keeps its slash, so "/Blog/Post.md" and a bare "Post.md" both give "/post.md".
std::string file_name_key(const std::string& path) {
    const auto slash = path.rfind('/');
    return base::text::ascii_lowercase(slash == std::string::npos ? "/" + path : path.substr(slash));
}

// Strips the whole run of slashes: "//a/b" and "///a/b" both become "a/b".
std::string without_leading_slashes(std::string_view url) {
    while (url.starts_with('/')) url.remove_prefix(1);
    return std::string(url);
}

// Keeps the list in path order, so its last entry is the greatest path, as it is when fill_urls
// appends claims in path order. UrlClaims::winner depends on that. An equal path goes after the
// one already there.
void insert_sorted(std::vector<std::string>& paths, const std::string& path) {
    paths.insert(std::upper_bound(paths.begin(), paths.end(), path), path);
}

// Posts per job where the pool takes posts in runs: no fewer than this, and as many as it takes
// to give each processor a few runs.
constexpr std::size_t kLeastRun = 32;

using shard_writes::ShardWrites;
// Taken from one table; the static_asserts further down hold the others to the same number, so one
// ShardWrites can schedule writes to tables of different kinds.
constexpr std::size_t kShards = ShardedMap<std::string, PostList>::shard_count;

// A post's keys in the tables that take it, and the shard of each.
struct PostKeys {
    std::string file_name;
    std::string dir;
    std::string slug;
    std::string title;
    std::optional<std::string> dir_index;  // its folder, for a directory-index post
    std::uint8_t file_name_shard = 0;
    std::uint8_t dir_shard = 0;
    std::uint8_t slug_shard = 0;
    std::uint8_t title_shard = 0;
    // Stays 0 for a post that is no directory index; the write job tests dir_index itself, so that
    // 0 leads to no write.
    std::uint8_t dir_index_shard = 0;

    static PostKeys of(const domain::PostItem& post, const std::string& path) {
        PostKeys k;
        std::string buffer;
        k.file_name = file_name_key(path);
        // dir_key may hand back a view of the buffer, so the text is copied into the key at once.
        k.dir = std::string(IndexSnapshot::dir_key(post, buffer));
        k.slug = base::text::ascii_lowercase(post.slug);
        k.title = base::text::ascii_lowercase(post.title);
        if (is_dir_index(post)) k.dir_index = normalize_logical_dir(post.dir);
        auto shard = [](const std::string& key) {
            // A shard number is stored in one byte, which holds 0 to 255, so 256 shards is the
            // limit.
            static_assert(kShards <= 256);
            return static_cast<std::uint8_t>(ShardedMap<std::string, PostList>::shard_index(key));
        };
        k.file_name_shard = shard(k.file_name);
        k.dir_shard = shard(k.dir);
        k.slug_shard = shard(k.slug);
        k.title_shard = shard(k.title);
        if (k.dir_index) k.dir_index_shard = shard(*k.dir_index);
        return k;
    }
};

}  // namespace

// Direct claims beat aliases, and aliases beat canonical URLs; within a list the last entry wins.
// With canonical {"/a.md", "/b.md"} and the other lists empty the answer is "/b.md". The pointer
// refers into the list and lasts only until that list changes. Null means that nobody claims the
// URL.
const std::string* UrlClaims::winner() const {
    if (!direct.empty()) return &direct.back();
    if (!alias.empty()) return &alias.back();
    if (!canonical.empty()) return &canonical.back();
    return nullptr;
}

IndexSnapshot IndexSnapshot::empty(std::string base_prefix) {
    IndexSnapshot s;
    s.base_prefix = std::move(base_prefix);
    return s;
}

// Prepares paths, keys and shard numbers on the pool, then takes one of three routes: one by one
// if a path occurs twice, by shard without the look-up tables, or by shard with them. The URL step
// comes last on each route, since it reads the posts, the aliases and the merged folder configs.
IndexSnapshot IndexSnapshot::from_rebuild(std::string base_prefix, IndexRebuildInput input) {
    IndexSnapshot s = empty(std::move(base_prefix));
    s.folders.replace(std::move(input.folders));
    s.default_project_template = std::move(input.default_project_template);
    s.default_theme_template = std::move(input.default_theme_template);
    // Each post moved into its shared place (unless it is there already), its path normalised, the
    // shard of its id found and the keys of the look-up tables made (when they are filled) on the
    // pool, in runs.
    const bool all_tables = input.tables == RebuildTables::All;
    // Unshared posts take the indexes below this number and shared ones follow, so where both
    // bring the same path the shared post is the later one and stays.
    const std::size_t unshared = input.posts.size();
    const std::size_t count = unshared + input.shared_posts.size();
    // These vectors get their full size up front, so each run on the pool writes its own indexes
    // and nothing moves or needs a lock.
    std::vector<SharedPost> posts(count);
    std::vector<std::string> paths(count);
    std::vector<PostKeys> keys(all_tables ? count : 0);
    std::vector<std::uint8_t> id_shards(count);
    auto share = [&](std::size_t begin, std::size_t end) -> base::Result<void> {
        for (std::size_t i = begin; i < end; ++i) {
            posts[i] = i < unshared ? std::make_shared<const domain::PostItem>(std::move(input.posts[i]))
                                    : std::move(input.shared_posts[i - unshared]);
            // The normalised path is kept beside the post, whose own logical_path stays as it
            // came.
            paths[i] = normalize_logical_path(posts[i]->logical_path);
            id_shards[i] = static_cast<std::uint8_t>(decltype(s.posts_by_id)::shard_index(posts[i]->id));
            if (all_tables) keys[i] = PostKeys::of(*posts[i], paths[i]);
        }
        return {};
    };
    (void)base::async::run_parallel_ranges(count, kLeastRun, share);
    // The posts in path order; a path given twice makes two equal neighbours.
    std::vector<std::uint32_t> in_path_order(count);
    // Indexes are sorted instead of the posts, because the order of posts itself must survive: it
    // decides which post comes last under an equal id and the order within the slug, title and
    // file name lists.
    std::iota(in_path_order.begin(), in_path_order.end(), 0);
    const auto path_less = [&paths](std::uint32_t a, std::uint32_t b) { return paths[a] < paths[b]; };
    // Input that is already in path order costs one linear check and no sort.
    if (!std::is_sorted(in_path_order.begin(), in_path_order.end(), path_less))
        std::sort(in_path_order.begin(), in_path_order.end(), path_less);
    // Equal paths are neighbours once sorted: for "/b", "/a", "/b" the order reads "/a", "/b",
    // "/b", and the last two make distinct false.
    const bool distinct =
        std::adjacent_find(in_path_order.begin(), in_path_order.end(), [&paths](std::uint32_t a, std::uint32_t b) {
            return paths[a] == paths[b];
        }) == in_path_order.end();
    // The posts by path, made in one pass over that order.
    auto fill_posts_by_path = [&] {
        // Runs only where the paths are distinct. The path and the post are copied, not moved,
        // because other jobs read the same elements at the same time.
        s.posts_by_path = SortedChunkMap<std::string, SharedPost>::from_sorted(count, [&](std::size_t i) {
            return std::pair{paths[in_path_order[i]], posts[in_path_order[i]]};
        });
    };
    // The table goes in before the list, so a listed definition replaces one from the table under
    // the same key, and a later listed one replaces an earlier one.
    auto fill_ref_defs = [&] {
        for (auto& [key, value] : input.ref_defs) s.ref_defs.insert_or_assign(key, std::move(value));
        for (auto& [key, value] : input.ref_def_list) s.ref_defs.insert_or_assign(std::move(key), std::move(value));
    };
    // Keys are normalised here, so two spellings of one path can meet in one entry; the one
    // written last stays, and the list is written after the table.
    auto fill_aliases = [&] {
        for (auto& [path, aliases] : input.aliases_by_path)
            s.aliases_by_path.insert_or_assign(normalize_logical_path(path), std::move(aliases));
        for (auto& [path, aliases] : input.alias_list)
            s.aliases_by_path.insert_or_assign(normalize_logical_path(path), std::move(aliases));
    };
    // Listed entries alone are written by shard, each shard in list order; with a table beside
    // them, all go in one job, the table first.
    const bool ref_defs_by_shard = input.ref_defs.empty() && !input.ref_def_list.empty();
    auto add_ref_defs = [&](ShardWrites& writes) {
        if (!ref_defs_by_shard) {
            writes.add_whole(fill_ref_defs);
            return;
        }
        static_assert(decltype(s.ref_defs)::shard_count == kShards);
        std::vector<std::uint8_t> shards(input.ref_def_list.size());
        for (std::size_t i = 0; i < shards.size(); ++i)
            shards[i] = static_cast<std::uint8_t>(decltype(s.ref_defs)::shard_index(input.ref_def_list[i].first));
        // Equal keys fall in the same shard, which is written in list order, so the last of them
        // wins just as in fill_ref_defs. Moving the key out is fine as each index is written once.
        writes.add(std::move(shards), [&](std::size_t i) {
            auto& [key, value] = input.ref_def_list[i];
            s.ref_defs.insert_or_assign(std::move(key), std::move(value));
        });
    };
    // The listed aliases' paths are normalised, with their shards, on the pool in runs.
    const bool aliases_by_shard = input.aliases_by_path.empty() && !input.alias_list.empty();
    // Declared outside add_aliases because the write job refers to it and runs later, in
    // writes.run, when add_aliases has already returned.
    std::vector<std::string> alias_paths;
    auto add_aliases = [&](ShardWrites& writes) {
        if (!aliases_by_shard) {
            writes.add_whole(fill_aliases);
            return;
        }
        static_assert(decltype(s.aliases_by_path)::shard_count == kShards);
        const std::size_t listed = input.alias_list.size();
        // Sized before the pool starts, so the runs fill separate elements.
        alias_paths.resize(listed);
        std::vector<std::uint8_t> shards(listed);
        (void)base::async::run_parallel_ranges(listed, kLeastRun, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                alias_paths[i] = normalize_logical_path(input.alias_list[i].first);
                shards[i] = static_cast<std::uint8_t>(decltype(s.aliases_by_path)::shard_index(alias_paths[i]));
            }
            return base::Result<void>{};
        });
        writes.add(std::move(shards), [&](std::size_t i) {
            s.aliases_by_path.insert_or_assign(std::move(alias_paths[i]), std::move(input.alias_list[i].second));
        });
    };
    static_assert(decltype(s.posts_by_id)::shard_count == kShards);
    // Two posts with one id share a shard, so the later post in input order is the one kept.
    auto write_id = [&](std::size_t i) { s.posts_by_id.insert_or_assign(posts[i]->id, posts[i]); };
    if (!distinct) {
        // A path given twice: its later post replaces the earlier one in every table, in order.
        fill_ref_defs();
        fill_aliases();
        // Done one by one, since insert_post_maps must find the earlier post of the same path in
        // the tables to take it out of the lists.
        for (const auto& post : posts) s.insert_post_maps(post);
        s.rebuild_dirs_with_index_post();
        s.rebuild_dir_merged();
    } else if (!all_tables) {
        // The slug, title, file name and folder look-ups stay empty on this route.
        // dir_tables_current compares against them, so it answers false here when a post sits in a
        // folder other than "/" that has no config entry.
        ShardWrites writes(kShards);
        add_ref_defs(writes);
        add_aliases(writes);
        writes.add(std::move(id_shards), write_id);
        writes.add_whole(fill_posts_by_path);
        // Reads the posts from the vector, because posts_by_path is being filled by another job of
        // the same run.
        writes.add_whole([&] { s.fill_dir_tables(posts); });
        writes.run(true);
    } else {
        // Each path once: every table takes each post as insert_post_maps would, in the order of
        // the posts, the tables' shards side by side.
        static_assert(decltype(s.lookups.paths_by_file_name)::shard_count == kShards &&
                      decltype(s.lookups.posts_per_dir)::shard_count == kShards &&
                      decltype(s.lookups.by_slug_lower)::shard_count == kShards &&
                      decltype(s.lookups.by_title_lower)::shard_count == kShards &&
                      decltype(s.lookups.dir_index_posts)::shard_count == kShards);
        ShardWrites writes(kShards);
        writes.add_whole(fill_posts_by_path);
        add_ref_defs(writes);
        add_aliases(writes);
        writes.add_whole([&] { s.fill_dir_tables(posts); });
        // Pulls one shard number per post out of the keys, giving each table the column of shards
        // that its writes are scheduled by.
        auto shards_of = [&](std::uint8_t PostKeys::*member) {
            std::vector<std::uint8_t> out(count);
            for (std::size_t i = 0; i < count; ++i) out[i] = keys[i].*member;
            return out;
        };
        writes.add(std::move(id_shards), write_id);
        writes.add(shards_of(&PostKeys::file_name_shard), [&](std::size_t i) {
            // The path is copied, since the job that fills posts_by_path reads it too.
            s.lookups.paths_by_file_name.edit(keys[i].file_name).push_back(paths[i]);
        });
        writes.add(shards_of(&PostKeys::dir_shard), [&](std::size_t i) { ++s.lookups.posts_per_dir.edit(keys[i].dir); });
        writes.add(shards_of(&PostKeys::slug_shard),
                   [&](std::size_t i) { s.lookups.by_slug_lower.edit(keys[i].slug).push_back(posts[i]); });
        writes.add(shards_of(&PostKeys::title_shard),
                   [&](std::size_t i) { s.lookups.by_title_lower.edit(keys[i].title).push_back(posts[i]); });
        writes.add(shards_of(&PostKeys::dir_index_shard), [&](std::size_t i) {
            if (keys[i].dir_index) s.lookups.dir_index_posts.edit(*keys[i].dir_index).push_back(posts[i]);
        });
        // This has to finish before fill_urls starts, which reads posts_by_path, aliases_by_path
        // and dir_merged.
        writes.run(true);
    }
    // The URL tables and the meta aliases read the posts and write tables of their own.
    // What the tables were made from is freed beside them, rather than after them.
    std::vector<std::function<void()>> beside;
    if (all_tables) beside.emplace_back([&] { s.rebuild_meta_aliases_from_posts(); });
    // fill_urls works from the snapshot's own tables and takes nothing from the input, so the
    // input can be emptied meanwhile.
    beside.emplace_back([&] { (void)std::exchange(input, IndexRebuildInput{}); });
    // The folder tables are complete by now, and no job beside it writes them.
    beside.emplace_back([&] { s.dir_tables_known_current_ = s.dir_tables_current(); });
    beside.emplace_back([&] {
        (void)std::exchange(keys, {});
        (void)std::exchange(paths, {});
        (void)std::exchange(in_path_order, {});
        (void)std::exchange(posts, {});
    });
    s.fill_urls(true, all_tables, beside);
    return s;
}

// Puts a post in the id, path, slug, title, file name and folder look-ups, taking out the post it
// replaces at the same path. Meta aliases, URLs and the folder tables are left to the caller,
// which is why the folder tables count as unproven from here on.
void IndexSnapshot::insert_post_maps(const SharedPost& post) {
    dir_tables_known_current_ = false;
    const std::string path = normalize_logical_path(post->logical_path);
    posts_by_id.insert_or_assign(post->id, post);
    // Read before the next line overwrites the entry; the shared pointer keeps the old post alive,
    // as its slug, title and folder are still needed to find its list entries.
    const SharedPost old = post_at(path);
    posts_by_path.insert_or_assign(path, post);
    std::string buffer;
    if (old) {
        // Compares pointers, not contents, so another post with the same slug or title stays in
        // the list.
        auto same = [&](const SharedPost& p) { return p == old; };
        erase_from_list(lookups.by_slug_lower, base::text::ascii_lowercase(old->slug), same);
        erase_from_list(lookups.by_title_lower, base::text::ascii_lowercase(old->title), same);
        // Needs no is_dir_index test: if the old post was not listed, nothing matches and nothing
        // changes.
        erase_from_list(lookups.dir_index_posts, normalize_logical_dir(old->dir), same);
        count_down(lookups.posts_per_dir, std::string(dir_key(*old, buffer)));
    } else {
        // The file name key depends on the path alone, so a replaced post is already listed and
        // only a new path is added.
        lookups.paths_by_file_name.edit(file_name_key(path)).push_back(path);
    }
    ++lookups.posts_per_dir.edit(std::string(dir_key(*post, buffer)));
    lookups.by_slug_lower.edit(base::text::ascii_lowercase(post->slug)).push_back(post);
    lookups.by_title_lower.edit(base::text::ascii_lowercase(post->title)).push_back(post);
    if (is_dir_index(*post)) lookups.dir_index_posts.edit(normalize_logical_dir(post->dir)).push_back(post);
}

// Takes a path out of the tables and lets the remaining claimants have its URLs. The alias list in
// aliases_by_path stays for the caller to replace or erase.
void IndexSnapshot::remove_path_maps(const std::string& path) {
    dir_tables_known_current_ = false;
    std::vector<std::string> touched;
    // Must come before the post is erased: urls_claimed_by reports aliases only while a post
    // exists at the path.
    retract_urls(path, touched);
    if (const SharedPost post = post_at(path)) {
        posts_by_id.erase(post->id);
        posts_by_path.erase(path);
        auto same = [&](const SharedPost& p) { return p == post; };
        erase_from_list(lookups.by_slug_lower, base::text::ascii_lowercase(post->slug), same);
        erase_from_list(lookups.by_title_lower, base::text::ascii_lowercase(post->title), same);
        erase_from_list(lookups.dir_index_posts, normalize_logical_dir(post->dir), same);
        erase_from_list(lookups.paths_by_file_name, file_name_key(path),
                        [&](const std::string& p) { return p == path; });
        std::string buffer;
        count_down(lookups.posts_per_dir, std::string(dir_key(*post, buffer)));
        // The post sits only under its own alias keys.
        for (const auto& key : alias::meta_alias_keys_from_meta(post->meta)) erase_from_list(meta_aliases, key, same);
    }
    // Until this step by_url still points the retracted URLs at the removed path.
    settle_urls(touched);
    lookups.slashed_urls.erase_if([&](const auto& entry) { return entry.second == path; });
}

// Appends without looking for duplicates, so it must run once per stored post; a second run would
// list the post twice under each key.
void IndexSnapshot::apply_meta_aliases_for_item(const SharedPost& post) {
    for (const auto& key : alias::meta_alias_keys_from_meta(post->meta)) meta_aliases.edit(key).push_back(post);
}

void IndexSnapshot::rebuild_dirs_with_index_post() {
    dir_tables_known_current_ = false;
    fill_dirs_with_index_post([&](const auto& visit) {
        for (const auto& [path, post] : posts_by_path) visit(*post);
    });
}

// Callers run rebuild_dirs_with_index_post first, because the merge reads dirs_with_index_post as
// its gate.
void IndexSnapshot::rebuild_dir_merged() {
    dir_tables_known_current_ = false;
    fill_dir_merged([&](const auto& visit) {
        for (const auto& [path, post] : posts_by_path) visit(*post);
    });
}

void IndexSnapshot::fill_dir_tables(const std::vector<SharedPost>& posts) {
    dir_tables_known_current_ = false;
    auto each = [&posts](const auto& visit) {
        for (const auto& post : posts) visit(*post);
    };
    // This set comes first, as the merge in the next call reads it.
    fill_dirs_with_index_post(each);
    fill_dir_merged(each);
}

// The caller supplies the walk over the posts, so the same code serves the posts_by_path table and
// a plain vector. The set is built aside and swapped in whole.
template <class EachPost>
void IndexSnapshot::fill_dirs_with_index_post(const EachPost& each) {
    std::unordered_set<std::string> dirs;
    std::string buffer;
    each([&](const domain::PostItem& post) {
        if (is_dir_index(post)) dirs.emplace(dir_key(post, buffer));
    });
    dirs_with_index_post.replace(std::move(dirs));
}

// Makes one merged config for "/", for the folder of each post and for each configured folder.
// With a post in "/blog/" and a config for "/docs/" the keys are "/", "/blog/" and "/docs/";
// dir_tables_current checks for exactly this set.
template <class EachPost>
void IndexSnapshot::fill_dir_merged(const EachPost& each) {
    std::unordered_set<std::string> dirs{"/"};
    std::string buffer;
    each([&](const domain::PostItem& post) { dirs.emplace(dir_key(post, buffer)); });
    // Config keys are normalised so that they meet the same folder's key coming from a post.
    for (const auto& [key, config] : *folders) dirs.insert(normalize_logical_dir(key));
    std::unordered_map<std::string, dir_config::SharedDirConfigMerge> merged;
    merged.reserve(dirs.size());
    for (const auto& dir : dirs) {
        merged.emplace(dir,
                       std::make_shared<const dir_config::DirConfigMerge>(
                           dir_config::merge_folder_configs_with_index_gate(dir, *folders, *dirs_with_index_post)));
    }
    dir_merged.replace(std::move(merged));
}

// Several URLs can share one entry: "//a" and "///a" are both stored under "a", and the last write
// stays. The order of calls therefore matters.
void IndexSnapshot::set_url_entry(const std::string& url, const std::string& path) {
    if (url.starts_with("//")) lookups.slashed_urls.insert_or_assign(without_leading_slashes(url), path);
}

void IndexSnapshot::rebuild_urls(bool claims) { fill_urls(false, claims, {}); }

// Makes the URL tables anew in three steps: compute the canonical URLs, line up the claims in
// order of precedence, and write them by shard. Folder tables and aliases must be complete before
// the call. The jobs in beside run with the writes and must not change posts_by_path or
// aliases_by_path, into which the claims point.
void IndexSnapshot::fill_urls(bool side_by_side, bool with_claims, const std::vector<std::function<void()>>& beside) {
    url_map.clear();
    lookups.slashed_urls.clear();
    lookups.url_claims.clear();
    // Direct aliases have no source other than insert_url_alias, so they do not outlive a full
    // pass and must be inserted again to count.
    lookups.direct_alias_urls.clear();
    // The posts in path order with their canonical URLs.
    struct Canonical {
        // Points at the key inside posts_by_path, so that table must stay unchanged until the
        // writes are done.
        const std::string* path = nullptr;
        const domain::PostItem* post = nullptr;
        std::optional<std::string> url;
        std::uint8_t url_shard = 0;
        std::uint8_t path_shard = 0;
        const PathList* aliases = nullptr;
    };
    std::vector<Canonical> canonical;
    canonical.reserve(posts_by_path.size());
    for (const auto& [path, post] : posts_by_path) canonical.push_back({&path, post.get(), {}, 0, 0, nullptr});
    auto compute = [&](std::size_t begin, std::size_t end) -> base::Result<void> {
        for (std::size_t i = begin; i < end; ++i) {
            Canonical& c = canonical[i];
            // Looked up before the test for a URL, because a post without a canonical URL can
            // still claim its aliases.
            c.aliases = aliases_by_path.find(*c.path);
            c.url = url_build::compute_post_url(*c.post, merged_for_post(*c.post), base_prefix);
            if (!c.url) continue;
            c.url_shard = static_cast<std::uint8_t>(decltype(url_map.by_url)::shard_index(*c.url));
            c.path_shard = static_cast<std::uint8_t>(decltype(url_map.by_path)::shard_index(*c.path));
        }
        return {};
    };
    if (side_by_side) {
        (void)base::async::run_parallel_ranges(canonical.size(), kLeastRun, compute);
    } else {
        (void)compute(0, canonical.size());
    }
    // Every claim in the order of the one-by-one pass: each canonical URL in path order, then the
    // aliases, so an alias wins over a canonical URL of the same text.
    struct Claim {
        // Points into canonical or into an alias list; canonical must not grow once claims are
        // being collected, or these pointers would dangle.
        const std::string* url;
        const std::string* path;
        bool alias;
    };
    std::vector<Claim> claims;
    std::vector<std::uint8_t> claim_shards;
    // Maps a write's number back to its post. If the middle one of three posts has no URL this
    // holds {0, 2}, and write 1 belongs to canonical[2].
    std::vector<std::size_t> with_url;  // the canonical entries that have a URL
    std::vector<std::uint8_t> path_shards;
    claims.reserve(canonical.size());
    claim_shards.reserve(canonical.size());
    with_url.reserve(canonical.size());
    path_shards.reserve(canonical.size());
    for (std::size_t i = 0; i < canonical.size(); ++i) {
        const Canonical& c = canonical[i];
        if (!c.url) continue;
        claims.push_back({&*c.url, c.path, false});
        claim_shards.push_back(c.url_shard);
        with_url.push_back(i);
        path_shards.push_back(c.path_shard);
    }
    // A separate loop, so that aliases follow the canonical URLs of later paths too. If "/a.md"
    // has the alias "/x/" and "/b.md" has "/x/" as canonical URL, the alias claim is written last
    // and "/a.md" gets it.
    for (const Canonical& c : canonical) {
        if (!c.aliases) continue;
        for (const auto& alias : *c.aliases) {
            claims.push_back({&alias, c.path, true});
            claim_shards.push_back(static_cast<std::uint8_t>(decltype(url_map.by_url)::shard_index(alias)));
        }
    }
    static_assert(decltype(url_map.by_url)::shard_count == kShards &&
                  decltype(url_map.by_path)::shard_count == kShards &&
                  decltype(lookups.url_claims)::shard_count == kShards);
    ShardWrites writes(kShards);
    for (const auto& job : beside) writes.add_whole(job);
    if (with_claims) {
        // Kept as one job in claim order, since the key here is the URL without its leading
        // slashes: claims that fall in different shards by URL may meet in one entry.
        writes.add_whole([&] {
            for (const Claim& claim : claims) set_url_entry(*claim.url, *claim.path);
        });
    }
    // by_url and url_claims share their key, so each claim lands in the same shard of both.
    writes.add(std::move(claim_shards), [&](std::size_t k) {
        const Claim& claim = claims[k];
        // Later claims overwrite earlier ones, so the path left here is the one UrlClaims::winner
        // picks from the lists.
        url_map.by_url.insert_or_assign(*claim.url, *claim.path);
        if (!with_claims) return;
        // Claims arrive in path order within each kind, which leaves both lists sorted, as
        // insert_sorted needs them later.
        UrlClaims& held = lookups.url_claims.edit(*claim.url);
        (claim.alias ? held.alias : held.canonical).push_back(*claim.path);
    });
    writes.add(std::move(path_shards), [&](std::size_t k) {
        const Canonical& c = canonical[with_url[k]];
        url_map.by_path.insert_or_assign(*c.path, *c.url);
    });
    // The jobs refer to local vectors of this call, so they have to be run before it returns.
    writes.run(side_by_side);
}

// An alias list without a post at its path claims nothing, matching fill_urls and claim_urls. A
// URL may appear twice in the result, when an alias equals the canonical URL; settling it twice
// ends the same. Copies are returned, so the tables can change afterwards.
std::vector<std::string> IndexSnapshot::urls_claimed_by(const std::string& path) const {
    std::vector<std::string> urls;
    if (const std::string* url = url_map.by_path.find(path)) urls.push_back(*url);
    if (posts_by_path.contains(path)) {
        if (const PathList* aliases = aliases_by_path.find(path))
            urls.insert(urls.end(), aliases->begin(), aliases->end());
    }
    return urls;
}

// Takes the path out of the claim lists and notes the URLs in touched, leaving by_url as it was;
// the caller must pass touched to settle_urls.
void IndexSnapshot::retract_urls(const std::string& path, std::vector<std::string>& touched) {
    for (auto& url : urls_claimed_by(path)) {
        if (UrlClaims* claims = lookups.url_claims.edit_existing(url)) {
            std::erase(claims->canonical, path);
            std::erase(claims->alias, path);
        }
        touched.push_back(std::move(url));
    }
    url_map.by_path.erase(path);
    // Direct aliases are not recorded by path, so the whole list is gone through. Those that
    // belong to other paths keep their claim and settle to the same winner.
    for (const auto& url : lookups.direct_alias_urls) {
        if (UrlClaims* claims = lookups.url_claims.edit_existing(url)) std::erase(claims->direct, path);
        touched.push_back(url);
    }
}

// The counterpart of retract_urls: it needs the post, its aliases and the merged folder config in
// place already, and leaves by_url to settle_urls. After a removal there is no post and it does
// nothing.
void IndexSnapshot::claim_urls(const std::string& path, std::vector<std::string>& touched) {
    const SharedPost post = post_at(path);
    if (!post) return;
    if (auto url = url_build::compute_post_url(*post, merged_for_post(*post), base_prefix)) {
        url_map.by_path.insert_or_assign(path, *url);
        // Sorted insertion gives the same winner as a full pass, whatever order the posts were
        // changed in.
        insert_sorted(lookups.url_claims.edit(*url).canonical, path);
        touched.push_back(std::move(*url));
    }
    if (const PathList* aliases = aliases_by_path.find(path)) {
        for (const auto& alias : *aliases) {
            insert_sorted(lookups.url_claims.edit(alias).alias, path);
            touched.push_back(alias);
        }
    }
}

// A full pass forgets direct aliases, so a small update drops them as well and both end with the
// same tables.
void IndexSnapshot::drop_direct_aliases(std::vector<std::string>& touched) {
    for (auto& url : lookups.direct_alias_urls) {
        // The claim is cleared before the next line moves the URL away; the emptied strings go
        // with the clear after the loop.
        if (UrlClaims* claims = lookups.url_claims.edit_existing(url)) claims->direct.clear();
        touched.push_back(std::move(url));
    }
    lookups.direct_alias_urls.clear();
}

// Points by_url at the current winner of each touched URL. If "/x/" was claimed by "/a.md" and
// "/b.md" and the latter has been retracted, it now leads to "/a.md"; with no claim left, both
// entries go.
void IndexSnapshot::settle_urls(const std::vector<std::string>& touched) {
    for (const auto& url : touched) {
        const UrlClaims* claims = lookups.url_claims.find(url);
        if (const std::string* winner = claims ? claims->winner() : nullptr) {
            url_map.by_url.insert_or_assign(url, *winner);
        } else {
            url_map.by_url.erase(url);
            lookups.url_claims.erase(url);
        }
    }
}

// Tells whether the folder tables have the very folders a rebuild would give them. The merged
// configs themselves are not compared: they follow from the folder map and the set of index
// folders, and set_folders rebuilds them when the map is replaced.
bool IndexSnapshot::dir_tables_current() const {
    if (dir_tables_known_current_) return true;
    // Equal sizes, together with the containment test below, prove that the two sets are the same.
    if (dirs_with_index_post->size() != lookups.dir_index_posts.size()) return false;
    for (const auto& [dir, posts] : lookups.dir_index_posts) {
        if (!dirs_with_index_post->contains(dir)) return false;
    }
    std::unordered_set<std::string> folder_dirs;
    for (const auto& [key, config] : *folders) folder_dirs.insert(normalize_logical_dir(key));
    for (const auto& [dir, merged] : *dir_merged) {
        // Finds folders that are no longer needed. When the last post of "/old/" is removed and no
        // config names it, posts_per_dir loses the key while dir_merged still has it, and the
        // answer is false.
        if (dir != "/" && !lookups.posts_per_dir.contains(dir) && !folder_dirs.contains(dir)) return false;
    }
    auto known = [&](const std::string& dir) { return dir_merged->contains(dir); };
    // The other direction: a folder new to the posts or the config would have no merged config
    // yet.
    return known("/") && std::ranges::all_of(folder_dirs, known) &&
           std::ranges::all_of(lookups.posts_per_dir, [&](const auto& entry) { return known(entry.first); });
}

// Last step of a change, called when the post maps and aliases_by_path hold their new state. The
// touched list brings the URLs the path claimed before, and the ones it claims now are added to
// it.
void IndexSnapshot::refresh_after_change(const std::string& path, std::vector<std::string> touched) {
    // A changed set of folders can alter the merged config of other posts as well, and with it
    // their URLs, so everything that depends on folders is made again.
    if (!dir_tables_current()) {
        rebuild_dirs_with_index_post();
        rebuild_dir_merged();
        rebuild_urls();
        return;
    }
    // Remembered so that a following replace_keeping_urls can skip the comparison;
    // insert_post_maps and remove_path_maps clear it.
    dir_tables_known_current_ = true;
    claim_urls(path, touched);
    drop_direct_aliases(touched);
    // A URL with a doubled leading "/" also feeds slashed_urls, whose ties only a full pass decides.
    if (std::ranges::any_of(touched, [](const std::string& url) { return url.starts_with("//"); })) {
        rebuild_urls();
        return;
    }
    settle_urls(touched);
}

void IndexSnapshot::rebuild_meta_aliases_from_posts() {
    meta_aliases.clear();
    for (const auto& [path, post] : posts_by_path) apply_meta_aliases_for_item(post);
}

// Shortcut for an edit that leaves the folder, the index status, the aliases and the URL of a post
// as they were: it swaps the post in the look-ups and leaves the URL and folder tables alone. When
// it returns false nothing has been changed, and the post has not been moved from, so upsert_post
// can go the long way.
bool IndexSnapshot::replace_keeping_urls(const SharedPost& old, domain::PostItem& post,
                                         const std::vector<std::string>& aliases, const std::string& path) {
    // Direct aliases must be dropped by a change, which only the long way does.
    if (!lookups.direct_alias_urls.empty() || old->dir != post.dir || is_dir_index(*old) != is_dir_index(post))
        return false;
    const PathList* held_aliases = aliases_by_path.find(path);
    // A missing list counts as equal to an empty one.
    if (held_aliases ? *held_aliases != aliases : !aliases.empty()) return false;
    const std::string* url = url_map.by_path.find(path);
    const auto new_url = url_build::compute_post_url(post, merged_for_post(post), base_prefix);
    // Passes if both URLs are missing or both are the same; a URL gained, lost or altered needs
    // the long way.
    if (url ? !new_url || *new_url != *url : new_url.has_value()) return false;
    // Each URL the path claims holds its claim once, in the one list it belongs in, and points at
    // the winner of its claims: taking the claim back and making it again changes nothing. A URL
    // with a doubled leading "/" leaves the tables to a full pass.
    const auto claim_kept = [&](const std::string& claimed, bool canonical) {
        const UrlClaims* claims = lookups.url_claims.find(claimed);
        const std::string* target = url_map.by_url.find(claimed);
        if (claimed.starts_with("//") || !claims || !target || !claims->winner() || *claims->winner() != *target)
            return false;
        return std::ranges::count(canonical ? claims->canonical : claims->alias, path) == 1 &&
               std::ranges::count(canonical ? claims->alias : claims->canonical, path) == 0;
    };
    if (url && !claim_kept(*url, true)) return false;
    for (auto it = aliases.begin(); it != aliases.end(); ++it) {
        // Refuses an alias equal to the canonical URL and a repeated one: for {"/x/", "/x/"} the
        // search from the front stops at the first entry while the loop is at the second. Such
        // URLs hold the path's claim more than once.
        if ((url && *it == *url) || std::find(aliases.begin(), it, *it) != it || !claim_kept(*it, false)) return false;
    }
    // The folder keys of the tables stay, so the folder tables hold after the change as before it.
    if (!dir_tables_current()) return false;

    // From here on the tables change and the post is moved from, so no refusal may follow.
    const auto shared = std::make_shared<const domain::PostItem>(std::move(post));
    const auto same = [&](const SharedPost& p) { return p == old; };
    // The new post may carry another id, so the old one is erased instead of just overwritten.
    posts_by_id.erase(old->id);
    posts_by_id.insert_or_assign(shared->id, shared);
    posts_by_path.insert_or_assign(path, shared);
    erase_from_list(lookups.by_slug_lower, base::text::ascii_lowercase(old->slug), same);
    erase_from_list(lookups.by_title_lower, base::text::ascii_lowercase(old->title), same);
    erase_from_list(lookups.dir_index_posts, normalize_logical_dir(old->dir), same);
    for (const auto& key : alias::meta_alias_keys_from_meta(old->meta)) erase_from_list(meta_aliases, key, same);
    // The path goes to the end of its file name's paths.
    const std::string file_name = file_name_key(path);
    // If the path is the only one with this name, taking it out and appending it gives the same
    // list, so the write is skipped. Otherwise {"/a/x.md", "/b/x.md"} becomes {"/b/x.md",
    // "/a/x.md"} for the first path.
    if (const PathList* named = lookups.paths_by_file_name.find(file_name);
        !named || named->size() != 1 || named->front() != path) {
        erase_from_list(lookups.paths_by_file_name, file_name, [&](const std::string& p) { return p == path; });
        lookups.paths_by_file_name.edit(file_name).push_back(path);
    }
    lookups.by_slug_lower.edit(base::text::ascii_lowercase(shared->slug)).push_back(shared);
    lookups.by_title_lower.edit(base::text::ascii_lowercase(shared->title)).push_back(shared);
    if (is_dir_index(*shared)) lookups.dir_index_posts.edit(normalize_logical_dir(shared->dir)).push_back(shared);
    apply_meta_aliases_for_item(shared);
    // Nothing has to be added back, since claim_kept has refused the URLs that start with "//".
    lookups.slashed_urls.erase_if([&](const auto& entry) { return entry.second == path; });
    dir_tables_known_current_ = true;
    return true;
}

// Adds a post or replaces the one at its normalised path, together with its aliases, trying the
// shortcut first.
void IndexSnapshot::upsert_post(domain::PostItem post, std::vector<std::string> aliases) {
    const std::string path = normalize_logical_path(post.logical_path);
    if (const SharedPost old = post_at(path); old && replace_keeping_urls(old, post, aliases, path)) return;
    // Collected before the removal, which erases the by_path entry that tells the old canonical
    // URL.
    std::vector<std::string> touched = urls_claimed_by(path);
    // Runs while aliases_by_path still has the old list, as the claims to take back are read from
    // it.
    remove_path_maps(path);
    if (aliases.empty())
        aliases_by_path.erase(path);
    else
        aliases_by_path.insert_or_assign(path, std::move(aliases));
    const auto shared = std::make_shared<const domain::PostItem>(std::move(post));
    insert_post_maps(shared);
    apply_meta_aliases_for_item(shared);
    refresh_after_change(path, std::move(touched));
}

// For a path without a post the removal finds nothing to take out, but aliases stored for it are
// erased, and direct aliases are dropped as with other changes.
void IndexSnapshot::remove_path(std::string_view logical_path) {
    const std::string path = normalize_logical_path(logical_path);
    std::vector<std::string> touched = urls_claimed_by(path);
    remove_path_maps(path);
    aliases_by_path.erase(path);
    refresh_after_change(path, std::move(touched));
}

// The order is fixed: the merge reads the index folders, and the URLs read the merged configs. A
// new folder map can affect posts anywhere, so no part is kept.
void IndexSnapshot::set_folders(dir_config::FolderMap new_folders) {
    folders.replace(std::move(new_folders));
    rebuild_dirs_with_index_post();
    rebuild_dir_merged();
    rebuild_urls();
}

// Gives a URL to a path ahead of aliases and canonical URLs; of several calls for one URL the last
// wins. The path is looked up as given, so it must already be normalised, and without a post there
// the call does nothing. The claim holds until the next change of a post or of the folders.
void IndexSnapshot::insert_url_alias(const std::string& url, const std::string& path) {
    if (!posts_by_path.contains(path)) return;
    url_map.by_url.insert_or_assign(url, path);
    set_url_entry(url, path);
    lookups.url_claims.edit(url).direct.push_back(path);
    lookups.direct_alias_urls.push_back(url);
}

// Avoids a copy when the folder already has the right form, as "/" or "/blog/" do; otherwise, as
// with "blog", the normalised text goes to the buffer. The view refers to the post or to the
// buffer and ends when either changes.
std::string_view IndexSnapshot::dir_key(const domain::PostItem& post, std::string& buffer) {
    const std::string& d = post.dir;
    // The size test comes first, so that the second and the next to last character exist; "/a/" is
    // the shortest folder to pass besides "/".
    const bool normalised =
        d == "/" || (d.size() >= 3 && d.front() == '/' && d.back() == '/' && d[1] != '/' && d[d.size() - 2] != '/');
    if (normalised) return d;
    buffer = normalize_logical_dir(d);
    return buffer;
}

// The table keeps ownership, so the pointer is good until dir_merged is replaced. Null means that
// the folder has no entry.
const dir_config::DirConfigMerge* IndexSnapshot::merged_for_dir(const std::string& normalised_dir) const {
    auto it = dir_merged->find(normalised_dir);
    return it == dir_merged->end() ? nullptr : it->second.get();
}

// Null if the folder tables have not yet taken in the post's folder, which is why
// refresh_after_change checks them before claiming URLs.
const dir_config::DirConfigMerge* IndexSnapshot::merged_for_post(const domain::PostItem& post) const {
    std::string buffer;
    auto it = dir_merged->find(std::string(dir_key(post, buffer)));
    return it == dir_merged->end() ? nullptr : it->second.get();
}

// Returns a shared pointer, not a reference into the table, so callers can go on using the post
// after erasing or overwriting its entry.
SharedPost IndexSnapshot::post_at(const std::string& normalised_path) const {
    const SharedPost* post = posts_by_path.find(normalised_path);
    return post ? *post : nullptr;
}

}  // namespace vantle_publish_core::memory_index::snapshot
