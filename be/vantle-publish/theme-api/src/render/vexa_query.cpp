/*
 * Builds a page's query string from the request's parameters, handed in as the object `__qs`, and
 * the named arguments of the template call. Request entries go into the list first and arguments
 * second, so an argument replaces a request parameter of the same name. The merged pairs are then
 * sorted and percent-encoded: `__qs` {"tag":"a b","page":1} with page=2 gives page=2&tag=a%20b.
 */
#include "vantle_publish_core/render/vexa_query.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json/writer.hpp"
#include "base/log/log.hpp"
#include "base/urlencode/urlencode.hpp"

namespace vantle_publish_core::render::vexa_query {

namespace {

using base::json::Value;

// A text, a number as its JSON text, a boolean as "true" or "false"; nothing for other kinds.
std::optional<std::string> parameter_text(const Value& value) {
    if (value.is_string()) return value.as_string();
    if (value.is_bool()) return std::string(value.as_bool() ? "true" : "false");
    if (value.is_number()) return base::json::to_string(value);
    return std::nullopt;
}

}  // namespace

::vexa::Result<Value> FuncPageQuery::call(const ::vexa::Args& args) const {
    const Value* qs = args.get("__qs");
    if (args.size() == 0 || !qs || !qs->is_object()) return Value(std::string());
    std::vector<std::pair<std::string, std::string>> entries;
    // Replacing in place keeps names unique, so the sort below is decided by name alone.
    auto put = [&](std::string name, std::string text) {
        auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; });
        if (same != entries.end()) {
            same->second = std::move(text);
        } else {
            entries.emplace_back(std::move(name), std::move(text));
        }
    };
    // Null, array and object values from the request are dropped here, while the same kinds given
    // as arguments fail the call below.
    for (const auto& [name, value] : qs->as_object()) {
        if (auto text = parameter_text(value)) put(name, std::move(*text));
    }
    bool refused = false;
    args.for_each([&](std::string_view name, const Value& value) {
        // Names starting with two underscores, `__qs` itself among them, stay out of the query;
        // after a refusal the remaining visits do nothing.
        if (refused || (name.size() >= 2 && name.starts_with("__"))) return;
        auto text = parameter_text(value);
        if (!text) {
            refused = true;
            return;
        }
        put(std::string(name), std::move(*text));
    });
    if (refused) return ::vexa::fail(::vexa::Error("invalid type of query paramater"));
    std::sort(entries.begin(), entries.end());
    std::string query;
    for (const auto& [name, text] : entries) {
        if (!query.empty()) query += '&';
        // Names come from the request too, so they are encoded like the values.
        query += base::urlencode::urlencode_strict(name) + "=" + base::urlencode::urlencode_strict(text);
    }
    // Logged before the return, which moves the string away.
    base::log::debug("vantle_publish_core::render::vexa_query", "query string: {}", query);
    return Value(std::move(query));
}

}  // namespace vantle_publish_core::render::vexa_query
