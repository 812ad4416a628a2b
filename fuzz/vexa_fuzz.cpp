// Fuzzes the template language: the input is one template, registered beside a base template,
// a macro file and a partial that it may extend, import and include, and rendered both escaped
// (as input.html) and unescaped (as input.txt). A short input is also parsed without the memo
// table, which must give the same matches or the same failure; a difference aborts the run.
// Renders run with small limits, and `range` gives at most a few items, so that loops nested in
// loops end quickly.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/reader.hpp"
#include "parser/grammar.hpp"
#include "vexa/vexa.hpp"

namespace {

constexpr std::size_t kMaxText = 16 * 1024;
// Without the memo table nested calls take exponential time: only short inputs with few
// brackets are compared.
constexpr std::size_t kMaxComparedText = 512;
constexpr std::size_t kMaxComparedBrackets = 6;

constexpr std::size_t kMaxRangeItems = 64;
constexpr std::size_t kRenderLimitBytes = 1 << 20;

constexpr std::string_view kBase =
    R"({% block head %}<title>{{ title | default(value="none") }}</title>{% endblock head %}
<main>{% block content %}base {{ name }}{% endblock content %}</main>
{% block items %}{% for x in xs %}{{ loop.index }}={{ x }}{% endfor %}{% endblock items %}
{% block footer %}{% include "partial.html" %}{% endblock %})";

constexpr std::string_view kMacros = R"({% macro card(post, show=true, class="card") %}
<article class="{{ class }}">{{ post.title | upper }}{% if show %}{{ post.body | truncate(length=8) }}{% endif %}</article>
{% endmacro card %}
{% macro list(items, sep=", ") %}{% for i in items %}{{ i }}{% if not loop.last %}{{ sep }}{% endif %}{% endfor %}{% endmacro %}
{% macro down(n) %}{% if n > 0 %}{{ n }}{{ self::down(n=n - 1) }}{% endif %}{% endmacro down %})";

constexpr std::string_view kPartial =
    R"(<footer>{{ name ~ "!" }} {{ posts | length }}{% set p = 1 %}{{ p + n }}</footer>)";

constexpr std::string_view kContext = R"({
  "name": "<b>Ann & \"Bo\"</b>", "title": "Hé / 'x'", "n": 3, "f": 2.5, "t": true, "empty": "",
  "xs": [1, "two", 3.5, null, ["<i>"]],
  "obj": {"a": 1, "b": [1, 2], "c": {"d": "deep"}},
  "posts": [{"title": "first", "body": "some body text", "tags": ["x", "y"], "year": 2024},
            {"title": "<second>", "body": "", "tags": [], "year": 2023}]
})";

const vexa::Vexa& prepared_engine() {
    static const vexa::Vexa engine = [] {
        vexa::Vexa e;
        e.limits = vexa::RenderLimits{kRenderLimitBytes, kRenderLimitBytes};
        e.register_function(
            "range", [range = e.functions.at("range")](const vexa::Args& args) -> vexa::Result<base::json::Value> {
                auto items = range->call(args);
                if (items && items->is_array() && items->as_array().size() > kMaxRangeItems) {
                    return vexa::fail(vexa::Error::msg("range: too many items for the fuzzer"));
                }
                return items;
            });
        auto added = e.add_raw_templates(
            std::vector<std::pair<std::string, std::string>>{{"base.html", std::string(kBase)},
                                                             {"macros.html", std::string(kMacros)},
                                                             {"partial.html", std::string(kPartial)}});
        if (!added) {
            std::fprintf(stderr, "fixed templates: %s\n", added.error().display_chain().c_str());
            std::abort();
        }
        return e;
    }();
    return engine;
}

const vexa::Context& prepared_context() {
    static const vexa::Context context = [] {
        auto value = base::json::parse(kContext);
        if (!value) std::abort();
        auto ctx = vexa::Context::from_value(std::move(*value));
        if (!ctx) std::abort();
        return std::move(*ctx);
    }();
    return context;
}

bool same_matches(vexa::parser::RuleMatch a, vexa::parser::RuleMatch b) {
    if (a.rule() != b.rule() || a.start() != b.start() || a.end() != b.end()) return false;
    const auto ac = a.children();
    const auto bc = b.children();
    if (ac.size() != bc.size()) return false;
    for (std::size_t i = 0; i < ac.size(); ++i) {
        if (!same_matches(ac[i], bc[i])) return false;
    }
    return true;
}

void compare_with_unmemoised_parse(std::string_view text) {
    if (text.size() > kMaxComparedText) return;
    std::size_t brackets = 0;
    for (char c : text) brackets += c == '(' || c == '[';
    if (brackets > kMaxComparedBrackets) return;

    vexa::parser::GrammarOptions plain;
    plain.memoise = false;
    const auto memoised = vexa::parser::VexaParser::parse(text);
    const auto unmemoised = vexa::parser::VexaParser::parse(text, plain);
    bool same = memoised.has_value() == unmemoised.has_value();
    if (same && memoised) {
        same = same_matches(memoised->root(), unmemoised->root());
    } else if (same) {
        // The nesting limit counts the rules run, which the memo table skips.
        same = memoised.error().too_deep || unmemoised.error().too_deep || memoised.error() == unmemoised.error();
    }
    if (!same) {
        std::fprintf(stderr, "the memo table changed the parse\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    compare_with_unmemoised_parse(text);

    vexa::Vexa engine = prepared_engine();
    std::size_t sum = 0;
    for (std::string_view name : {"input.html", "input.txt"}) {
        if (!engine.add_raw_template(name, text)) return 0;
        auto out = engine.render(name, prepared_context());
        sum += out ? out->size() : out.error().display_chain().size();
    }
    volatile std::size_t keep = sum;
    (void)keep;
    return 0;
}
