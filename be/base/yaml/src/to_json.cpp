/*
 * Makes JSON from a finished node tree by recursion, or from text. For text the direct reader goes
 * first, and the tree is built only when that reader gives nothing, which parses the text again
 * from its start.
 */
#include <string>
#include <utility>

#include "base/yaml/yaml.hpp"
#include "json_reader.hpp"

namespace base::yaml {
namespace {

std::string at(const Mark& m) { return " at line " + std::to_string(m.line) + " column " + std::to_string(m.column); }

Result<json::Value> convert(const Node& node) {
    switch (node.kind) {
        case Node::Kind::Sequence: {
            json::Array items;
            items.reserve(node.items.size());
            for (const Node& item : node.items) {
                auto v = convert(item);
                if (!v) return v;
                items.push_back(std::move(*v));
            }
            return json::Value(std::move(items));
        }
        case Node::Kind::Mapping: {
            json::Object members;
            for (const Entry& e : node.entries) {
                if (!e.key.is_scalar()) return err::fail("mapping keys must be scalars" + at(e.key.mark));
                auto v = convert(e.value);
                if (!v) return v;
                // Members are named by the key's text, so `0x10` stays "0x10". If a tree holds two
                // keys with equal text, the later one wins.
                members.insert_or_assign(e.key.text, std::move(*v));
            }
            return json::Value(std::move(members));
        }
        default: return node.scalar;
    }
}

}  // namespace

Result<json::Value> to_json(const Node& node) { return convert(node); }

Result<json::Value> parse_json(std::string_view text, const Options& options) {
    // A set result is final even when it holds an error; only nullopt falls through to the tree.
    if (auto direct = detail::read_json(text, options)) {
        if (!*direct) return std::unexpected(direct->error().to_error());
        return std::move(**direct);
    }
    auto node = parse_node(text, options);
    if (!node) return std::unexpected(node.error().to_error());
    return convert(*node);
}

}  // namespace base::yaml
