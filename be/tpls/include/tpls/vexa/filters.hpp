#pragma once
// The toolkit's filters and its tester. All filters are safe (their output is not escaped)
// and keep no state, so one object serves every render.

#include <span>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "vexa/vexa.hpp"

namespace tpls::vexa {

// CommonMark with strikethrough as the only extension, written as plain HTML.
class FuncMarkdownHtml final : public ::vexa::Filter {
public:
    static std::string to_html(std::string_view markdown);
    ::vexa::Result<base::json::Value> filter(const base::json::Value& value, const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }
};

// A text holding one JSON document, as its value.
class FuncJson final : public ::vexa::Filter {
public:
    ::vexa::Result<base::json::Value> filter(const base::json::Value& value, const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }
};

// The position of the value in the "search" list by strict equality (1 is not 1.0), or -1.
class FilterIndexOf final : public ::vexa::Filter {
public:
    ::vexa::Result<base::json::Value> filter(const base::json::Value& value, const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }
};

class FilterObjectKeys final : public ::vexa::Filter {
public:
    ::vexa::Result<base::json::Value> filter(const base::json::Value& value, const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }
};

class FilterObjectValues final : public ::vexa::Filter {
public:
    ::vexa::Result<base::json::Value> filter(const base::json::Value& value, const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }
};

struct RegexReplaceArgs {
    std::string from;
    std::string to;
};

// Every match of "from" (a linear-time pattern, compiled per call) replaced by the expansion
// of "to" ($$, $n, $name, ${ref}); an empty match right after the previous match is skipped.
class FuncRegexReplace final : public ::vexa::Filter {
public:
    ::vexa::Result<base::json::Value> filter(const base::json::Value& value, const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }
};

// Replaces every non-overlapping match of `pattern` in `text` by the expansion of `replacement`;
// the error is the pattern compiler's complaint.
::vexa::Result<std::string> regex_replace_all(std::string_view text, std::string_view pattern,
                                              std::string_view replacement);

// Tester "empty": null, true, 0, non-normal floats and empty texts, lists and objects.
::vexa::Result<bool> is_empty(const base::json::Value* value, std::span<const base::json::Value> args);

}  // namespace tpls::vexa
