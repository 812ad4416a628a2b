#pragma once
// One site path to a finished page: the parse-error page and the trailing-slash rule, extend
// pages, page numbers, resolution in the post index with its navigation note, then the mapped
// render; a folder URL without a page falls back to its index post, then to the first chapter of
// its navigation note.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vexa/context.hpp"

namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vantle_publish_core::page_renderer {

struct PageRequest {
    std::string path;
    std::optional<std::string> host;
    base::json::Object query;
};

class PageRenderer {
public:
    virtual ~PageRenderer() = default;
    // Blocking: runs templates and waits for scripts, so callers run it on the blocking pool.
    virtual base::Result<domain::PageResponse> render_page(PageRequest request) const = 0;
};

// Holds the engine weakly, since the engine holds its renderer.
class EnginePageRenderer final : public PageRenderer {
public:
    explicit EnginePageRenderer(std::weak_ptr<engine::PublishEngine> engine) : engine_(std::move(engine)) {}
    base::Result<domain::PageResponse> render_page(PageRequest request) const override;

private:
    std::weak_ptr<engine::PublishEngine> engine_;
};

// Installs an EnginePageRenderer of the engine in its page-renderer slot.
void attach_default_page_renderer(const std::shared_ptr<engine::PublishEngine>& engine);

// The page of a path that already ends in "/index.html" or ".html"; `extra` joins the template
// context (its string "__lang" is the language asked for). Blocking.
base::Result<domain::PageResponse> render_page_body_inner(std::string_view path, std::optional<std::string> host,
                                                          base::json::Object query,
                                                          const std::shared_ptr<engine::PublishEngine>& engine,
                                                          const ::vexa::Context& extra);

}  // namespace vantle_publish_core::page_renderer
