#include "code_highlight/theme.hpp"

#include <algorithm>

#include "base/text/white_space.hpp"

namespace vantle_docx::code_highlight {

namespace {

// Whether `scope` is `prefix` or begins with it followed by ".".
bool atom_prefix(std::string_view scope, std::string_view prefix) {
    return scope.starts_with(prefix) && (scope.size() == prefix.size() || scope[prefix.size()] == '.');
}

std::size_t atoms(std::string_view s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '.')) + 1; }

// The score of a selector path on a stack: the depth of the innermost matched scope, then the
// atoms matched there; none when the path does not match.
std::optional<std::pair<std::size_t, std::size_t>> score(const std::vector<std::string>& path,
                                                         const std::vector<std::string>& scopes) {
    if (path.empty()) return std::nullopt;
    std::optional<std::pair<std::size_t, std::size_t>> best;
    // The last element matches the innermost scope it can; earlier ones match ancestors in order.
    for (std::size_t i = scopes.size(); i-- > 0;) {
        if (!atom_prefix(scopes[i], path.back())) continue;
        std::size_t want = path.size() - 1;
        for (std::size_t j = i; want > 0 && j-- > 0;)
            if (atom_prefix(scopes[j], path[want - 1])) --want;
        if (want == 0) {
            best = std::pair{i + 1, atoms(path.back())};
            break;
        }
    }
    return best;
}

}  // namespace

Theme::Theme(const ThemeData& data)
    : name_(data.name), background_(data.background), foreground_(data.foreground), rules_(data.rules) {
    for (std::size_t r = 0; r < rules_.size(); ++r) {
        std::string_view list = rules_[r].scope;
        while (!list.empty()) {
            auto comma = list.find(',');
            auto one = base::text::trim(list.substr(0, comma));
            list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
            Selector selector{{}, r};
            while (!one.empty()) {
                auto space = one.find(' ');
                auto part = one.substr(0, space);
                if (!part.empty()) selector.path.emplace_back(part);
                one = space == std::string_view::npos ? std::string_view{} : base::text::trim(one.substr(space));
            }
            if (!selector.path.empty()) selectors_.push_back(std::move(selector));
        }
    }
}

Style Theme::style_for(const std::vector<std::string>& scopes) const {
    Style style{foreground_, 0};
    std::optional<std::pair<std::size_t, std::size_t>> fg_score, font_score;
    for (const auto& selector : selectors_) {
        auto s = score(selector.path, scopes);
        if (!s) continue;
        const auto& rule = rules_[selector.rule];
        if (rule.foreground && (!fg_score || *s >= *fg_score)) {
            fg_score = s;
            style.foreground = *rule.foreground;
        }
        if (rule.font_style && (!font_score || *s >= *font_score)) {
            font_score = s;
            style.font_style = *rule.font_style;
        }
    }
    return style;
}

}  // namespace vantle_docx::code_highlight
