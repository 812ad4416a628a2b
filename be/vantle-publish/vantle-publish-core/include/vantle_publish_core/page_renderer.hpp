#pragma once
// One site path to a finished page: the parse-error page and the trailing-slash rule, extend
// pages, page numbers, resolution in the post index with its navigation note, then the mapped
// render; a folder URL without a page falls back to its index post, then to the first chapter of
// its navigation note.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vexa/context.hpp"

namespace base::async {
class Runtime;
}

namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vantle_publish_core::page_renderer {

struct PageRequest {
    std::string path;
    std::optional<std::string> host;
    base::json::Object query;
};

using PageResult = base::Result<domain::PageResponse>;

class PageRenderer {
public:
    virtual ~PageRenderer() = default;
    // Templates render on the executor that runs the coroutine and a wait for the render script
    // suspends it; callers start it with `render_page_async` or `render_page_blocking`.
    virtual boost::asio::awaitable<PageResult> render_page(PageRequest request) const = 0;
};

// Holds the engine weakly, since the engine holds its renderer.
class EnginePageRenderer final : public PageRenderer {
public:
    explicit EnginePageRenderer(std::weak_ptr<engine::PublishEngine> engine) : engine_(std::move(engine)) {}
    boost::asio::awaitable<PageResult> render_page(PageRequest request) const override;

private:
    std::weak_ptr<engine::PublishEngine> engine_;
};

// Installs an EnginePageRenderer of the engine in its page-renderer slot.
void attach_default_page_renderer(const std::shared_ptr<engine::PublishEngine>& engine);

// The renderer's page on the runtime's blocking pool, never on an I/O thread; the caller resumes
// on its own executor.
boost::asio::awaitable<PageResult> render_page_async(base::async::Runtime& runtime,
                                                     std::shared_ptr<const PageRenderer> renderer, PageRequest request);
// The renderer's page on the calling thread, which it blocks.
PageResult render_page_blocking(const PageRenderer& renderer, PageRequest request);

// The page of a path that already ends in "/index.html" or ".html"; `extra` joins the template
// context (its string "__lang" is the language asked for). Runs as `render_page` does, so callers
// start it on a blocking pool (`Runtime::on_blocking_pool`).
boost::asio::awaitable<PageResult> render_page_body_inner(std::string path, std::optional<std::string> host,
                                                          base::json::Object query,
                                                          std::shared_ptr<engine::PublishEngine> engine,
                                                          ::vexa::Context extra);

}  // namespace vantle_publish_core::page_renderer
