// Fuzzes the page resolution of the preview. The input is a request target. It goes to a real HTTP
// server on loopback whose router has the preview's page routes (the site index and the `file`
// capture under a base prefix), which answers with the capture as the router decoded it; that
// path then takes the page view's steps (the folder form, the request path, the whole URL of a file
// name with dots of its own, the page number of a listing page, the folder-index URL) into the post
// index of a small site: posts with slugs, permalinks and URL aliases, a draft reached through an
// alias, folders entered through their navigation notes, folders with URL names of their own,
// hidden in the URL and in two languages, tags and categories, and names with blanks, "%", dots
// and non-ASCII letters. The raw input goes to the
// same look-ups as well. Rules: a look-up fails for nothing (every post has a template); a resolved
// page is one of the index's posts, and every post, folder and navigation note it names is one of
// the site's source files and folders.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/server.hpp"
#include "base/http/site_router.hpp"
#include "fuzz_rules.hpp"
#include "loopback_site.hpp"
#include "page_url.hpp"
#include "vantle_publish_core/config_i18n.hpp"
#include "vantle_publish_core/dir_config.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/nav_entry.hpp"
#include "vantle_publish_core/nav_tree.hpp"
#include "vantle_publish_core/testing/note_post.hpp"

namespace {

namespace vp = vantle_publish_core;
using fuzz_rules::broken;
using loopback_site::kServed;
using vp::test::note;

constexpr std::size_t kMaxTarget = 2048;
constexpr std::string_view kBasePrefix = "/site";

// The site: its index, its source files and its folders (each folder of a file and each
// configured one, normalised).
struct Site {
    vp::memory_index::index::MemoryPostIndex index{std::string(kBasePrefix)};
    std::set<std::string> files;
    std::set<std::string> folders;
    std::shared_ptr<i18n::lang::LangBundle> bundle = std::make_shared<i18n::lang::LangBundle>();
    // The navigation notes as the note render writes them, their links to notes made URLs.
    std::map<std::string, std::string> nav_html = {
        {"/_nav.md", "<ul><li><a href=\"/site/docs/\">Docs</a></li><li><a href=\"#top\">Top</a></li></ul>"},
        {"/docs/_nav.md",
         "<ul><li><a href=\"/site/nav.html\">Nav</a><ul><li><a href=\"/site/docs/a%20b.html\">A b</a></li>"
         "<li><a href=\"../docs/100%.html?x=1\">Full</a></li></ul></li></ul>"},
        {"/blog/_nav.md",
         "<ol><li><a href=\"//elsewhere/x.html\">Out</a></li><li><a "
         "href=\"/site/blog/../../../etc/passwd-437c1189fe4f.html\">Post</a></li></ol>"}};

