// Which files are language packs, and what their names say.

#include <algorithm>

#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "i18n/source.hpp"

namespace i18n::source {
namespace {

constexpr std::string_view log_target = "i18n::source";
constexpr std::string_view markdown_suffix = ".i18n.md";
constexpr std::string_view yaml_suffix = ".i18n.yaml";

// The file name without the suffix, removed as often as it ends the name.
std::string stem_of(const std::filesystem::path& path, std::string_view suffix) {
    // A file named "en.i18n.md.i18n.md" loses the suffix twice and gives "en"; one named just
    // ".i18n.md" gives an empty stem.
    std::string stem = base::text::from_utf8_lossy(path.filename().native());
    while (stem.ends_with(suffix)) stem.resize(stem.size() - suffix.size());
    return stem;
}

// Spelled-out ranges keep the test independent of the locale and refuse the bytes of non-ASCII
// letters.
bool is_namespace_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "_root" has no namespace; other stems must be a non-empty run of ASCII letters, digits and "_".
std::optional<std::optional<std::string>> namespace_from_yaml_stem(const std::string& stem) {
    // The outer optional is empty for a refused stem, the inner one for a valid stem without a
    // namespace.
    if (stem == "_root") return std::optional<std::string>();
    if (stem.empty() || !std::all_of(stem.begin(), stem.end(), is_namespace_char)) return std::nullopt;
    return std::optional<std::string>(stem);
}

}  // namespace

std::optional<LangDataSource> parse_i18n_md(const std::filesystem::path& path) {
    const std::string text = base::text::from_utf8_lossy(path.native());
    // Another suffix is turned down without a log line, so that the caller can try the YAML parser
    // next.
    if (!text.ends_with(markdown_suffix)) return std::nullopt;
    std::string stem = stem_of(path, markdown_suffix);
    const auto dot = stem.find('.');
    // Without a dot the whole stem is the language: "en.i18n.md" gives the code "en".
    if (dot == std::string::npos) return LangDataSource{path, std::move(stem), std::nullopt, false};
    if (stem.find('.', dot + 1) != std::string::npos) {
        base::log::warn(log_target, "invalid language pack: {}", text);
        return std::nullopt;
    }
    // With one dot, "blog.fr" splits into the namespace "blog" and the code "fr".
    return LangDataSource{path, stem.substr(dot + 1), stem.substr(0, dot), false};
}

std::optional<LangDataSource> parse_i18n_yaml(const std::filesystem::path& path) {
    const std::string text = base::text::from_utf8_lossy(path.native());
    if (!text.ends_with(yaml_suffix)) return std::nullopt;
    auto namespace_ = namespace_from_yaml_stem(stem_of(path, yaml_suffix));
    if (!namespace_) {
        base::log::warn(log_target, "invalid i18n yaml file name: {}", text);
        return std::nullopt;
    }
    // The code stays empty because the languages are named inside the file.
    return LangDataSource{path, std::string(), std::move(*namespace_), true};
}

}  // namespace i18n::source
