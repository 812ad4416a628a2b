/*
 * Turns the id or path argument of a theme call into a post from the index. fetch_post_core reads
 * the arguments and prefers an id; a path goes through resolve_post_path_arg, which sends wiki
 * links on to resolve_wikilink_logical_path. That step needs the current page for relative
 * targets, turns the link into a URL and finds the post behind it. The helpers at the end build
 * smaller argument sets for nested lookups, keeping the hidden entries.
 */
#include "render/vexa_funcs/post_lookup.hpp"

#include "base/json/form.hpp"
#include "base/log/log.hpp"
#include "base/text/white_space.hpp"
#include "tpls/vexa/args.hpp"
#include "vantle_publish_core/index.hpp"
#include "vantle_publish_core/render/vexa_funcs/theme_api_site.hpp"
#include "vantle_publish_core/wikilink.hpp"

namespace vantle_publish_core::render::vexa_funcs {

namespace form = base::json::form;

// Each entry is optional here; the rule that an id or a path must be given is checked later, in
// fetch_post_core.
const form::Record<FetchPostArgs>& form_record(std::type_identity<FetchPostArgs>) {
    static const form::Record<FetchPostArgs> record{"FetchPostArgs",
                                                    {
                                                        form::optional<&FetchPostArgs::id>("id"),
                                                        form::optional<&FetchPostArgs::path>("path"),
                                                        form::optional<&FetchPostArgs::lazy_img>("lazy_img"),
                                                        form::optional<&FetchPostArgs::exclude_tags>("exclude_tags"),
                                                        form::optional<&FetchPostArgs::allow_missing>("allow_missing"),
                                                    }};
    return record;
}

namespace {

// Gives null for anything but an object with a non-empty string path, so callers need a single
// test. The pointer leads into the JSON of post and is valid only as long as that is.
const std::string* non_empty_path(const base::json::Value* post) {
    if (!post || !post->is_object()) {
        return nullptr;
    }
    const base::json::Value* path = post->find("path");
    return path && path->is_string() && !path->as_string().empty() ? &path->as_string() : nullptr;
}

// The current page's logical path: `__post.path`, else the post of the page data cached for
// `__request_id`.
std::optional<std::string> current_page_path(const render::vexa_funcs::ThemeApiSite& engine, const ::vexa::Args& args) {
    if (const std::string* path = non_empty_path(args.get("__post"))) {
        return *path;
    }
    const base::json::Value* request_id = args.get("__request_id");
    if (!request_id || !request_id->is_string()) {
        return std::nullopt;
    }
    // Failures from here on are not reported: without a renderer or a cached page the caller just
    // learns that no current page is known, which matters only for relative links.
    auto renderer = engine.must_js_render();
    if (!renderer) {
        return std::nullopt;
    }
    auto data = (*renderer)->context_cache()->get(request_id->as_string());
    if (!data || !*data) {
        return std::nullopt;
    }
    auto post = (*data)->find("post");
    if (post == (*data)->end()) {
        return std::nullopt;
    }
    if (const std::string* path = non_empty_path(&post->second)) {
        // Copied out as a string, since data goes out of scope on return.
        return *path;
    }
    return std::nullopt;
}

}  // namespace

base::Result<std::string> resolve_wikilink_logical_path(const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine,
                                                        std::string_view link_target, const ::vexa::Args& args,
                                                        std::string_view label) {
    const std::string raw(link_target);
    // Starts the error texts below, for example "nav from_file `[[menu]]` cannot resolve (inner
    // link skipped)".
    const std::string shown = std::string(label) + " `[[" + raw + "]]`";
    const std::optional<std::string> current = current_page_path(*engine, args);
    const std::string_view trimmed = base::text::trim(link_target);
    // Only targets starting with "./" or "../" are refused without a page. The test uses the
    // trimmed text, so leading blanks do not hide a relative path, while the resolver is given the
    // raw one.
    if (!current && (trimmed.starts_with("./") || trimmed.starts_with("../"))) {
        return base::err::fail(shown +
                               " requires current page post context for relative path; use slug, title, or absolute "
                               "path (e.g. `[[/path/to.md]]`), or call from a post page");
    }
    auto resolver = engine->assets();
    if (!resolver) {
        return std::unexpected(std::move(resolver.error()));
    }
    // Without a current page an empty string is passed as its path; the check above has already
    // turned relative targets away.
    auto resolved = (*resolver)->resolve_inner_link(current.value_or(""), raw);
    if (!resolved) {
        return base::err::fail(shown + ": " + resolved.error().format_message());
    }
    // Success with an empty result is separate from an error: the resolver gave no URL for the
    // link, and for a lookup that counts as a failure too.
    if (!*resolved) {
        return base::err::fail(shown + " cannot resolve (inner link skipped)");
    }
    // The post is searched by page URL, so an anchor has to go: "/guide/#setup" becomes "/guide/".
    // Without a "#" find returns npos and substr keeps the whole URL.
    const std::string url = (*resolved)->substr(0, (*resolved)->find('#'));
    const domain::SharedPost post = engine->index()->find_by_url_path(url);
    if (!post) {
        return base::err::fail(shown + " resolved URL `" + url + "` but no post found");
    }
    base::log::event(base::log::Level::Debug, log_target, "wikilink path resolved",
                     {{"raw_href", raw}, {"logical_path", post->logical_path}, {"label", label}});
    return post->logical_path;
}

base::Result<std::string> resolve_post_path_arg(const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine,
                                                std::string_view raw, const ::vexa::Args& args) {
    if (auto link = wikilink::parse_wikilink(raw)) {
        return resolve_wikilink_logical_path(engine, link->target, args, "post path");
    }
    return std::string(base::text::trim(raw));
}

base::Result<domain::SharedPost> fetch_post_core(const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine,
                                                 const ::vexa::Args& args) {
    auto read = form::from_value<FetchPostArgs>(tpls::vexa::record_args<FetchPostArgs>(args));
    if (!read) {
        return std::unexpected(
            base::Error(form::failure_text(read.error())).context("parse post fetch arguments failed"));
    }
    std::string condition;
    domain::SharedPost post;
    // An id wins, and a path given along with it is ignored.
    if (read->id) {
        condition = "id: " + *read->id;
        post = engine->index()->find_by_id(*read->id);
    } else {
        if (!read->path) {
            return base::err::fail("one of id or path is required");
        }
        base::Result<std::string> path;
        // With allow_missing, a wiki link that fails to resolve becomes success without a post,
        // whatever the error was; its cause goes only to the debug log. A plain path takes the
        // other branch, where resolving it just trims the text and cannot fail.
        if (read->allow_missing.value_or(false) && wikilink::parse_wikilink(*read->path)) {
            path = resolve_post_path_arg(engine, *read->path, args);
            if (!path) {
                base::log::event(base::log::Level::Debug, log_target, "wikilink unresolved with allow_missing",
                                 {{"path", *read->path}, {"error", path.error().display_chain()}});
                return domain::SharedPost{};
            }
        } else {
            path = resolve_post_path_arg(engine, *read->path, args);
            if (!path) {
                return std::unexpected(std::move(path.error()));
            }
        }
        condition = "path: " + *path;
        // A path of blanks is trimmed to nothing and refused here rather than looked up.
        if (path->empty()) {
            return base::err::fail("post's path is required");
        }
        // A trailing slash names a folder: "docs/" asks for that folder's index post, "docs/a.md"
        // for the post at exactly that path.
        post =
            path->ends_with('/') ? engine->index()->find_dir_index_post(*path) : engine->index()->find_by_path(*path);
    }
    base::log::debug(log_target, "fetch_post_core find_condition: {}", condition);
    return post;
}

::vexa::Args hidden_args(const ::vexa::Args& args) {
    ::vexa::Args out;
    args.for_each([&](std::string_view name, const base::json::Value& value) {
        if (name.size() >= 2 && name.starts_with("__")) {
            out.set(std::string(name), value);
        }
    });
    return out;
}

::vexa::Args post_fetch_args_for_path(const ::vexa::Args& args, std::string_view logical_path) {
    ::vexa::Args out = hidden_args(args);
    // Visible arguments such as id are not carried over; an id would make fetch_post_core ignore
    // this path.
    out.set("path", base::json::Value(std::string(logical_path)));
    return out;
}

}  // namespace vantle_publish_core::render::vexa_funcs
