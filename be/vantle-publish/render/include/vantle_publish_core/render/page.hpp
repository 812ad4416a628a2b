#pragma once
// A page rendered by its theme template, or by the render script when the theme has no such
// template; then its assets injected and its links checked.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/err/error.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vantle_publish_core/render/context.hpp"
#include "vantle_publish_core/render/error.hpp"
#include "vexa/context.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::page {

// Every a[href] whose trimmed target is neither a fragment, an absolute path, a web or script
// address nor any other "scheme://" address, in document order; targets percent-decoded.
std::vector<error::RelativeLinkHit> find_relative_links(std::string_view html);

// The identity of one render in failure logs.
struct PageRenderContext {
    std::string full_request_url;
    std::string request_page_path;
    std::string template_;
    std::optional<std::string> post_template;
    bool resolved_post = false;
};

struct MappedPage {
    std::string page_path;
    std::string full_request_url;
    std::string request_path;
    std::string template_name;
    // Set when resolution found a post.
    std::optional<std::string> template_output;
    std::optional<std::string> page_id_output;
    bool log_failures = true;
    // The first try of a folder URL: on a site whose theme has no render script a template miss
    // stays a miss (the folder's index note or first chapter is shown next) instead of ending in
    // the missing renderer's error.
    bool folder_try = false;
};

// The template of that name (exact), else the render script's page; a ViewError leaves without
// added context. The template renders on the executor that runs the coroutine; the wait for the
// script suspends it.
boost::asio::awaitable<base::Result<domain::PageResponse>> render_mapped_page(
    std::shared_ptr<render::RenderSite> engine, MappedPage page, context::PageContext page_context,
    ::vexa::Context extra);

// A ViewError anywhere in the error, bare; any other error unchanged.
base::Error map_view_error(base::Error error);
// map_view_error, after logging a missing template (warn) or relative links (error).
base::Error log_and_map_view_error(const PageRenderContext& render, base::Error error);

}  // namespace vantle_publish_core::render::page
