/*
 * Builds a post record from one Markdown note: front matter, tags, ids, slug, dates, links,
 * summary and resources. `parse_markdown_post` parses the note into a tree, scans it, then reads
 * the front matter into a JSON object. The helpers take the keys they can use out of that object,
 * so `post.meta` ends up with the keys that were not consumed. Order matters: the vocabulary is
 * read before the tree is pruned, and the slug is made before a lone H1 replaces the title.
 */
#include "vantle_publish_core/post_parse.hpp"

#include <algorithm>
#include <utility>

#include "base/log/log.hpp"
#include "base/text/case.hpp"
#include "base/text/slug.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "base/utils/utils.hpp"
#include "base/yaml/yaml.hpp"
#include "md_ast/ast.hpp"
#include "md_ast/prune.hpp"
#include "md_parser/options.hpp"
#include "vantle_publish_core/md_utils.hpp"
#include "vantle_publish_core/tag_normalize.hpp"
#include "vantle_publish_core/attrs_lex.hpp"
#include "vantle_publish_core/outgoing_links.hpp"
#include "vantle_publish_core/render/util.hpp"

namespace vantle_publish_core::post_parse {
namespace {

using base::json::Object;
using base::json::Value;

constexpr std::size_t kSummaryLimit = 100;
constexpr std::size_t kContextChars = 64;

// Counts decoded characters rather than bytes, so the cut does not fall inside a multi-byte
// character; a shorter text comes back whole.
std::string first_chars(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n && pos < text.size(); ++i) pos += base::text::decode_utf8(text, pos).length;
    return std::string(text.substr(0, pos));
}

std::string_view yaml_kind(const Value& v) {
    switch (v.kind()) {
        case base::json::Kind::Null: return "unit value";
        case base::json::Kind::Bool: return "boolean";
        case base::json::Kind::UInt:
        case base::json::Kind::Int: return "integer";
        case base::json::Kind::Float: return "floating point";
        case base::json::Kind::String: return "string";
        case base::json::Kind::Array: return "sequence";
        case base::json::Kind::Object: break;
    }
    return "map";
}

base::Result<Object> read_front_matter(std::string_view text) {
    auto value = base::yaml::parse_json(text);
    auto context = [&] { return "parse doc mete content failed: " + first_chars(text, kContextChars); };
    if (!value) return std::unexpected(std::move(value.error()).context(context()));
    // Front matter holding only comments reads as an empty mapping.
    if (value->is_null()) return Object{};
    if (!value->is_object()) {
        return std::unexpected(
            base::Error("invalid type: " + std::string(yaml_kind(*value)) + ", expected a map").context(context()));
    }
    return std::move(value->as_object());
}

std::optional<Value> take(Object& meta, std::string_view key) {
    auto it = meta.find(key);
    if (it == meta.end()) return std::nullopt;
    Value v = std::move(it->second);
    meta.erase(it);
    return v;
}

// The pointer leads into `meta` and dies when that key is erased, so callers copy the value before
// erasing.
const Value* find(const Object& meta, std::string_view key) {
    auto it = meta.find(key);
    return it == meta.end() ? nullptr : &it->second;
}

// Takes "tags" out even when it is unusable. A value that is not an array, or one item that is not
// a string, gives no tags at all: [a, 3] yields an empty list, not [a].
std::vector<std::string> take_tags(Object& meta) {
    auto value = take(meta, "tags");
    if (!value || !value->is_array()) return {};
    std::vector<std::string> tags;
    for (auto& item : value->as_array()) {
        if (!item.is_string()) return {};
        tags.push_back(std::move(item.as_string()));
    }
    return tag_normalize::expand_normalize_tag_list(std::move(tags));
}

std::string id_of(std::string_view text) { return base::utils::sha256(text).substr(0, 12); }

}  // namespace

std::string post_item_id_from_logical_path(std::string_view logical_path) { return id_of(logical_path); }

