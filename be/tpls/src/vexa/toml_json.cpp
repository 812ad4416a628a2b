#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "data_formats.hpp"
#include "toml_depth.hpp"

namespace tpls::vexa {

namespace {

base::json::Value convert(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: {
            base::json::Object object;
            for (const auto& [key, value] : *node.as_table())
                object.insert_or_assign(std::string(key.str()), convert(value));
            return base::json::Value(std::move(object));
        }
        case toml::node_type::array: {
            base::json::Array items;
            for (const auto& item : *node.as_array()) items.push_back(convert(item));
            return base::json::Value(std::move(items));
        }
        case toml::node_type::string: return base::json::Value(node.as_string()->get());
        case toml::node_type::integer: return base::json::Value(static_cast<long long>(node.as_integer()->get()));
        case toml::node_type::floating_point: return base::json::Value(node.as_floating_point()->get());
        case toml::node_type::boolean: return base::json::Value(node.as_boolean()->get());
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: {
            std::ostringstream text;
            node.visit([&](const auto& value) { text << value; });
            return base::json::Value(text.str());
        }
        case toml::node_type::none: break;
    }
    return base::json::Value(nullptr);
}

}  // namespace

base::Result<base::json::Value> toml_to_json(std::string_view text) {
    // The reader limits inline nesting itself (to 256 levels) but not tables made by header
    // and dotted key parts; both are held well under what its recursion can take.
    constexpr std::size_t max_depth = 1024;
    if (auto deep = toml_too_deep(text, max_depth))
        return base::err::fail(
            fmt::format("exceeded maximum table depth of {} at line {} column {}", max_depth, deep->line, deep->column));
    try {
        const toml::table table = toml::parse(text);
        return convert(table);
    } catch (const toml::parse_error& e) {
        return base::err::fail(
            fmt::format("{} at line {} column {}", e.description(), e.source().begin.line, e.source().begin.column));
    }
}

}  // namespace tpls::vexa
