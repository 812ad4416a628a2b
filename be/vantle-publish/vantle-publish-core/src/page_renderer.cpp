/*
 * Turns a page request into a rendered page. EnginePageRenderer checks the engine and the path and
 * passes on to render_page_body_inner, which fills a PageContext, resolves the URL to a post
 * through the index and renders it. The values shared between these steps live in Run. A folder
 * URL is rendered from its template first, and only a page-not-found result leads to the folder's
 * index post or the first chapter of its navigation note. The two functions at the end run a
 * renderer on the runtime's blocking pool or on the calling thread.
 */
#include "vantle_publish_core/page_renderer.hpp"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "base/async/runtime.hpp"
#include "base/log/log.hpp"
#include "page_url.hpp"
#include "render/post_records.hpp"
#include "vantle_markdown/render.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/index.hpp"
#include "vantle_publish_core/js_render.hpp"
#include "vantle_publish_core/nav_entry.hpp"
#include "vantle_publish_core/nav_tree.hpp"
#include "vantle_publish_core/render/context.hpp"
#include "vantle_publish_core/render/error.hpp"
#include "vantle_publish_core/render/md_callbacks.hpp"
#include "vantle_publish_core/render/page.hpp"
#include "vantle_publish_core/render/page_reads.hpp"

namespace vantle_publish_core::page_renderer {
namespace {

constexpr std::string_view kTarget = "vantle_publish_core::page_renderer";

using render::context::PageContext;
using render::error::ViewError;

using page_url::remove_all;
using page_url::url_path_of;
using page_url::without_leading_slashes;

// Recognises the two error kinds that can report a missing page. Every other error gives false, so
// it is returned to the caller and does not start the folder fallback.
bool is_page_not_found(const base::Error& error) {
    if (const auto* view = error.find<ViewError>()) return view->as<ViewError::PageNotFound>() != nullptr;
    if (const auto* failure = error.find<js_render::JsRenderFailure>()) {
        return failure->code == js_render::JsRenderErrorCode::PageNotFound;
    }
    return false;
}

// Depends on the wording of the error message, so a change to that text must be made here too.
bool is_missing_template(const base::Error& error) {
    return error.message().find("template not configured") != std::string::npos;
}

// The working values of one run.
struct Run {
    // Owning the engine here keeps it alive while a render is suspended.
    std::shared_ptr<engine::PublishEngine> engine;
    ::vexa::Context extra;
    std::string request_path;
    // The path as it was passed in, without leading slashes; it names the template when no post
    // was resolved.
    std::string request_relative_path;
    std::string page_path;
    std::string full_request_url;
    std::optional<config_i18n::I18nResolveContext> i18n;
    // Set only by apply_resolved_page. Its presence also tells numbered_template that the template
    // was chosen by a post.
    std::optional<std::string> template_output;
    std::optional<std::string> page_id_output;
    // ".pN" of a numbered listing page; empty for any other page.
    std::string page_suffix;
    // The index generation read before the page was resolved.
    std::uint64_t generation = 0;

    const index::PostIndex& index() const { return *engine->index(); }
    const config_i18n::I18nResolveContext* i18n_context() const { return i18n ? &*i18n : nullptr; }

    // Copies the template and id out of resolved before parts of it are moved, and puts the
    // breadcrumbs through the i18n step before the page takes them over.
    void apply_resolved_page(PageContext& page, base::json::Object& query, domain::ResolvedPage resolved) {
        resolved.compose_query(query);
        template_output = resolved.template_;
        page_id_output = resolved.post->id;
        if (i18n) config_i18n::materialize_breadcrumb_items(resolved.breadcrumbs, *i18n);
        page.breadcrumbs = std::move(resolved.breadcrumbs);
        const auto& post = resolved.post;
        // page_reads may give null, in which case the read is not recorded.
        if (auto* reads = render::page_reads(extra)) reads->read_post(post);
        page.post = engine->post_records().find_or_make(
            generation, post, [&] { return index().get_post_url(post->logical_path).value_or(std::string{}); });
    }

    void inject_nav_source(const PageContext& page, const std::optional<std::string>& logical_dir,
                           base::json::Object& query) const {
        // The directory given by the caller wins, then that of the page's post, then the root.
        // This is why it runs after apply_resolved_page.
        const std::string dir = logical_dir ? *logical_dir : page.post ? page.post->view.dir : "/";
        nav_entry::inject_nav_file_param(query, index().discover_nav_source(dir));
    }

