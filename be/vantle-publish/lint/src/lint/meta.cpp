/*
 * Cuts the front matter out of a note, parses the YAML between its fences and reduces the keys the
 * lint reads to optional texts. The steps in parse_meta run in order: find the block, join its
 * inner lines, parse them, insist on a mapping, then pick out the keys. A failure on the way
 * becomes a YAML finding and ends the work with the block set but the keys absent. Line numbers
 * from the parser count from the first inner line and are shifted before they are reported.
 */
#include "lint/meta.hpp"

#include <algorithm>

#include "base/text/number.hpp"
#include "base/text/white_space.hpp"
#include "base/time/time.hpp"
#include "lint/block.hpp"
#include "lint/times.hpp"

namespace vantle_publish::lint {
namespace {

using base::yaml::Node;

std::string_view kind_name(Node::Kind kind) {
    switch (kind) {
        case Node::Kind::Null: return "null";
        case Node::Kind::Bool: return "boolean";
        case Node::Kind::Int: return "integer";
        case Node::Kind::Float: return "floating point";
        case Node::Kind::String: return "string";
        case Node::Kind::Sequence: return "sequence";
        case Node::Kind::Mapping: return "mapping";
    }
    // Reached only by a value outside the enumerators, which the type does not rule out.
    return "value";
}

std::string position(const base::yaml::Mark& mark) {
    return " at line " + std::to_string(mark.line) + " column " + std::to_string(mark.column);
}

// What a document that is no mapping reads as: the parser's complaint and the position it names.
struct NotMapping {
    std::string message;
    std::size_t line = 0;  // 0 when unknown
};

NotMapping not_mapping(const Node& document) {
    // An empty stream and a stream of comments alone come back as a null node.
    if (document.kind == Node::Kind::Null) return {"no YAML document, expected a mapping", document.mark.line};
    std::string message = "invalid type: " + std::string(kind_name(document.kind)) + ", expected a mapping";
    if (document.mark.line > 0) message += position(document.mark);
    return {std::move(message), document.mark.line};
}

YamlParseIssue yaml_issue(std::string error, std::size_t parser_line, std::size_t yaml_lines) {
    const std::size_t last = std::max<std::size_t>(yaml_lines, 1);
    const std::size_t line = std::clamp<std::size_t>(parser_line == 0 ? 1 : parser_line, 1, last) + 1;
    // Braced initialisers run left to right, so the message copies `error` before the next one
    // moves it away.
    return {"parse frontmatter yaml failed: " + error, std::move(error), static_cast<std::uint32_t>(line)};
}

// An unquoted id such as 42 parses as a number and is turned back into text; u64 is tried first so
// that values above the signed range survive. A null, boolean, sequence or mapping gives nothing,
// which the rules then report as a missing id.
std::optional<std::string> id_text(const Node& value) {
    switch (value.kind) {
        case Node::Kind::String: return value.text;
        case Node::Kind::Int:
            if (value.scalar.is_u64()) return base::text::u64_text(value.scalar.as_u64());
            return base::text::i64_text(value.scalar.as_i64());
        case Node::Kind::Float:
            if (value.scalar.is_null()) return std::nullopt;  // .inf and .nan
            return base::text::float_plain(value.scalar.as_f64());
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> try_value_as_datetime_str(const Node& value) {
    // Not checked for being a date: the rules parse it when they compare times.
    if (value.kind == Node::Kind::String) return value.text;
    if (value.kind != Node::Kind::Int || !value.scalar.is_i64()) return std::nullopt;
    const auto utc = base::time::with_offset(base::time::Instant{value.scalar.as_i64(), 0}, 0);
    if (!utc) return std::nullopt;
    return rfc3339_whole_seconds(*utc);
}

ParsedMeta parse_meta(std::string_view text) {
    ParsedMeta out;
    auto found = find_frontmatter_block(text);
    if (!found) return out;
    out.block = found->block;

    std::string yaml;
    const auto& lines = found->lines;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        // The separator goes between lines only; a leading one would shift every parser line by
        // one.
        if (i > 1) yaml += '\n';
        yaml += lines[i];
    }
    if (base::text::trim(yaml).empty()) return out;
    // Cannot wrap: text that is not blank needs at least one line between the fences.
    const std::size_t yaml_lines = lines.size() - 2;

    auto document = base::yaml::parse_node(yaml);
    if (!document) {
        out.yaml_issue = yaml_issue(std::move(document.error().message), document.error().mark.line, yaml_lines);
        return out;
    }
    if (document->kind != Node::Kind::Mapping) {
        auto refused = not_mapping(*document);
        out.yaml_issue = yaml_issue(std::move(refused.message), refused.line, yaml_lines);
        return out;
    }

    MdMetaParsed& meta = out.meta;
    // These point into `document`, which must stay alive and unchanged until the values are
    // converted below.
    const Node* created_at = nullptr;
    const Node* date = nullptr;
    const Node* updated_at = nullptr;
    const Node* updated = nullptr;
    for (const auto& entry : document->entries) {
        if (!entry.key.is_scalar()) continue;
        const std::string& key = entry.key.text;
        if (key == "id") {
            meta.id = id_text(entry.value);
        } else if (key == "slug") {
            meta.slug = entry.value.kind == Node::Kind::String ? std::optional(entry.value.text) : std::nullopt;
        } else if (key == "created_at") {
            created_at = &entry.value;
        } else if (key == "date") {
            date = &entry.value;
        } else if (key == "updated_at") {
            updated_at = &entry.value;
        } else if (key == "updated") {
            updated = &entry.value;
        }
    }
    meta.has_created_at_key = created_at != nullptr;
    meta.has_date_key = date != nullptr;
    meta.has_updated_at_key = updated_at != nullptr;
    meta.has_updated_key = updated != nullptr;
    // The newer key wins by being present, not by having a usable value: an empty `created_at:`
    // beside a valid `date` leaves no creation time.
    if (const Node* value = created_at ? created_at : date) meta.created_at = try_value_as_datetime_str(*value);
    if (const Node* value = updated_at ? updated_at : updated) meta.updated_at = try_value_as_datetime_str(*value);
    return out;
}

}  // namespace vantle_publish::lint
