#pragma once
// The objects through which the publishing engine reaches files, media and assets. The publish
// runtime implements them on the file system; the engine only stores them and hands them out.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vantle_markdown/inner_link.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::engine {

class PublishEngine;

// The Markdown text of a note by its logical path.
class ContentReader {
public:
    virtual ~ContentReader() = default;
    virtual base::Result<std::string> read_markdown(std::string_view logical_path) const = 0;
};

class AssetResolver {
public:
    virtual ~AssetResolver() = default;
    // The URL (with "#fragment" when the target has one) of a wiki-link target seen from the page
    // at `current_page_path` (empty when none); nothing when it names no post.
    virtual std::expected<std::optional<std::string>, vantle_markdown::inner_link::InnerLinkResolveError>
    resolve_inner_link(std::string_view current_page_path, std::string_view target) const = 0;
};

class RenderExtensions {
public:
    virtual ~RenderExtensions() = default;
    // The post's template JSON: with `full_content` the post view with its rendered
    // "content_html", else the post view alone.
    virtual vexa::Result<std::optional<base::json::Value>> serialize_post_for_vexa(
        const std::shared_ptr<PublishEngine>& engine, const domain::SharedPost& post, bool full_content,
        const vexa::Args& args) const = 0;
    // The text of the extend page named by the request path, when there is one.
    virtual std::optional<std::string> read_extend_page(std::string_view request_path) const = 0;
    virtual bool env_is_preview() const = 0;
};

// Media placement, content-card hosting and the script side's media: their operations belong to
// the content pipeline and the script host.
class MediaBackend {
public:
    virtual ~MediaBackend() = default;
};

class DcardHost {
public:
    virtual ~DcardHost() = default;
};

class JsMediaHost {
public:
    virtual ~JsMediaHost() = default;
};

}  // namespace vantle_publish_core::engine
