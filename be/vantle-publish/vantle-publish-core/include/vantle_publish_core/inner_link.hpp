#pragma once
// Wiki-link and relative-link targets to post URLs: by slug, by title, then by path (absolute,
// explicitly relative, or a bare name matched as a path suffix with a relative fallback). An
// unresolved link reports every step that was tried.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantle_markdown/inner_link.hpp"

namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vantle_publish_core::inner_link {

using vantle_markdown::inner_link::InnerLinkResolveError;

struct InnerLinkResolveContext {
    std::shared_ptr<const engine::PublishEngine> engine;
    // Absolute folder of the notes.
    std::string content_root;
    // Absolute path of the document holding the link; empty without one.
    std::string current_file;
    // Asked when the link names no post: the published URL of the media file the decoded target
    // names, relative targets taken from `folder` (the document's folder; none without a
    // document). Nothing, or no callback, leaves the link unresolved.
    std::function<std::optional<std::string>(std::string_view target, std::optional<std::string_view> folder)> media{};
};

struct InnerLinkTarget {
    std::string url;
    std::optional<std::string> title;
    std::optional<std::string> logical_path;
    friend bool operator==(const InnerLinkTarget&, const InnerLinkTarget&) = default;
};

// A target; nothing when the text is no inner link for this resolver; or the error.
using InnerLinkOutcome = std::expected<std::optional<InnerLinkTarget>, InnerLinkResolveError>;

InnerLinkOutcome resolve_inner_link(const InnerLinkResolveContext& context, std::string_view raw);

// The logical path a decoded link path names (".md" added unless `trailing` or present),
// recording each step in `attempts`.
std::expected<std::string, InnerLinkResolveError> resolve_target_logical_path(const InnerLinkResolveContext& context,
                                                                              std::string_view raw,
                                                                              std::string_view path, bool trailing,
                                                                              std::vector<std::string>& attempts);

}  // namespace vantle_publish_core::inner_link
