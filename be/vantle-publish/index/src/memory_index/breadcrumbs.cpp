/*
 * Builds a page's trail by walking its folders from the root down, collecting the crumbs of each
 * and adding the page itself last. A folder gives its configured entries or, without any
 * configured, its index post. Entries may carry a URL or name a post by wikilink, which is looked
 * up in the index. The first and last flags are set only once the whole trail is known and
 * neighbouring repeats are gone, so the helpers leave them false.
 */
#include "memory_index/breadcrumbs.hpp"

#include "base/text/white_space.hpp"
#include "vantle_publish_core/wikilink.hpp"

namespace vantle_publish_core::memory_index::breadcrumbs {
namespace {

// A post without a URL gives an empty string, which later makes its title serve as its identity in
// the trail.
std::string url_of(const vantle_publish_core::index::PostIndex& index, const domain::PostItem& post) {
    return index.get_post_url(post.logical_path).value_or(std::string{});
}

// "/", then "/a/", "/a/b/" for a post in /a/b/.
std::vector<std::string> folder_chain(std::string_view dir) {
    std::vector<std::string> chain{"/"};
    while (dir.starts_with('/')) dir.remove_prefix(1);
    while (dir.ends_with('/')) dir.remove_suffix(1);
    if (dir.empty()) return chain;
    std::string so_far;
    std::size_t start = 0;
    // Each round takes a longer prefix: "a/b" gives "a" up to the slash at 1, then the whole text
    // when no slash is left.
    while (true) {
        const auto slash = dir.find('/', start);
        so_far = std::string(dir.substr(0, slash));
        std::string folder = "/" + so_far + "/";
        // Doubled slashes inside the path are collapsed, so "a//b" gives "/a/" twice and then
        // "/a/b/".
        for (std::size_t pos; (pos = folder.find("//")) != std::string::npos;) folder.replace(pos, 2, "/");
        chain.push_back(std::move(folder));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return chain;
}

}  // namespace

std::optional<dir_config::DirConfigMerge> load_single_dir_layer(std::string_view dir,
                                                                const dir_config::FolderMap& folders) {
    const std::string d = dir_config::normalize_logical_dir(dir);
    auto it = folders.find(d);
    if (it == folders.end()) return std::nullopt;
    return dir_config::folder_config_to_merge_layer(d, it->second);
}

domain::SharedPost resolve_wikilink_post(const vantle_publish_core::index::PostIndex& index, std::string_view target) {
    // The order decides which post wins when a text is both one post's slug and another's title.
    if (auto p = index.find_by_slug(target)) return p;
    if (auto p = index.find_by_title_ci(target)) return p;
    if (auto p = index.find_by_path(target)) return p;
    const std::string_view t = base::text::trim(target);
    if (!t.empty() && t.find('/') == std::string_view::npos) return index.find_by_path("/" + std::string(t) + "/");
    return nullptr;
}

domain::BreadcrumbItem resolve_breadcrumb_entry(const vantle_publish_core::index::PostIndex& index,
                                                const dir_config::Breadcrumb& entry, std::string_view base_prefix,
                                                const config_i18n::I18nResolveContext* context) {
    // Copies, because the i18n step writes its result into the value while the entry itself is
    // const.
    base::json::Value title_value = entry.title;
    std::optional<base::json::Value> url_value = entry.url;
    if (context) {
        const auto* bundle = context->lang_bundle.get();
        config_i18n::materialize_config_value_inner(title_value, bundle, context->lang, context->default_lang,
                                                    "breadcrumbs.title");
        if (url_value) {
            config_i18n::materialize_config_value_inner(*url_value, bundle, context->lang, context->default_lang,
                                                        "breadcrumbs.url");
        }
    }
    const std::string title = dir_config::json_value_as_str(title_value);
    const std::optional<std::string> url =
        url_value ? std::optional<std::string>(dir_config::json_value_as_str(*url_value)) : std::nullopt;
    // A URL that is not blank wins, and the title is then kept as written, even if it is a
    // wikilink.
    if (url && !base::text::trim(*url).empty()) {
        std::string u(base::text::trim(*url));
        // Only the "~" is replaced and the slash stays: "~/x" with the prefix "/p" becomes "/p/x".
        if (u.starts_with("~/")) u.replace(0, 1, base_prefix);
        return {title, std::move(u), false, false};
    }
    // The link's own label goes before the post's title. A target that resolves to nothing falls
    // through, leaving the raw title as text.
    if (auto link = wikilink::parse_wikilink(title)) {
        if (auto post = resolve_wikilink_post(index, link->target)) {
            return {link->label.value_or(post->title), url_of(index, *post), false, false};
        }
    }
    return {title, url.value_or(std::string{}), false, false};
}

std::vector<domain::BreadcrumbItem> resolve_dir_breadcrumbs(const vantle_publish_core::index::PostIndex& index,
                                                            std::string_view dir, std::string_view base_prefix,
                                                            const dir_config::FolderMap& folders,
                                                            const config_i18n::I18nResolveContext* context) {
    std::vector<domain::BreadcrumbItem> items;
    const auto layer = load_single_dir_layer(dir, folders);
    const domain::SharedPost index_post = index.find_dir_index_post(dir);
    // A configured list replaces the index post even when it is empty, so an empty list leaves the
    // folder out of the trail.
    if (layer && layer->breadcrumbs) {
        for (const auto& entry : *layer->breadcrumbs) {
            items.push_back(resolve_breadcrumb_entry(index, entry, base_prefix, context));
        }
        return items;
    }
    if (index_post) items.push_back({index_post->title, url_of(index, *index_post), false, false});
    return items;
}

std::vector<domain::BreadcrumbItem> resolve_breadcrumbs(const vantle_publish_core::index::PostIndex& index,
                                                        const domain::PostItem& post, std::string_view base_prefix,
                                                        const dir_config::FolderMap& folders,
                                                        const config_i18n::I18nResolveContext* context) {
    std::vector<domain::BreadcrumbItem> items;
    for (const auto& folder : folder_chain(post.dir)) {
        for (auto& item : resolve_dir_breadcrumbs(index, folder, base_prefix, folders, context)) {
            items.push_back(std::move(item));
        }
    }
    // For a folder's index post this can repeat the crumb its folder has just added; the loop
    // below then drops the second.
    items.push_back({post.title, url_of(index, post), false, false});
    auto key = [](const domain::BreadcrumbItem& i) -> const std::string& { return i.url.empty() ? i.title : i.url; };
    std::vector<domain::BreadcrumbItem> out;
    for (auto& item : items) {
        // Only neighbours are compared, by URL or, without one, by title. The earlier crumb stays,
        // so a configured folder title is kept over the post's own.
        if (!out.empty() && key(out.back()) == key(item)) continue;
        out.push_back(std::move(item));
    }
    if (!out.empty()) {
        // A trail of one crumb gets both flags.
        out.front().is_first = true;
        out.back().is_last = true;
    }
    return out;
}

}  // namespace vantle_publish_core::memory_index::breadcrumbs
