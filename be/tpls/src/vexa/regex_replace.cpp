#include <charconv>

#include "base/regex/author_pattern.hpp"
#include "tpls/vexa/args.hpp"
#include "tpls/vexa/filters.hpp"

namespace tpls::vexa {
namespace {

namespace form = base::json::form;
using base::json::Value;

bool is_ref_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Length of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t char_length(unsigned char lead) {
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    return 1;
}

class Expander {
public:
    Expander(const base::regex::AuthorPattern& re, const base::regex::Groups& groups) : re_(re), groups_(groups) {}

    void append(std::string& out, std::string_view replacement) const {
        std::size_t i = 0;
        while (i < replacement.size()) {
            std::size_t dollar = replacement.find('$', i);
            if (dollar == std::string_view::npos) dollar = replacement.size();
            out.append(replacement.substr(i, dollar - i));
            if (dollar == replacement.size()) return;
            i = dollar + 1;
            if (i < replacement.size() && replacement[i] == '$') {
                out += '$';
                ++i;
                continue;
            }
            if (i < replacement.size() && replacement[i] == '{') {
                std::size_t close = replacement.find('}', i + 1);
                if (close != std::string_view::npos) {
                    group(out, replacement.substr(i + 1, close - i - 1));
                    i = close + 1;
                    continue;
                }
                out += '$';
                continue;
            }
            std::size_t end = i;
            while (end < replacement.size() && is_ref_char(replacement[end])) ++end;
            if (end == i) {
                out += '$';
                continue;
            }
            group(out, replacement.substr(i, end - i));
            i = end;
        }
    }

private:
    void group(std::string& out, std::string_view ref) const {
        int index = -1;
        bool digits = !ref.empty() && ref.find_first_not_of("0123456789") == std::string_view::npos;
        if (digits) {
            auto [ptr, ec] = std::from_chars(ref.data(), ref.data() + ref.size(), index);
            if (ec != std::errc()) return;
        } else {
            auto named = re_.group_index(ref);
            if (!named) return;
            index = static_cast<int>(*named);
        }
        if (index < 0 || static_cast<std::size_t>(index) >= groups_.size()) return;
        if (const auto& g = groups_[static_cast<std::size_t>(index)]) out += *g;
    }

    const base::regex::AuthorPattern& re_;
    const base::regex::Groups& groups_;
};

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
    base::regex::Groups groups;
    Expander expander(*re, groups);
    std::string out;
    std::size_t copied = 0;
    std::size_t search = 0;
    bool matched = false;
    std::size_t last_end = 0;
    while (search <= text.size()) {
        auto found = re->find(text, search);
        if (!found) return ::vexa::fail(::vexa::Error::msg(found.error().message()));
        if (!*found) break;
        groups = std::move(**found);
        std::size_t start = static_cast<std::size_t>(groups[0]->data() - text.data());
        std::size_t end = start + groups[0]->size();
        if (start == end && matched && start == last_end) {
            if (start >= text.size()) break;
            search = start + char_length(static_cast<unsigned char>(text[start]));
            continue;
        }
        out.append(text.substr(copied, start - copied));
        expander.append(out, replacement);
        copied = end;
        last_end = end;
        matched = true;
        if (start != end) {
            search = end;
        } else {
            if (end >= text.size()) break;
            search = end + char_length(static_cast<unsigned char>(text[end]));
        }
    }
    if (!matched) return std::string(text);
    out.append(text.substr(copied));
    return out;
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
