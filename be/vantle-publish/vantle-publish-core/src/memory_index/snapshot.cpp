/*
 * Holds the post index as a set of maps that must agree: posts by id and path, look-up lists,
 * merged folder settings, URLs and meta aliases. Posts are stored under their normalised logical
 * path. Every change first updates the post maps or folders and then rebuilds the derived parts in
 * a fixed order: directories with an index post, merged folder settings, URLs. Each of these steps
 * reads the result of the one before it.
 */
#include "vantle_publish_core/memory_index/snapshot.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/text/case.hpp"
#include "vantle_publish_core/memory_index/alias.hpp"
#include "vantle_publish_core/memory_index/url_build.hpp"
#include "vantle_publish_core/path_util.hpp"

namespace vantle_publish_core::memory_index::snapshot {
namespace {

using dir_config::normalize_logical_dir;
using path_util::normalize_logical_path;

// Removes the key together with its last element, so a list that was emptied here does not stay
// behind under its key.
template <class Map, class Pred>
void erase_from_list(Map& map, const std::string& key, Pred pred) {
    auto it = map.find(key);
    if (it == map.end()) return;
    std::erase_if(it->second, pred);
    if (it->second.empty()) map.erase(it);
}

bool is_dir_index(const domain::PostItem& post) { return domain::is_dir_index_url_stem(post.slug, post.logical_path); }

// The key keeps the slash before the name, and a path without one gets it: "/a/Note.md" and
// "Note.md" both give "/note.md".
std::string file_name_key(const std::string& path) {
    const auto slash = path.rfind('/');
    return base::text::ascii_lowercase(slash == std::string::npos ? "/" + path : path.substr(slash));
}

std::string without_leading_slashes(std::string_view url) {
    while (url.starts_with('/')) url.remove_prefix(1);
    return std::string(url);
}

}  // namespace

IndexSnapshot IndexSnapshot::empty(std::string base_prefix) {
    IndexSnapshot s;
    s.base_prefix = std::move(base_prefix);
    return s;
}

// The posts go in first because all four rebuild steps walk posts_by_path. Meta aliases are
// collected at the end, so a post replaced by a later one of the same path contributes none.
IndexSnapshot IndexSnapshot::from_rebuild(std::string base_prefix, IndexRebuildInput input) {
    IndexSnapshot s = empty(std::move(base_prefix));
    s.folders = std::move(input.folders);
    s.default_project_template = std::move(input.default_project_template);
    s.default_theme_template = std::move(input.default_theme_template);
    s.ref_defs = std::move(input.ref_defs);
    for (auto& [path, aliases] : input.aliases_by_path) {
        // Aliases must use the same normalised key as posts_by_path, or rebuild_urls would not
        // find them. Of two spellings of one path, the later one wins.
        s.aliases_by_path.insert_or_assign(normalize_logical_path(path), std::move(aliases));
    }
    for (auto& post : input.posts) s.insert_post_maps(std::make_shared<const domain::PostItem>(std::move(post)));
    s.rebuild_dirs_with_index_post();
    s.rebuild_dir_merged();
    s.rebuild_urls();
    s.rebuild_meta_aliases_from_posts();
    return s;
}

void IndexSnapshot::insert_post_maps(const SharedPost& post) {
    const std::string path = normalize_logical_path(post->logical_path);
    posts_by_id.insert_or_assign(post->id, post);
    auto [it, added] = posts_by_path.try_emplace(path, post);
    // A second post at a known path takes the place of the first. The old post leaves the slug,
    // title and directory lists under its own keys, which may differ from the new ones; the file
    // name entry depends on the path alone and stays.
    if (!added) {
        const SharedPost old = it->second;
        auto same = [&](const SharedPost& p) { return p == old; };
        erase_from_list(lookups.by_slug_lower, base::text::ascii_lowercase(old->slug), same);
        erase_from_list(lookups.by_title_lower, base::text::ascii_lowercase(old->title), same);
        erase_from_list(lookups.dir_index_posts, normalize_logical_dir(old->dir), same);
        it->second = post;
    } else {
        lookups.paths_by_file_name[file_name_key(path)].push_back(path);
    }
    lookups.by_slug_lower[base::text::ascii_lowercase(post->slug)].push_back(post);
    lookups.by_title_lower[base::text::ascii_lowercase(post->title)].push_back(post);
    if (is_dir_index(*post)) lookups.dir_index_posts[normalize_logical_dir(post->dir)].push_back(post);
}

// Expects a normalised path. It leaves aliases_by_path and the derived directory maps to the
// caller, and clears URL entries even when no post is stored at the path.
void IndexSnapshot::remove_path_maps(const std::string& path) {
    if (auto it = posts_by_path.find(path); it != posts_by_path.end()) {
        // This copy keeps the post alive after its map entries are gone, since its slug, title and
        // dir are still needed to find the lists.
        const SharedPost post = it->second;
        posts_by_id.erase(post->id);
        posts_by_path.erase(it);
        auto same = [&](const SharedPost& p) { return p == post; };
        erase_from_list(lookups.by_slug_lower, base::text::ascii_lowercase(post->slug), same);
        erase_from_list(lookups.by_title_lower, base::text::ascii_lowercase(post->title), same);
        erase_from_list(lookups.dir_index_posts, normalize_logical_dir(post->dir), same);
        erase_from_list(lookups.paths_by_file_name, file_name_key(path), [&](const std::string& p) { return p == path; });
        // Meta aliases hold only posts of posts_by_path, so the post at the path is the one to drop.
        for (auto m = meta_aliases.begin(); m != meta_aliases.end();) {
            std::erase_if(m->second, same);
            m = m->second.empty() ? meta_aliases.erase(m) : std::next(m);
        }
    }
    url_map.remove_by_path(path);
    std::erase_if(lookups.slashed_urls, [&](const auto& entry) { return entry.second == path; });
}

void IndexSnapshot::apply_meta_aliases_for_item(const SharedPost& post) {
    for (auto& key : alias::meta_alias_keys_from_meta(post->meta)) meta_aliases[std::move(key)].push_back(post);
}

void IndexSnapshot::rebuild_dirs_with_index_post() {
    dirs_with_index_post.clear();
    std::string buffer;
    for (const auto& [path, post] : posts_by_path) {
        if (is_dir_index(*post)) dirs_with_index_post.emplace(dir_key(*post, buffer));
    }
}

// Needs dirs_with_index_post to be current, as the merge is gated on it. The set covers the root,
// each post's directory and each configured folder, so merged_for_post finds an entry for every
// indexed post.
void IndexSnapshot::rebuild_dir_merged() {
    std::unordered_set<std::string> dirs{"/"};
    std::string buffer;
    for (const auto& [path, post] : posts_by_path) dirs.emplace(dir_key(*post, buffer));
    for (const auto& [key, config] : folders) dirs.insert(normalize_logical_dir(key));
    dir_merged.clear();
    dir_merged.reserve(dirs.size());
    for (const auto& dir : dirs) {
        dir_merged.emplace(dir, std::make_shared<const dir_config::DirConfigMerge>(
                                    dir_config::merge_folder_configs_with_index_gate(dir, folders, dirs_with_index_post)));
    }
}

// Only URLs that begin with two slashes are recorded, under their text without leading slashes:
// "//a/b.html" is kept as "a/b.html".
void IndexSnapshot::set_url_entry(const std::string& url, const std::string& path) {
    if (url.starts_with("//")) lookups.slashed_urls.insert_or_assign(without_leading_slashes(url), path);
}

void IndexSnapshot::rebuild_urls() {
    url_map.clear();
    lookups.slashed_urls.clear();
    for (const auto& [path, post] : posts_by_path) {
        // Uses the merged settings of the post's directory, so rebuild_dir_merged has to run
        // first. A post for which no URL is computed gets no canonical entry.
        if (auto url = url_build::compute_post_url(*post, merged_for_post(*post), base_prefix)) {
            url_map.insert(*url, path);
            set_url_entry(*url, path);
        }
    }
    // Aliases after every canonical URL, so an alias wins over a canonical URL of the same text.
    for (const auto& [path, post] : posts_by_path) {
        // The walk goes over posts, so aliases of a path that has no post stay out of the URL map.
        auto it = aliases_by_path.find(path);
        if (it == aliases_by_path.end()) continue;
        for (const auto& alias : it->second) {
            url_map.by_url.insert_or_assign(alias, path);
            set_url_entry(alias, path);
        }
    }
}

void IndexSnapshot::rebuild_meta_aliases_from_posts() {
    meta_aliases.clear();
    for (const auto& [path, post] : posts_by_path) apply_meta_aliases_for_item(post);
}

// The old post is removed before the new one is inserted, which also drops its meta aliases; only
// the new post's aliases then need adding. An empty alias list deletes the aliases kept for the
// path.
void IndexSnapshot::upsert_post(domain::PostItem post, std::vector<std::string> aliases) {
    // Taken before post is moved from below.
    const std::string path = normalize_logical_path(post.logical_path);
    remove_path_maps(path);
    if (aliases.empty()) aliases_by_path.erase(path);
    else aliases_by_path.insert_or_assign(path, std::move(aliases));
    const auto shared = std::make_shared<const domain::PostItem>(std::move(post));
    insert_post_maps(shared);
    apply_meta_aliases_for_item(shared);
    rebuild_dirs_with_index_post();
    rebuild_dir_merged();
    rebuild_urls();
}

void IndexSnapshot::remove_path(std::string_view logical_path) {
    const std::string path = normalize_logical_path(logical_path);
    remove_path_maps(path);
    aliases_by_path.erase(path);
    rebuild_dirs_with_index_post();
    rebuild_dir_merged();
    rebuild_urls();
}

void IndexSnapshot::set_folders(dir_config::FolderMap new_folders) {
    folders = std::move(new_folders);
    // Folder settings affect the merges and the URLs computed from them, while the post maps stay
    // as they are.
    rebuild_dirs_with_index_post();
    rebuild_dir_merged();
    rebuild_urls();
}

// The alias is not stored in aliases_by_path, so the next rebuild_urls drops it. A path that has
// no post is ignored.
void IndexSnapshot::insert_url_alias(const std::string& url, const std::string& path) {
    if (!posts_by_path.contains(path)) return;
    url_map.by_url.insert_or_assign(url, path);
    set_url_entry(url, path);
}

// Avoids a string copy when dir already has its normal form, such as "/" or "/a/". The view points
// into the post or into buffer, so it is valid only while the post lives and buffer is unchanged.
std::string_view IndexSnapshot::dir_key(const domain::PostItem& post, std::string& buffer) {
    const std::string& d = post.dir;
    const bool normalised = d == "/" || (d.size() >= 3 && d.front() == '/' && d.back() == '/' && d[1] != '/' &&
                                         d[d.size() - 2] != '/');
    if (normalised) return d;
    buffer = normalize_logical_dir(d);
    return buffer;
}

// The pointer is borrowed from dir_merged: do not hold it across a rebuild. Null means that the
// directory has no merged entry.
const dir_config::DirConfigMerge* IndexSnapshot::merged_for_dir(const std::string& normalised_dir) const {
    auto it = dir_merged.find(normalised_dir);
    return it == dir_merged.end() ? nullptr : it->second.get();
}

const dir_config::DirConfigMerge* IndexSnapshot::merged_for_post(const domain::PostItem& post) const {
    std::string buffer;
    auto it = dir_merged.find(std::string(dir_key(post, buffer)));
    return it == dir_merged.end() ? nullptr : it->second.get();
}

SharedPost IndexSnapshot::post_at(const std::string& normalised_path) const {
    auto it = posts_by_path.find(normalised_path);
    return it == posts_by_path.end() ? nullptr : it->second;
}

}  // namespace vantle_publish_core::memory_index::snapshot
