#pragma once
// The immutable state of the post index: posts by id and path, URL maps, folder settings,
// reference definitions, aliases, and the look-up tables that make slug, title, URL and
// suffix questions single probes. Writers change a private copy and publish it whole; the copy
// shares its tables' shards with its source and clones only those a write touches.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vantle_publish_core/dir_config.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vantle_publish_core/memory_index/listing_views.hpp"
#include "vantle_publish_core/memory_index/sharded_map.hpp"
#include "vantle_publish_core/memory_index/shared_value.hpp"
#include "vantle_publish_core/memory_index/sorted_chunks.hpp"
#include "vantle_publish_core/memory_index/url_map.hpp"

namespace vantle_publish_core::memory_index::snapshot {

using domain::SharedPost;
using sharded_map::ShardedMap;
using shared_value::SharedValue;
using sorted_chunks::SortedChunkMap;
using PostList = std::vector<SharedPost>;
using PathList = std::vector<std::string>;
// The tables a replacement of a post rewrites whatever it changes, keyed by its id, slug and
// title: split down to leaves of a few entries, so one replacement clones a few entries of each.
template <class Value>
using PerPostMap = ShardedMap<std::string, Value, 64, 64>;

// The tables a rebuild fills: all of them, or for an index that only finds posts by path and by
// id, gives their URLs and counts their listings before it is dropped (and is never changed), the
// posts by path and by id, the URL map, the reference definitions, the aliases and the folder
// tables, without the look-up tables, the URL claims and the meta aliases.
enum class RebuildTables { All, PathsAndUrls };

struct IndexRebuildInput {
    RebuildTables tables = RebuildTables::All;
    std::vector<domain::PostItem> posts;
    // Posts already in their shared place, taken as they are after those of `posts` (a writer
    // that makes them where it reads them saves the rebuild a copy of every post).
    std::vector<domain::SharedPost> shared_posts;
    std::unordered_map<std::string, std::vector<std::string>> aliases_by_path;
    std::unordered_map<std::string, std::string> ref_defs;
    // Aliases and reference definitions in the order they were met, a path or label met again
    // replacing what it had, taken after the tables above: a writer that gathers them note by note
    // hands them over as they are, and the rebuild writes them shard by shard rather than filling
    // one table after the gathering.
    std::vector<std::pair<std::string, std::vector<std::string>>> alias_list;
    std::vector<std::pair<std::string, std::string>> ref_def_list;
    dir_config::FolderMap folders;
    std::optional<std::string> default_project_template;
    std::optional<std::string> default_theme_template;
    std::unordered_map<std::string, std::vector<std::string>> meta_aliases;  // not read: rebuilt from the posts
};

// The paths claiming one URL. Canonical and alias claims are in ascending path order, direct
// aliases in insertion order; a direct alias wins, then the greatest aliasing path, then the
// greatest canonical one (the order in which a full rebuild writes them).
struct UrlClaims {
    std::vector<std::string> canonical;
    std::vector<std::string> alias;
    std::vector<std::string> direct;

    const std::string* winner() const;
};

// Tables derived from the posts and the URL map, kept in step by the writers.
struct LookupTables {
    PerPostMap<PostList> by_slug_lower;   // ASCII lower case
    PerPostMap<PostList> by_title_lower;  // ASCII lower case
    // "/" and the ASCII-lower-cased file name -> the paths ending in it.
    ShardedMap<std::string, PathList> paths_by_file_name;
    // Normalised folder -> its directory-index posts.
    ShardedMap<std::string, PostList> dir_index_posts;
    // URLs of by_url that begin with "//", without their leading "/" -> logical path.
    ShardedMap<std::string, std::string> slashed_urls;
    // Every URL of by_url with its claims, so a write settles only the URLs it touches.
    ShardedMap<std::string, UrlClaims> url_claims;
    // URLs holding a direct alias; the next URL update drops them.
    std::vector<std::string> direct_alias_urls;
    // Normalised folder -> number of posts in it.
    ShardedMap<std::string, std::size_t> posts_per_dir;
};

class IndexSnapshot {
public:
    static IndexSnapshot empty(std::string base_prefix);
    // reset_posts' snapshot: the input's content over an empty snapshot with this prefix.
    static IndexSnapshot from_rebuild(std::string base_prefix, IndexRebuildInput input);

