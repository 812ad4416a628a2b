#pragma once
// Helpers of the engine tests: contexts from JSON text, renders reported as text or as the
// chain of error texts joined with " | ".

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/reader.hpp"
#include "vexa/vexa.hpp"

namespace engine_test {

inline vexa::Context context_of(std::string_view json) {
    auto value = base::json::parse(json.empty() ? "{}" : json);
    EXPECT_TRUE(value.has_value()) << json;
    auto ctx = vexa::Context::from_value(value ? std::move(*value) : base::json::Value::object());
    EXPECT_TRUE(ctx.has_value());
    return ctx ? std::move(*ctx) : vexa::Context();
}

inline std::string chain_of(const vexa::Error& error) {
    std::string out;
    for (const auto& text : error.chain_texts()) {
        if (!out.empty()) out += " | ";
        out += text;
    }
    return out;
}

template <class T>
std::string outcome(const vexa::Result<T>& r) {
    if (!r) return "ERR " + chain_of(r.error());
    if constexpr (std::is_same_v<T, std::string>)
        return *r;
    else
        return "ok";
}

// Renders `text` as a one-off template on a default engine.
inline std::string render(std::string_view text, std::string_view json = "{}", bool autoescape = false) {
    return outcome(vexa::Vexa::one_off(text, context_of(json), autoescape));
}

// Registers `templates` (in order, one at a time) and renders `name`.
inline std::string render_named(const std::vector<std::pair<std::string, std::string>>& templates,
                                std::string_view name, std::string_view json = "{}") {
    vexa::Vexa engine;
    auto added = engine.add_raw_templates(templates);
    if (!added) return "ERR " + chain_of(added.error());
    return outcome(engine.render(name, context_of(json)));
}

// The error chain of a one-off render whose call of `kind` ("Function", "Filter", "Test") `name` failed.
inline std::string call_error(std::string_view kind, std::string_view name, std::string_view message) {
    return "ERR Failed to render '__vexa_one_off' | " + std::string(kind) + " call '" + std::string(name) +
           "' failed | " + std::string(message);
}
inline std::string function_error(std::string_view name, std::string_view message) {
    return call_error("Function", name, message);
}
inline std::string filter_error(std::string_view name, std::string_view message) {
    return call_error("Filter", name, message);
}
inline std::string tester_error(std::string_view name, std::string_view message) {
    return call_error("Test", name, message);
}

// One row of a table: template, context and the expected output or "ERR " and the chain.
struct Case {
    std::string tpl;
    std::string context;
    std::string expected;
};

inline void check_cases(const std::vector<Case>& cases, bool autoescape = false) {
    for (const auto& c : cases) {
        EXPECT_EQ(render(c.tpl, c.context, autoescape), c.expected)
            << "template: " << c.tpl << "\ncontext: " << c.context;
    }
}

}  // namespace engine_test
