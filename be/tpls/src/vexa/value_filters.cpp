#include <cmath>

#include "base/json/reader.hpp"
#include "md_parser/html_writer.hpp"
#include "tpls/vexa/filters.hpp"
#include "vexa/builtins/testers.hpp"

namespace tpls::vexa {

using base::json::Value;

std::string FuncMarkdownHtml::to_html(std::string_view markdown) {
    return md_parser::render_html(markdown, md_parser::Options(md_parser::Option::Strikethrough));
}

::vexa::Result<Value> FuncMarkdownHtml::filter(const Value& value, const ::vexa::Args&) const {
    if (!value.is_string()) return ::vexa::fail(::vexa::Error::msg("content not valid markdown format"));
    return Value(to_html(value.as_string()));
}

::vexa::Result<Value> FuncJson::filter(const Value& value, const ::vexa::Args&) const {
    if (!value.is_string()) return ::vexa::fail(::vexa::Error::msg("json filter expects a text"));
    auto parsed = base::json::parse(value.as_string());
    if (!parsed) return ::vexa::fail(::vexa::Error::chain("parse json contents failed", parsed.error()));
    return std::move(*parsed);
}

::vexa::Result<Value> FilterIndexOf::filter(const Value& value, const ::vexa::Args& args) const {
    const Value* search = args.get("search");
    if (!search || !search->is_array()) {
        return ::vexa::fail(::vexa::Error::chain("call index_of failed", ::vexa::Error::msg("required search list")));
    }
    const auto& items = search->as_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == value) return Value(static_cast<std::uint64_t>(i));
    }
    return Value(-1);
}

::vexa::Result<Value> FilterObjectKeys::filter(const Value& value, const ::vexa::Args&) const {
    if (!value.is_object()) return ::vexa::fail(::vexa::Error::msg("invalid object type"));
    base::json::Array keys;
    keys.reserve(value.as_object().size());
    for (const auto& [key, member] : value.as_object()) keys.emplace_back(key);
    return Value(std::move(keys));
}

::vexa::Result<Value> FilterObjectValues::filter(const Value& value, const ::vexa::Args&) const {
    if (!value.is_object()) return ::vexa::fail(::vexa::Error::msg("invalid object type"));
    base::json::Array values;
    values.reserve(value.as_object().size());
    for (const auto& [key, member] : value.as_object()) values.push_back(member);
    return Value(std::move(values));
}

::vexa::Result<bool> is_empty(const Value* value, std::span<const Value> args) {
    if (auto ok = ::vexa::builtins::testers::number_args_allowed("empty", 0, args.size()); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (auto ok = ::vexa::builtins::testers::value_defined("empty", value); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    switch (value->kind()) {
        case base::json::Kind::Null: return true;
        case base::json::Kind::Bool: return value->as_bool();
        case base::json::Kind::UInt: return value->as_u64() == 0;
        case base::json::Kind::Int: return false;
        case base::json::Kind::Float: return !std::isnormal(value->as_f64());
        case base::json::Kind::String: return value->as_string().empty();
        case base::json::Kind::Array: return value->as_array().empty();
        case base::json::Kind::Object: return value->as_object().empty();
    }
    return false;
}

}  // namespace tpls::vexa