std::string post_item_id_from_meta_id(std::string_view id) { return id_of(id); }

std::string resolve_post_item_id(std::string_view logical_path, Object& meta) {
    // A string or unsigned number is hashed as text, so `id: 42` and `id: "42"` give the same post
    // id. An id of another type stays in `meta` and the logical path is hashed instead.
    if (const Value* id = find(meta, "id")) {
        std::optional<std::string> text;
        if (id->is_string())
            text = id->as_string();
        else if (id->is_u64())
            text = std::to_string(id->as_u64());
        if (text) {
            meta.erase("id");
            return post_item_id_from_meta_id(*text);
        }
    }
    return post_item_id_from_logical_path(logical_path);
}

std::string resolve_post_slug(std::string_view title, std::string_view logical_path, Object& meta) {
    // Taken before the index check so that "slug" leaves `meta` even when the file name decides.
    // After a stem of _index come the given slug if not blank, the slugified title, and last the
    // first 8 characters of the path's id, for a title that slugifies to nothing.
    auto given = take(meta, "slug");
    if (auto stem = domain::file_stem_from_logical_path(logical_path);
        stem && base::text::eq_ignore_ascii_case(*stem, "_index")) {
        return "index";
    }
    if (given && given->is_string()) {
        if (auto trimmed = base::text::trim(given->as_string()); !trimmed.empty()) return std::string(trimmed);
    }
    if (std::string slug = base::text::slugify(title); !slug.empty()) return slug;
    return post_item_id_from_logical_path(logical_path).substr(0, 8);
}

// The folder with a slash at both ends: "/a/b/c.md" gives "/a/b/", while "/c.md" and "c.md" both
// give "/".
std::string dir_from_logical_path(std::string_view logical_path) {
    std::string path(logical_path);
    std::replace(path.begin(), path.end(), '\\', '/');
    while (path.ends_with('/')) path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return "/";
    std::string_view folder = std::string_view(path).substr(0, slash);
    while (folder.starts_with('/')) folder.remove_prefix(1);
    while (folder.ends_with('/')) folder.remove_suffix(1);
    if (folder.empty()) return "/";
    return "/" + std::string(folder) + "/";
}

std::optional<std::string> take_template_from_meta(Object& meta) {
    const Value* v = find(meta, "template");
    if (!v || !v->is_string()) return std::nullopt;
    const std::string_view trimmed = base::text::trim(v->as_string());
    if (trimmed.empty()) return std::nullopt;
    // `trimmed` points into the value in `meta`, so the copy has to come before the erase.
    std::string out(trimmed);
    meta.erase("template");
    return out;
}

// The first key holding non-blank text decides, in the order given. If that text does not parse,
// the result is empty: later keys are not tried and `meta` stays as it was.
std::optional<std::int64_t> parse_meta_datetime_timestamp(Object& meta, const std::vector<std::string_view>& keys,
                                                          const base::time::Zone* time_zone) {
    for (auto key : keys) {
        const Value* v = find(meta, key);
        if (!v || !v->is_string() || base::text::trim(v->as_string()).empty()) continue;
        auto instant = render::util::try_parse_datetime(v->as_string(), time_zone);
        if (!instant) return std::nullopt;
        // One parsed date consumes the whole group: with a blank "created" and a valid "date",
        // both keys go.
        for (auto k : keys) {
            if (auto it = meta.find(k); it != meta.end()) meta.erase(it);
        }
        return instant->seconds;
    }
    return std::nullopt;
}

