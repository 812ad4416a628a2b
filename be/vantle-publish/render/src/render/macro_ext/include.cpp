/*
 * Renders the include macro: it reads the block's arguments, resolves the named source and returns
 * it as escaped text, rendered markdown, a code block or a CSV table. render_include_html is the
 * entry and applies the depth and count limits before any source is resolved. Markdown goes back
 * through the post renderer one level deeper with the same budget, so nested includes count
 * against the limits of the outermost render.
 */
#include "render/macro_ext/include.hpp"

#include "base/csv/csv.hpp"
#include "base/json/form.hpp"
#include "base/text/white_space.hpp"
#include "md_parser/escape.hpp"
#include "render/code_highlight/engine_step.hpp"
#include "render/macro_ext/resolver.hpp"
#include "vantle_markdown/options.hpp"
#include "vantle_publish_core/render/code_highlight/code_highlight.hpp"
#include "vantle_publish_core/render/post_content.hpp"
#include "vantle_publish_core/render/render_site.hpp"
#include "vantle_publish_core/table.hpp"

namespace vantle_publish_core::render::macro_ext {

namespace form = base::json::form;
using base::json::Object;
using base::json::Value;

// Two spellings lead to Markdown. The table is static because callers get a reference to it.
const form::Variants<AsFormat>& form_variants(std::type_identity<AsFormat>) {
    static const form::Variants<AsFormat> variants{
        {"plain", AsFormat::Plain}, {"markdown", AsFormat::Markdown}, {"md", AsFormat::Markdown},
        {"code", AsFormat::Code},   {"table", AsFormat::Table},
    };
    return variants;
}

const form::Record<IncludeArgs>& form_record(std::type_identity<IncludeArgs>) {
    static const form::Record<IncludeArgs> record{"IncludeArgs",
                                                  {
                                                      form::required<&IncludeArgs::source>("source").alias("file"),
                                                      form::required<&IncludeArgs::as>("as"),
                                                      form::optional<&IncludeArgs::code_lang>("code_lang"),
                                                      form::optional<&IncludeArgs::table_header>("table_header"),
                                                      form::optional<&IncludeArgs::table_merge>("table_merge"),
                                                      form::optional<&IncludeArgs::csv_delimiter>("csv_delimiter"),
                                                  }};
    return record;
}

namespace {

std::string escaped(std::string_view text) {
    std::string out;
    md_parser::escape_html_body_text(out, text);
    return out;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Works on the raw object, before the form reader has applied its alias, so it has to check both
// source and file itself; source wins if both are present. Case is ignored: Notes.MD gives md.
// Code is never inferred, so main.cpp needs an explicit as.
base::Result<std::string> inferred_as(const Object& args) {
    const Value* source = args.contains("source") ? &args.at("source") : nullptr;
    if (!source && args.contains("file")) source = &args.at("file");
    if (!source || !source->is_string()) return base::err::fail("macro/include: source is required");
    const std::string lowered = lower_ascii(source->as_string());
    const std::string_view name = lowered;
    if (name.ends_with(".md") || name.ends_with(".markdown")) return std::string("md");
    if (name.ends_with(".csv")) return std::string("table");
    if (name.ends_with(".txt")) return std::string("plain");
    return base::err::fail("macro/include: unknown file extension for source `" + lowered + "`");
}

std::string code_html(const MacroRenderCtx& ctx, const IncludeArgs& args, std::string_view text) {
    const std::string lang = args.code_lang.value_or("");
    // Highlighting is optional: when it is disabled or returns nothing, control falls through to
    // the plain escaped block. Only highlighted output has the syn-code class, so cpp gives the
    // classes syn-code and language-cpp here but language-cpp alone below.
    if (code_highlight::is_server_code_highlight_enabled(ctx.engine->get_materialized_cfg(std::nullopt))) {
        auto marked = code_highlight::highlight_code_block_inner(
            *ctx.engine, args.code_lang ? std::optional<std::string_view>(*args.code_lang) : std::nullopt, text);
        if (marked) {
            const std::string cls = lang.empty() ? " class=\"syn-code\"" : " class=\"syn-code language-" + lang + "\"";
            return "<pre><code" + cls + ">" + *marked + "</code></pre>";
        }
    }
    const std::string cls = lang.empty() ? "" : " class=\"language-" + lang + "\"";
    return "<pre><code" + cls + ">" + escaped(text) + "</code></pre>";
}

base::Result<std::string> markdown_html(const MacroRenderCtx& ctx, const ResolvedIncludeSource& source) {
    std::optional<util::MacroHostConfig> nested;
    // A source with a directory of its own switches nested macros to the filesystem profile with
    // that directory as reference. Otherwise nested stays empty and the content options'
    // configuration applies.
    if (source.ref_dir) {
        nested = ctx.host_config;
        nested->profile = util::MacroProfile::Filesystem;
        nested->fs_ref_dir = source.ref_dir;
    }
    vantle_markdown::MdRenderOptions options;
    // The depth grows by one for each nested include, which is what lets the check in
    // render_include_html stop a file that includes itself. The budget pointer is passed on, not a
    // fresh budget.
    return post_content::render_post_content_html(ctx.engine, source.logical_path, source.text, ctx.render_args,
                                                  options, ctx.content_options, std::move(nested),
                                                  static_cast<std::uint8_t>(ctx.depth + 1), ctx.budget);
}

}  // namespace

base::Result<IncludeArgs> parse_include_args(const std::optional<Object>& args) {
    Object map = args.value_or(Object{});
    // The format is inferred only when as is absent, so a source with an unknown extension works
    // once as is given. Absent arguments become an empty map and fail there with the message that
    // a source is required.
    if (!map.contains("as")) {
        auto as = inferred_as(map);
        if (!as) return std::unexpected(std::move(as.error()));
        map.emplace("as", Value(std::move(*as)));
    }
    auto read = form::from_value<IncludeArgs>(Value(std::move(map)));
    if (!read) {
        return std::unexpected(
            base::Error(form::failure_text(read.error())).context("macro/include: invalid YAML args"));
    }
    // The form reader checks only that the field is there, so a source of blanks is refused here.
    if (base::text::trim(read->source).empty()) return base::err::fail("macro/include: source is required");
    return std::move(*read);
}

base::Result<std::string> csv_table_html(std::string_view text, const IncludeArgs& args) {
    // Only the first byte of the option counts: ";;" separates at ";".
    const char delimiter =
        args.csv_delimiter && !args.csv_delimiter->empty() ? args.csv_delimiter->front() : kDefaultCsvDelimiter;
    base::csv::Reader reader(text, base::csv::Options{.delimiter = delimiter, .trim = true});
    table::Rows rows;
    for (;;) {
        auto record = reader.next();
        if (!record) return std::unexpected(std::move(record.error()).context("macro/include: invalid csv row"));
        if (!*record) break;
        // The first record sets the width. If it has three fields and a later one has two, the
        // whole table fails with that record's line number instead of being padded.
        if (!rows.empty() && (*record)->size() != rows.front().size()) {
            return std::unexpected(base::Error("record at line " + std::to_string(reader.record_line()) + " has " +
                                               std::to_string((*record)->size()) + " fields, the first has " +
                                               std::to_string(rows.front().size()))
                                       .context("macro/include: invalid csv row"));
        }
        std::vector<table::TableCell> row;
        row.reserve((*record)->size());
        // Cells are escaped before merging, so auto_merge and render_table work on HTML text
        // rather than the raw fields.
        for (const auto& field : **record) row.push_back(table::TableCell{escaped(field)});
        rows.push_back(std::move(row));
    }
    if (args.table_merge) table::auto_merge(rows, *args.table_merge);
    return table::render_table(rows, args.table_header.value_or(false));
}

base::Result<std::string> render_include_html(const MacroRenderCtx& ctx, const std::optional<Object>& args) {
    // With a limit of 3, depths 0, 1 and 2 would run and depth 3 would fail.
    if (ctx.depth >= kMaxIncludeDepth) {
        return base::err::fail("macro/include: max recursion depth " + std::to_string(kMaxIncludeDepth) +
                               " exceeded at " + ctx.path);
    }
    auto parsed = parse_include_args(args);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    // A null budget means includes are not counted. From a budget of 2, two includes bring it to 0
    // and the third fails.
    if (ctx.budget) {
        if (ctx.budget->includes_left == 0) {
            return base::err::fail("macro/include: this render already made its " +
                                   std::to_string(ctx.host_config.max_includes) + " includes, at " + ctx.path);
        }
        // Charged after the arguments were accepted but before the source is resolved, so bad
        // arguments cost nothing while a source that cannot be resolved still uses up one include.
        --ctx.budget->includes_left;
    }
    auto source = resolve_include_source(ctx, parsed->source);
    if (!source) return std::unexpected(std::move(source.error()));
    switch (parsed->as) {
        case AsFormat::Plain: return escaped(source->text);
        case AsFormat::Markdown: return markdown_html(ctx, *source);
        case AsFormat::Code: return code_html(ctx, *parsed, source->text);
        case AsFormat::Table: return csv_table_html(source->text, *parsed);
    }
    // Reached only if the format holds a value outside the four cases above.
    return base::err::fail("macro/include: invalid YAML args");
}

}  // namespace vantle_publish_core::render::macro_ext