    Site() {
        namespace snapshot = vp::memory_index::snapshot;
        snapshot::IndexRebuildInput in;
        in.posts = {note("/index.md", "title: Home"),
                    note("/_nav.md", "title: Nav"),
                    note("/docs/index.md", "title: Docs\ntags: [guide, Ünï]\ncategories: [manual]"),
                    note("/docs/_nav.md", "title: Docs nav"),
                    note("/docs/guide/_index.md", "title: Guide"),
                    note("/docs/guide/intro.md", "title: Intro\nslug: intro\ntags: [guide]"),
                    note("/docs/guide/v1..v2.md", "title: Versions"),
                    note("/docs/a b.md", "title: A b\ncategories: [manual, \"x y\"]"),
                    note("/docs/100%.md", "title: Full\nslug: 100%"),
                    note("/docs/..hidden.md", "title: Dots\nslug: ..hidden"),
                    note("/docs/ünï cödé.md", "title: Ünï"),
                    note("/docs/own.md", "title: Own\ntemplate: post.html\npermalink: /p/own.html"),
                    note("/docs/moved.md", "title: Moved\nurl_alias: [old/moved.html, \"/x/y z.html\", ../up.html]"),
                    note("/docs/listing.p2.md", "title: Listing"),
                    note("/drafts/d.md", "title: D\ndraft: true"),
                    note("/zh/index.md", "title: 首页\nlang: zh_CN"),
                    note("/zh/page.md", "title: 页面\nslug: 页面"),
                    note("/en/page.md", "title: Page\nslug: page"),
                    note("/blog/2024/post.md", "title: Post\nslug: ../../etc/passwd\ntags: [a/b, \"..\"]"),
                    note("/blog/_nav.md", "title: Blog nav"),
                    note("/cfg/page.md", "title: Page")};
        in.aliases_by_path["/drafts/d.md"] = {"/site/old/d.html"};
        in.aliases_by_path["/docs/a b.md"] = {"/site/docs/a%20b.html", "/site/../docs/a b.html"};
        in.folders["/"].url_id_suffix = false;
        in.folders["/docs/"].template_ = "doc.html";
        in.folders["/docs/guide/"].url_slug = "/manual/";
        in.folders["/zh/"].url_slug = "zh";
        in.folders["/en/"].hide_in_url = true;
        in.folders["/blog/"].url_slug = "blog";
        in.folders["/blog/"].url_id_suffix = true;
        in.folders["/blog/2024/"].url_slug = "..";
        in.folders["/cfg/"].storage_scatter = true;
        in.folders["/cfg/"].query = base::json::Object{{"nav_file", "/docs/_nav.md"}};
        in.folders["/cfg/"].breadcrumbs = std::vector<vp::dir_config::Breadcrumb>{
            {base::json::Value("[[intro|Start]]"), std::nullopt},
            {base::json::Value("@i18n:crumb.start"), std::nullopt},
            {base::json::Value(base::json::Object{{"_default", "Guide"}, {"zh_CN", "指南"}}),
             base::json::Value(base::json::Object{{"_default", "~/g/"}, {"zh_CN", "~/zh/g/"}})}};
        in.default_project_template = "project.html";
        for (const auto& post : in.posts) {
            if (post.logical_path.empty()) std::abort();  // a note whose front matter did not read
            files.insert(post.logical_path);
            for (auto& dir : vp::dir_config::ancestor_dir_chain(post.dir)) folders.insert(std::move(dir));
        }
        for (const auto& [dir, config] : in.folders) folders.insert(vp::dir_config::normalize_logical_dir(dir));
        index.reset_posts(std::move(in));
        i18n::lang::merge_lang_message(*bundle, "zh_CN", {{"crumb.start", "[[intro|开始]]"}});
    }
};

const Site& site() {
    static const Site made;
    return made;
}

// The preview's page routes under its base prefix, each answering with the path the page view
// reads: "/" for the site index, else the capture.
std::shared_ptr<base::http::SiteRouter> page_router() {
    namespace http = base::http;
    auto echo = [](bool file_route) {
        return http::answer_with([file_route](const http::Request& request) {
            const std::string path = file_route ? std::string(request.path_param("file").value_or("")) : "/";
            return http::Response::text(200, std::string(kServed) + path);
        });
    };
    http::SiteRouter pages;
    pages.get("/{*file}", echo(true));
    http::SiteRouter router;
    router.get(std::string(kBasePrefix) + "/", echo(false)).nest(kBasePrefix, pages);
    return std::make_shared<http::SiteRouter>(std::move(router));
}

loopback_site::Served& server() {
    static loopback_site::Served made(page_router());
    return made;
}

void check_file(std::string_view what, const std::string& path, std::string_view asked) {
    if (!site().files.contains(path)) broken(what.data(), std::string(asked) + " -> " + path);
}

void check_post(const vp::domain::SharedPost& post, std::string_view asked) {
    if (!post) return;
    check_file("a look-up named a file that is no source file", post->logical_path, asked);
    if (site().index.find_by_path(post->logical_path) != post)
        broken("a look-up gave a post the index does not hold", asked);
}

void check_resolved(const vp::domain::ResolvedPage& resolved, std::string_view asked) {
    if (!resolved.post) broken("a resolved page without its post", asked);
    check_post(resolved.post, asked);
    if (resolved.logical_path != resolved.post->logical_path) broken("a resolved page names another file", asked);
    if (resolved.template_.empty()) broken("a resolved page without a template", asked);
}

void check_page(const base::Result<std::optional<vp::domain::ResolvedPage>>& page, std::string_view asked) {
    if (!page) broken("a page resolution failed", std::string(asked) + ": " + page.error().message());
    if (*page) check_resolved(**page, asked);
}

void check_folder(const std::optional<std::string>& dir, std::string_view asked) {
    if (dir && !site().folders.contains(*dir))
        broken("a look-up named a folder that is no source folder", std::string(asked) + " -> " + *dir);
}

void check_nav(const std::optional<std::string>& nav, std::string_view asked) {
    if (nav) check_file("a navigation note that is no source file", *nav, asked);
}

// The look-ups of one URL in each language.
void look_up(std::string_view url) {
    const vp::memory_index::index::MemoryPostIndex& index = site().index;
    const vp::config_i18n::I18nResolveContext zh{"zh_CN", "en_US", site().bundle};
    for (const auto* context : {static_cast<const vp::config_i18n::I18nResolveContext*>(nullptr), &zh})
        check_page(index.resolve_page(url, context), url);
    check_post(index.find_by_url_path(url), url);
    const auto dir = index.match_logical_dir_for_index_url(url);
    check_folder(dir, url);
    if (!dir) return;
    const auto index_post = index.find_dir_index_post(*dir);
    check_post(index_post, url);
    check_nav(index.discover_nav_source(*dir), url);
    const auto nav = index.discover_nav_source_for_entry(*dir);
    check_nav(nav, url);
    // A folder without an index post is entered at the first post its navigation note leads to.
    if (index_post || !nav) return;
    const auto html = site().nav_html.find(*nav);
    if (html == site().nav_html.end()) broken("a navigation note without its text", *nav);
    const auto chapter =
        vp::nav_entry::first_resolvable_nav_post::walk(vp::nav_tree::parse_html_to_tree(html->second), index);
    if (!chapter) return;
    check_post(chapter, url);
    for (const auto* context : {static_cast<const vp::config_i18n::I18nResolveContext*>(nullptr), &zh}) {
        auto page = index.resolve_page_from_post(url, chapter, context);
        if (!page) broken("a page resolution failed", std::string(url) + ": " + page.error().message());
        check_resolved(*page, url);
    }
}

// The page view's steps from the path it reads to the URLs it looks up.
void check_page_view(std::string path) {
    if (path.ends_with('/')) {
        path += "index.html";
    } else if (!path.ends_with(".html")) {
        return;  // answered with the folder form of the path
    }
    const std::string request_path = vp::page_url::request_path_of(path);
    if (vp::page_url::names_more_than_a_page(request_path)) look_up(std::string(kBasePrefix) + request_path);
    base::json::Object query;
    std::string suffix;
    auto url_path = vp::page_url::url_path_of(request_path, query, suffix);
    if (url_path) look_up(std::string(kBasePrefix) + *url_path);
}

void check_served(std::string_view text) {
    static loopback_site::Client client(server().port);
    const std::string target = loopback_site::as_target(text);
    auto answer = client.get(target);
    if (!answer || answer->status != 200) return;  // no page route, or a capture that is no UTF-8
    if (!answer->body.starts_with(kServed)) broken("200 without the page path", target);
    check_page_view(answer->body.substr(kServed.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxTarget) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    look_up(text);
    check_served(text);
    return 0;
}
