#pragma once
// The `macro/include` block: another file's content as escaped text, rendered Markdown, a code
// block or an HTML table made from CSV.

#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "render/macro_ext/types.hpp"

namespace vantle_publish_core::render::macro_ext {

// The block's arguments; without `as` it is inferred from the source's extension (.md and
// .markdown: markdown, .csv: table, .txt: plain; letter case ignored).
base::Result<IncludeArgs> parse_include_args(const std::optional<base::json::Object>& args);

// The included content, refused at the depth limit and when the render's include budget is spent.
base::Result<std::string> render_include_html(const MacroRenderCtx& ctx, const std::optional<base::json::Object>& args);

// The CSV as "<table>…</table>": fields trimmed and escaped, every record as long as the first,
// cells equal to `table_merge` merged into their neighbours, the first row header cells with
// `table_header`.
base::Result<std::string> csv_table_html(std::string_view text, const IncludeArgs& args);

}  // namespace vantle_publish_core::render::macro_ext