    // A numbered listing page ("index.p21.html") that the theme has no template of its own for is
    // rendered with its listing's template ("index.html"), the page number in the query, so a
    // listing has as many pages as its entries need.
    std::string numbered_template(std::string name) const {
        if (page_suffix.empty() || template_output) return name;
        auto te = engine->must_te();
        if (!te || (*te)->templates.contains(name)) return name;
        std::string listing = name;
        remove_all(listing, page_suffix);
        // If the listing template is missing as well, the requested name is kept, so the render is
        // still asked for the numbered page.
        return (*te)->templates.contains(listing) ? listing : name;
    }

    // This coroutine uses the Run through this, so the Run must outlive the awaitable.
    // render_page_body_inner ensures that by awaiting it while run is a local of its own frame.
    boost::asio::awaitable<PageResult> render(PageContext page, bool log_failures) const {
        std::string name = template_output ? *template_output : request_relative_path;
        name = numbered_template(std::string(without_leading_slashes(name)));
        return render::page::render_mapped_page(engine,
                                                {page_path, full_request_url, request_path, std::move(name),
                                                 template_output, page_id_output, log_failures, !log_failures},
                                                std::move(page), extra);
    }

    void prepare_after_dir_entry_resolve(PageContext& page, domain::ResolvedPage resolved,
                                         const std::optional<std::string>& logical_dir, bool virtual_entry) {
        // Done first, because resolved is moved away two lines below. Only a virtual entry needs
        // the alias: it ties the folder URL to the chosen post.
        if (virtual_entry) engine->index()->insert_url_alias(full_request_url, resolved.post->logical_path);
        // The query is edited as a copy and written back at the end, since inject_nav_source reads
        // the page while it fills the query.
        base::json::Object query = page.qs;
        apply_resolved_page(page, query, std::move(resolved));
        inject_nav_source(page, logical_dir, query);
        page.qs = std::move(query);
    }

    // The first post the folder's own navigation note leads to, when the folder has no index post.
    base::Result<std::optional<domain::ResolvedPage>> try_resolve_virtual_dir_entry() const {
        // An empty result means that the folder has no virtual entry, which is not a failure;
        // errors are kept for reading, rendering or resolving the note. A folder with an index
        // post is left to dir_entry_fallback, which asks for that post first.
        const auto dir = index().match_logical_dir_for_index_url(full_request_url);
        if (!dir) return std::nullopt;
        if (index().find_dir_index_post(*dir)) return std::nullopt;
        const auto nav = index().discover_nav_source_for_entry(*dir);
        if (!nav) {
            base::log::event(base::log::Level::Debug, kTarget,
                             "dir entry: no template/index/_index and no same-dir _nav / entry nav_file",
                             {{"request_page_path", request_path}, {"logical_dir", *dir}});
            return std::nullopt;
        }
        auto chapter = first_nav_chapter(*nav);
        if (!chapter) return std::unexpected(std::move(chapter.error()));
        if (!*chapter) {
            base::log::event(base::log::Level::Debug, kTarget, "dir entry: nav has no resolvable chapter",
                             {{"request_page_path", request_path}, {"logical_dir", *dir}, {"nav_path", *nav}});
            return std::nullopt;
        }
        auto resolved = index().resolve_page_from_post(full_request_url, *chapter, i18n_context());
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        return std::move(*resolved);
    }

    // A null post means that the note is not indexed or leads to no chapter. The note is rendered
    // to HTML and parsed into a tree, and the walk picks the first entry that resolves in the
    // index.
    base::Result<domain::SharedPost> first_nav_chapter(const std::string& nav_path) const {
        const auto nav_post = index().find_by_path(nav_path);
        if (!nav_post) return domain::SharedPost{};
        const auto& reader = engine->content_reader();
        if (!reader) return base::err::fail("ContentReader not configured");
        auto markdown = reader->read_markdown(nav_post->logical_path);
        if (!markdown) return std::unexpected(std::move(markdown.error()).context("read nav markdown failed"));
        vantle_markdown::MdRenderOptions options;
        // The link callback must be in options before the note is rendered, because the walk works
        // on the resulting HTML.
        render::md_callbacks::setup_inner_link_callback(engine, options, nav_post->logical_path);
        auto html = vantle_markdown::markdown_to_html(*markdown, options);
        if (!html) return std::unexpected(std::move(html.error()).context("render nav markdown failed"));
        return nav_entry::first_resolvable_nav_post::walk(nav_tree::parse_html_to_tree(*html), index());
    }

