#pragma once
// The editor preview of a Markdown text: HTML whose elements carry their source ranges in UTF-16
// units of the newline-normalised text (data-sp), their lines (data-line) and the hashes of their
// source (data-hash), and the hash of the whole text. Blocking work: call it on the blocking pool.

#include <memory>
#include <optional>
#include <string>

#include "base/err/error.hpp"
#include "render/records.hpp"

namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vnkn_serve::md::render {

// The open workspace's engine, against which wiki links of the page at `logical_path` ("/a.md") resolve.
struct PreviewEngine {
    std::shared_ptr<vantle_publish_core::engine::PublishEngine> engine;
    std::string logical_path;
};

// `reveal_private_zones` keeps blocks tagged with the default exclude tags, marked "vnkn-private-zone";
// otherwise they are removed. Without an engine, wiki links come out as broken inner links. A failure
// of the pipeline is its error with its causes.
base::Result<RenderMarkdownOut> render_markdown_html(std::string text, std::optional<PreviewEngine> engine,
                                                     bool reveal_private_zones);

}  // namespace vnkn_serve::md::render