    std::string base_prefix;
    PerPostMap<SharedPost> posts_by_id;
    SortedChunkMap<std::string, SharedPost> posts_by_path;  // ordered: writers walk posts the same way every run
    url_map::UrlMap url_map;
    SharedValue<dir_config::FolderMap> folders;
    // Replaced whole by the rebuilds that change them.
    SharedValue<std::unordered_map<std::string, dir_config::SharedDirConfigMerge>> dir_merged;
    SharedValue<std::unordered_set<std::string>> dirs_with_index_post;
    std::optional<std::string> default_project_template;
    std::optional<std::string> default_theme_template;
    ShardedMap<std::string, std::string> ref_defs;
    ShardedMap<std::string, PathList> aliases_by_path;
    ShardedMap<std::string, PostList> meta_aliases;
    LookupTables lookups;
    // The listings answered from this snapshot, shared by its readers. A copy shares them too:
    // the index gives every snapshot it publishes an empty set.
    std::shared_ptr<listing_views::ListingViews> listings = std::make_shared<listing_views::ListingViews>();

    void insert_post_maps(const SharedPost& post);
    void remove_path_maps(const std::string& path);
    void apply_meta_aliases_for_item(const SharedPost& post);
    void rebuild_dirs_with_index_post();
    void rebuild_dir_merged();
    // Without `claims`, only the URL map: the URL claims and the slashed URLs stay empty.
    void rebuild_urls(bool claims = true);
    void rebuild_meta_aliases_from_posts();
    void upsert_post(domain::PostItem post, std::vector<std::string> aliases);
    void remove_path(std::string_view path);
    void set_folders(dir_config::FolderMap folders);
    // Sets url -> path in by_url (only for a known path); lasts until the next rebuild_urls.
    void insert_url_alias(const std::string& url, const std::string& path);

    const dir_config::DirConfigMerge* merged_for_post(const domain::PostItem& post) const;
    const dir_config::DirConfigMerge* merged_for_dir(const std::string& normalised_dir) const;
    SharedPost post_at(const std::string& normalised_path) const;

    // The normalised folder of a post, without copying when it is already normalised.
    static std::string_view dir_key(const domain::PostItem& post, std::string& buffer);

private:
    // Both folder tables from these posts, no two of one path. Reads only the posts and the
    // folder map, so it may run beside the writes that fill the other tables.
    void fill_dir_tables(const std::vector<SharedPost>& posts);
    // The two rebuilds over the posts that `each` hands, one by one, to the visitor it is given.
    template <class EachPost>
    void fill_dirs_with_index_post(const EachPost& each);
    template <class EachPost>
    void fill_dir_merged(const EachPost& each);
    // rebuild_urls, with the canonical URLs and the tables' shards made on the processors' pool
    // when `side_by_side` (not from a job of that pool), the URL claims and slashed URLs only
    // `with_claims`, and the `beside` jobs run beside the tables' writes.
    void fill_urls(bool side_by_side, bool with_claims, const std::vector<std::function<void()>>& beside);
    void set_url_entry(const std::string& url, const std::string& path);
    // The URLs the path holds now: its canonical URL and, while its post is present, its aliases.
    std::vector<std::string> urls_claimed_by(const std::string& path) const;
    void claim_urls(const std::string& path, std::vector<std::string>& touched);
    void retract_urls(const std::string& path, std::vector<std::string>& touched);
    void drop_direct_aliases(std::vector<std::string>& touched);
    // Points each URL at the winner of its claims, or removes it when nothing claims it.
    void settle_urls(const std::vector<std::string>& touched);
    // Whether dirs_with_index_post and the folders of dir_merged are what a rebuild would give.
    bool dir_tables_current() const;
    // upsert_post's replacement of `old`, the post at `path`, when the new post keeps its folder,
    // its standing as a directory index, its canonical URL and its aliases, and no direct alias
    // waits to be dropped: the URL and folder tables then stay as they are, and only the tables
    // keyed by the post's own fields change, as a removal and an insertion leave them. False, with
    // nothing changed and `post` untouched, for any other replacement.
    bool replace_keeping_urls(const SharedPost& old, domain::PostItem& post, const std::vector<std::string>& aliases,
                              const std::string& path);
    // After one path changed: the URLs of that path alone when the folder tables still hold,
    // otherwise the full rebuild.
    void refresh_after_change(const std::string& path, std::vector<std::string> touched);

    // Set where the folder tables were found to be what a rebuild would give and nothing they
    // depend on has changed since; the member writes that may change the posts' folders or the
    // folder tables clear it, so the next check looks at the tables again (a write to the public
    // tables made other than through the members leaves the folders and folder tables alone).
    bool dir_tables_known_current_ = false;
};

}  // namespace vantle_publish_core::memory_index::snapshot
