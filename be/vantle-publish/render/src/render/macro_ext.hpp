#pragma once
// Macro blocks of a rendered note: fenced code blocks whose info string names "macro/{name}"
// with YAML arguments as their body, replaced by what the macro renders (`toc`: the note's table
// of contents; `include`: another file). A block that fails stays as written and is logged.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "base/html/dom.hpp"
#include "base/json/value.hpp"
#include "render/macro_ext/types.hpp"
#include "vantle_publish_core/render/util.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render::macro_ext {

// The `code` elements whose `data-meta` starts with "macro/", in document order.
std::vector<base::html::NodeId> collect_macro_node_ids(const base::html::Dom& dom);

// `<div class="md-toc">…</div>` listing the note's headings down to `level` (default 3).
base::Result<std::string> render_toc_html(const MacroRenderCtx& ctx, const std::optional<base::json::Object>& args);

// Runs every macro block of the document with the explicit host configuration, else the one of
// the content options; with neither every block stays. `budget` is the top-level render's
// (none: this is the top-level render, which starts one from the configuration's limits).
base::Result<void> process_macro_on_doc(base::html::Dom& dom, std::string_view path,
                                        const std::shared_ptr<render::RenderSite>& engine,
                                        const ::vexa::Args& render_args,
                                        const util::SharedContentOptions& content_options, std::uint8_t depth,
                                        const std::optional<util::MacroHostConfig>& explicit_config,
                                        IncludeBudget* budget);

}  // namespace vantle_publish_core::render::macro_ext