    // After a folder URL found no page: the failure to return, or nothing once `page` is set up
    // for the post that serves the folder.
    std::optional<base::Error> dir_entry_fallback(PageContext& page, const std::optional<std::string>& logical_dir,
                                                  base::Error first_failure) {
        base::log::event(base::log::Level::Debug, kTarget, "dir entry template miss; fallback to index/_nav",
                         {{"error", first_failure.display_chain()}});
        // The folder branch of render_page_body_inner goes straight to the template, so the index
        // is asked for the folder URL here.
        auto again = index().resolve_page(full_request_url, i18n_context());
        if (!again && is_missing_template(again.error())) {
            return base::Error(again.error().message() + "; request path: " + request_path);
        }
        // Any other resolve failure is only logged, and the virtual entry still gets its chance.
        if (!again)
            base::log::warn(kTarget, "resolve_page after template miss failed: {}", again.error().display_chain());
        if (again && *again) {
            base::log::debug(kTarget, "template miss; dir index post resolved: {}", (*again)->logical_path);
            prepare_after_dir_entry_resolve(page, std::move(**again), logical_dir, false);
            return std::nullopt;
        }
        auto entry = try_resolve_virtual_dir_entry();
        if (!entry) return std::move(entry.error());
        if (!*entry) {
            // Nothing serves the folder, so the first render's failure is reported. That render
            // ran with log_failures off, which leaves the logging to this call.
            return render::page::log_and_map_view_error(
                {full_request_url, request_path, request_relative_path, std::nullopt, false}, std::move(first_failure));
        }
        base::log::debug(kTarget, "template+index miss; virtual dir entry resolved: {}", (*entry)->logical_path);
        prepare_after_dir_entry_resolve(page, std::move(**entry), logical_dir, true);
        return std::nullopt;
    }
};

}  // namespace

// The parameters are taken by value because the coroutine may suspend, and references to a
// caller's temporaries could dangle by then.
boost::asio::awaitable<PageResult> render_page_body_inner(std::string path, std::optional<std::string> host,
                                                          base::json::Object query,
                                                          std::shared_ptr<engine::PublishEngine> engine,
                                                          ::vexa::Context extra) {
    const std::string request_path = page_url::request_path_of(path);
    render::PageReads* reads = render::page_reads(extra);
    if (auto extensions = engine->extensions()) {
        // An extension page wins over everything else: no context is built and no post is
        // resolved.
        if (auto body = (*extensions)->read_extend_page(request_path)) {
            if (reads) reads->unlogged("extension page");
            co_return domain::PageResponse{std::move(*body), {}, {}};
        }
    }
    std::optional<std::string_view> lang;
    // lang is a view of text inside extra, so every use of it has to come before extra is moved
    // into run.
    if (const auto* asked = extra.get("__lang"); asked && asked->is_string()) lang = asked->as_string();

    const auto site = engine->site();
    const auto configs = engine->get_configs();
    PageContext page(engine->materialized_cfg(lang));
    page.host = std::move(host);
    page.env_is_preview = site->preview;
    if (configs.theme) {
        page.theme_version = configs.theme->version;
        page.theme_name = configs.theme->name;
    }
    page.vantle_publish_version = site->publish_version;
    page.lang = engine->get_effective_lang_for_request(lang);
    auto i18n = engine->build_i18n_context(lang);
    // The values are given by position and must follow the field order of Run. The engine moves in
    // as well, so from here on it is reached through run.
    Run run{std::move(engine),
            std::move(extra),
            request_path,
            std::string(without_leading_slashes(path)),
            {},
            {},
            std::move(i18n),
            {},
            {},
            {}};
    // Read before any post is resolved: if the index changes in between, the post record is looked
    // up under the older generation and not under one it may not belong to.
    run.generation = run.index().generation();
    // Leading slashes are stripped so that the join has just one: "/blog" and "/a.html" give
    // "/blog/a.html".
    run.page_path = site->base_prefix + "/" + std::string(without_leading_slashes(request_path));
    page.page_path = run.page_path;
    page.page_url = render::context::display_page_url(run.page_path);
    page.page_path_base = render::context::page_path_base(run.page_path);

    // A post whose URL holds dots of its own ("/v1..v2-{id}.html") is served at that URL: where the
    // file name is more than a name and ".html", the whole path is resolved before it is read for a
    // page number.
    std::optional<domain::ResolvedPage> listed;
    if (page_url::names_more_than_a_page(request_path)) {
        // A failure here is dropped on purpose of the flow below, which resolves the URL again in
        // the ordinary way.
        auto whole = run.index().resolve_page(site->base_prefix + request_path, run.i18n_context());
        if (whole && *whole) listed = std::move(**whole);
    }
    auto url_path =
        listed ? base::Result<std::string>(request_path) : url_path_of(request_path, query, run.page_suffix);
    if (!url_path) co_return std::unexpected(std::move(url_path.error()));
    run.full_request_url = site->base_prefix + *url_path;
    base::log::debug(kTarget, "full request url: {}", run.full_request_url);

    std::optional<std::string> logical_dir;
    // A page that is already resolved is not treated as a folder, even if its URL looks like one.
    const bool dir_index = !listed && nav_entry::is_dir_index_url(run.full_request_url);
    if (dir_index) {
        // A folder's page may fall back to the first chapter its navigation note leads to.
        if (reads) reads->unlogged("folder page");
        logical_dir = run.index().match_logical_dir_for_index_url(run.full_request_url);
    } else {
        // Reuses the page found above instead of resolving it a second time.
        auto resolved = listed ? base::Result<std::optional<domain::ResolvedPage>>(std::move(listed))
                               : run.index().resolve_page(run.full_request_url, run.i18n_context());
        // A missing template setting ends the request with the path added to the message. Other
        // failures are only logged, and the render goes on with the template named by the request
        // path.
        if (!resolved && is_missing_template(resolved.error())) {
            co_return base::err::fail(resolved.error().message() + "; request path: " + request_path);
        }
        if (!resolved) base::log::warn(kTarget, "resolve_page failed: {}", resolved.error().display_chain());
        if (resolved && *resolved) {
            base::log::debug(kTarget, "resolved page: {}", (*resolved)->logical_path);
            logical_dir = (*resolved)->post->dir;
            run.apply_resolved_page(page, query, std::move(**resolved));
        }
    }
    run.inject_nav_source(page, logical_dir, query);
    page.qs = std::move(query);

    // Named awaitables only: no temporaries live across the suspensions.
    if (!dir_index) {
        // Without a folder fallback this is the only attempt, so its failures are logged.
        auto only = run.render(std::move(page), true);
        co_return co_await std::move(only);
    }
    // The page is copied because the fallback needs it again, and logging is off because a missing
    // folder template is an expected outcome here.
    auto first = run.render(page, false);
    PageResult response = co_await std::move(first);
    if (response || !is_page_not_found(response.error())) co_return response;
    // On success this has changed page and run to point at the post that serves the folder, so the
    // second render uses that post's template.
    if (auto failed = run.dir_entry_fallback(page, logical_dir, std::move(response.error())))
        co_return std::unexpected(std::move(*failed));
    auto fallback = run.render(std::move(page), true);
    co_return co_await std::move(fallback);
}

boost::asio::awaitable<PageResult> EnginePageRenderer::render_page(PageRequest request) const {
    // The locked pointer keeps the engine alive for the whole request; without it the request
    // fails at once.
    auto engine = engine_.lock();
    if (!engine) co_return base::err::fail("publish engine released");
    // A parse error report replaces every page, whatever the path.
    if (auto report = engine->parse_error_html()) co_return domain::PageResponse{std::move(*report), {}, {}};
    std::string path = std::move(request.path);
    // "/docs/" becomes "/docs/index.html", while "/docs" is refused with a message that asks for
    // the redirect.
    if (path.ends_with('/')) {
        path += "index.html";
    } else if (!path.ends_with(".html")) {
        co_return base::err::fail("path requires trailing slash redirect: " + path);
    }
    // The empty extra context holds no "__lang", so the engine is asked without a language.
    auto page = render_page_body_inner(std::move(path), std::move(request.host), std::move(request.query),
                                       std::move(engine), ::vexa::Context{});
    co_return co_await std::move(page);
}

void attach_default_page_renderer(const std::shared_ptr<engine::PublishEngine>& engine) {
    // The renderer locks its engine for each request and does not own it, so handing it to the
    // engine makes no ownership cycle.
    engine->set_page_renderer(std::make_shared<EnginePageRenderer>(engine));
}

// The renderer is taken as a shared pointer by value, so it stays alive in this coroutine's frame
// until the render on the pool has ended.
boost::asio::awaitable<PageResult> render_page_async(base::async::Runtime& runtime,
                                                     std::shared_ptr<const PageRenderer> renderer,
                                                     PageRequest request) {
    auto page = runtime.on_blocking_pool(renderer->render_page(std::move(request)));
    co_return co_await std::move(page);
}

PageResult render_page_blocking(const PageRenderer& renderer, PageRequest request) {
    // A private io_context lets the calling thread drive the render itself; run returns once no
    // work is left.
    boost::asio::io_context io;
    // This answer stands if the completion handler never runs.
    PageResult out = base::err::fail("page render ended without an answer");
    boost::asio::co_spawn(io, renderer.render_page(std::move(request)),
                          [&out](std::exception_ptr thrown, PageResult page) {
                              if (!thrown) {
                                  out = std::move(page);
                                  return;
                              }
                              // A standard exception from the render becomes an ordinary error
                              // result, so callers have one way to handle failure.
                              try {
                                  std::rethrow_exception(thrown);
                              } catch (const std::exception& e) {
                                  out = base::err::fail(std::string("page render failed: ") + e.what());
                              }
                          });
    io.run();
    return out;
}

}  // namespace vantle_publish_core::page_renderer