base::Result<domain::PostItem> parse_markdown_post(const MarkdownPostInput& input) {
    domain::PostItem post;
    post.dir = dir_from_logical_path(input.logical_path);
    post.logical_path = input.logical_path;
    post.title = input.default_title;
    post.created_at = input.default_created_at;
    post.updated_at = input.default_updated_at;
    post.content_mtime_ns = input.content_mtime_ns;
    post.content_size = input.content_size;

    // One tree serves the vocabulary (whole note) and then, pruned, the summary walk.
    auto ast = md_ast::ast::MdAst::new_with_options(input.source, md_parser::Options::note_extensions());
    // Every group the pass finds is attached and counted: a note without one has no vocabulary
    // and nothing tagged.
    const bool has_groups = ast.parse_vantle_ext().attached > 0;
    if (has_groups) post.attrs_lex = attrs_lex::post_attrs_lex_from_ast(ast);
    const auto exclude = domain::merge_exclude_tags(std::nullopt, true).value_or(std::vector<std::string>{});
    // The tree's tags are pieces of the note's text: a note naming no excluded tag has nothing to prune.
    const bool names_excluded = has_groups && std::any_of(exclude.begin(), exclude.end(), [&](const std::string& tag) {
                                    // An empty tag would be found in any text and force a prune
                                    // for nothing.
                                    return !tag.empty() && input.source.find(tag) != std::string_view::npos;
                                });
    if (names_excluded) md_ast::prune::prune_in_place_by_tags(ast, exclude);
    // Scanned after pruning, so the summary, the sole H1 and the resources come from the pruned
    // tree.
    md_utils::MarkdownScan scan = md_utils::scan_from_ast(ast, {kSummaryLimit, true});

    std::optional<std::string> meta_summary;
    if (scan.front_matter) {
        auto meta = read_front_matter(*scan.front_matter);
        if (!meta) return std::unexpected(std::move(meta.error()));
        post.meta = std::move(*meta);
        Object& m = post.meta;
        // The type is checked before `take`, so a value of the wrong type stays in `meta` and the
        // default title holds. Summary, draft and weight follow the same pattern.
        if (const Value* v = find(m, "title"); v && v->is_string()) post.title = take(m, "title")->as_string();
        if (const Value* v = find(m, "summary")) {
            if (v->is_string()) {
                meta_summary = take(m, "summary")->as_string();
            } else {
                base::log::event(base::log::Level::Warn, "vantle_publish_core::post_parse",
                                 "frontmatter summary is not a string; falling back to body summary",
                                 {{"path", input.logical_path}});
            }
        }
        if (const Value* v = find(m, "draft"); v && v->is_bool()) post.draft = take(m, "draft")->as_bool();
        if (const Value* v = find(m, "weight"); v && v->is_i64()) post.weight = take(m, "weight")->as_i64();
        post.template_ = take_template_from_meta(m);
        post.tags = take_tags(m);
        const base::time::Zone* zone = input.time_zone ? &*input.time_zone : nullptr;
        const auto created = parse_meta_datetime_timestamp(m, {"created_at", "created", "date"}, zone);
        const auto updated = parse_meta_datetime_timestamp(m, {"updated_at", "updated"}, zone);
        if (created) post.created_at = *created;
        // With a creation date alone, the update time follows it rather than the default from the
        // input.
        if (updated)
            post.updated_at = *updated;
        else if (created)
            post.updated_at = *created;
        post.id = resolve_post_item_id(input.logical_path, m);
    } else {
        post.id = post_item_id_from_logical_path(input.logical_path);
    }
    // Works from the front matter title or the default one, since the H1 has not been applied yet;
    // assigning the H1 earlier would change slugs.
    post.slug = resolve_post_slug(post.title, input.logical_path, post.meta);
    // Gets the whole source rather than the pruned tree.
    post.outgoing_links = outgoing_links::extract_outgoing_links_from_markdown(input.source);
    if (scan.sole_h1_title) post.title = std::move(*scan.sole_h1_title);
    // A string summary in the front matter wins over the body's, even when it is empty.
    post.summary = meta_summary ? std::move(*meta_summary) : scan.summary.value_or(std::string{});
    post.content_resources = std::move(scan.resources);
    return post;
}

}  // namespace vantle_publish_core::post_parse
