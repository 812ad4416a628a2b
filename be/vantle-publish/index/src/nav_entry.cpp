/*
 * Helps find and choose navigation notes: it recognizes index URLs, reads and sets the nav_file
 * parameter, and sorts out links that cannot lead to a post. The walk at the end uses the link
 * test to find the first post a navigation tree leads to.
 */
#include "vantle_publish_core/nav_entry.hpp"

#include "base/text/white_space.hpp"
#include "vantle_publish_core/dir_config.hpp"

namespace vantle_publish_core::nav_entry {

bool is_dir_index_url(std::string_view url) {
    // The query string is cut before trimming, so "/a/index.html?x=1" still counts.
    const std::string_view p = base::text::trim(url.substr(0, url.find('?')));
    return p == "index.html" || p.ends_with("/index.html");
}

std::string same_dir_nav_path(std::string_view dir) { return dir_config::normalize_logical_dir(dir) + "_nav.md"; }

bool params_have_nav_file(const base::json::Object& params) {
    auto it = params.find("nav_file");
    return it != params.end() && it->second.is_string() && !base::text::trim(it->second.as_string()).empty();
}

void inject_nav_file_param(base::json::Object& params, const std::optional<std::string>& nav_file) {
    // A usable value already in the parameters wins; a blank or non-string one is replaced.
    if (nav_file && !params_have_nav_file(params)) params.insert_or_assign("nav_file", *nav_file);
}

std::optional<std::string> explicit_nav_file_from_query(const std::optional<base::json::Object>& query) {
    if (!query) return std::nullopt;
    auto it = query->find("nav_file");
    if (it == query->end() || !it->second.is_string()) return std::nullopt;
    const std::string_view t = base::text::trim(it->second.as_string());
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

bool is_external_or_empty_nav_link(std::string_view link) {
    const std::string_view t = base::text::trim(link);
    // A leading "//" names another host, so it counts as external here.
    return t.empty() || t.starts_with('#') || t.starts_with("//") || t.starts_with("http:") ||
           t.starts_with("https:") || t.starts_with("mailto:");
}

namespace first_resolvable_nav_post {

domain::SharedPost walk(const std::vector<nav_tree::NavNode>& nodes, const index::PostIndex& index) {
    // Pre-order with an explicit stack of pending nodes.
    std::vector<const nav_tree::NavNode*> pending;
    // Pushed in reverse so that the first node is popped first; the children below follow the same
    // rule, which puts them before their parent's later siblings.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) pending.push_back(&*it);
    while (!pending.empty()) {
        const nav_tree::NavNode& node = *pending.back();
        pending.pop_back();
        if (node.link && !is_external_or_empty_nav_link(*node.link)) {
            const std::string c = nav_tree::link_clean(*node.link, false);
            if (!c.empty()) {
                domain::SharedPost post = index.find_by_url_path(c);
                // A second try with a leading slash for links written without one.
                if (!post) post = index.find_by_url_path(c.starts_with('/') ? c : "/" + c);
                // A link to a navigation note is not a landing page, so the walk goes on into its
                // children.
                const bool nav_note =
                    post && (post->logical_path.ends_with("/_nav.md") || post->logical_path == "_nav.md");
                if (post && !nav_note) return post;
            }
        }
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) pending.push_back(&*it);
    }
    return nullptr;
}

}  // namespace first_resolvable_nav_post
}  // namespace vantle_publish_core::nav_entry
