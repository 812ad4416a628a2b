#include "base/regex/author_pattern.hpp"
#include "base/regex/matches.hpp"
#include "tpls/vexa/args.hpp"
#include "tpls/vexa/filters.hpp"

namespace tpls::vexa {
namespace {

namespace form = base::json::form;
using base::json::Value;

}  // namespace

const form::Record<RegexReplaceArgs>& form_record(std::type_identity<RegexReplaceArgs>) {
    static const form::Record<RegexReplaceArgs> r{"RegexReplaceArgs",
                                                  {
                                                      form::required<&RegexReplaceArgs::from>("from"),
                                                      form::required<&RegexReplaceArgs::to>("to"),
                                                  }};
    return r;
}

::vexa::Result<std::string> regex_replace_all(std::string_view text, std::string_view pattern,
                                              std::string_view replacement) {
    auto re = base::regex::AuthorPattern::compile(pattern);
    if (!re) return ::vexa::fail(::vexa::Error::msg(re.error().message()));
    auto replaced = base::regex::replace_all(
        text, [&](std::size_t from) { return re->find(text, from); }, replacement,
        [&](std::string_view name) { return re->group_index(name); });
    if (!replaced) return ::vexa::fail(::vexa::Error::msg(replaced.error().message()));
    if (!*replaced) return std::string(text);
    return std::move(**replaced);
}

::vexa::Result<Value> FuncRegexReplace::filter(const Value& value, const ::vexa::Args& args) const {
    auto parsed = form::from_value<RegexReplaceArgs>(args_object(args));
    if (!parsed) {
        return ::vexa::fail(
            ::vexa::Error::chain("invalid regex replace args", ::vexa::Error::msg(form::failure_text(parsed.error()))));
    }
    if (!value.is_string()) return ::vexa::fail(::vexa::Error::msg("content must be a text"));
    auto replaced = regex_replace_all(value.as_string(), parsed->from, parsed->to);
    if (!replaced) return ::vexa::fail(::vexa::Error::chain("invalid regex", std::move(replaced.error())));
    return Value(std::move(*replaced));
}

}  // namespace tpls::vexa
