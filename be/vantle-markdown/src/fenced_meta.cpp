#include "fenced_meta.hpp"

#include "base/text/white_space.hpp"

namespace vantle_markdown::fenced_meta {

std::optional<ParsedFencedMeta> parse_info_string(std::string_view info) {
    const std::vector<std::string_view> words = base::text::split_white_space(info);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::size_t slash = words[i].find('/');
        if (slash == std::string_view::npos) continue;
        std::string_view kind = base::text::trim(words[i].substr(0, slash));
        std::string_view name = base::text::trim(words[i].substr(slash + 1));
        if (kind.empty() || name.empty()) return std::nullopt;
        ParsedFencedMeta meta{std::string(kind), std::string(name), std::nullopt};
        if (i > 0) {
            std::string lang;
            for (std::size_t k = 0; k < i; ++k) {
                if (k > 0) lang += ' ';
                lang += words[k];
            }
            meta.lang = std::move(lang);
        }
        return meta;
    }
    return std::nullopt;
}

}  // namespace vantle_markdown::fenced_meta
