/*
 * Turns Markdown text into preview HTML and a hash of that text. Newlines are normalised first,
 * and the offset table, the hash and the renderer all work on that one shared string, so their
 * offsets agree with each other.
 */
#include "render/render.hpp"

#include <fmt/format.h>

#include "quillo_utils/newlines.hpp"
#include "render/preview_span_mapper.hpp"
#include "render/utf16_table.hpp"
#include "vantle_markdown/render.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/render/md_callbacks.hpp"

namespace vnkn_serve::md::render {

base::Result<RenderMarkdownOut> render_markdown_html(std::string text, std::optional<PreviewEngine> engine,
                                                     bool reveal_private_zones) {
    auto source = std::make_shared<const std::string>(newlines::normalize_newlines(std::move(text)));
    auto table = Utf16OffsetTable::create(source);
    // The hash has to be taken here, before the table is moved into the span mapper.
    RenderMarkdownOut out{{}, "utf16", fmt::format("{:x}", table.hash_contents())};
    // An empty text skips the pipeline and answers with empty HTML, still with its unit and hash.
    if (source->empty()) return out;

    vantle_markdown::MdRenderOptions options;
    options.span_mapper = std::make_unique<PreviewUtf16SpanMapper>(std::move(table));
    auto tags = vantle_publish_core::domain::index_default_exclude_tags();
    // The same tags go to exactly one of two options, so a block is either marked or dropped.
    if (reveal_private_zones) {
        options.private_zone_tags = std::move(tags);
    } else {
        options.exclude_tags = std::move(tags);
    }
    options.sync_span = true;
    options.sync_line = true;
    options.sync_hash = true;
    options.show_front_matter = true;
    options.soft_fail_inner_links = true;
    options.stamp_link_meta = true;
    if (engine) {
        vantle_publish_core::render::md_callbacks::setup_inner_link_callback(std::move(engine->engine), options,
                                                                             std::move(engine->logical_path));
    }
    auto html = vantle_markdown::markdown_to_html(*source, options);
    if (!html) return std::unexpected(std::move(html.error()));
    out.html = std::move(*html);
    return out;
}

}  // namespace vnkn_serve::md::render
