/*
 * Finds, reads and parses the project and theme files, and answers two small questions about them:
 * the default language and whether a theme file exists. The two loaders share one path: read the
 * text, parse it, add context to whichever step failed, and log the record on success. Nothing is
 * kept between calls, so each call sees the files as they are then.
 */
#include <source_location>
#include <system_error>

#include "base/embed/read_file.hpp"
#include "base/log/log.hpp"
#include "base/yaml/yaml.hpp"
#include "config/config.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/paths/probe.hpp"
#include "vantle_publish/serve/log_target.hpp"

namespace vantle_publish::config {
namespace {

namespace fs = std::filesystem;
namespace core = vantle_publish_core::config;

constexpr std::string_view kConfigLog = "vantle_publish::config";

// The default argument is evaluated at the call, so the log line carries the loader's location
// instead of this helper's.
template <class Record>
void debug_loaded(std::string_view what, const Record& record,
                  std::source_location at = std::source_location::current()) {
    const base::log::Metadata meta{base::log::Level::Debug, kConfigLog, at};
    // Checked first so that the record is turned into JSON only when the line will be logged.
    if (!base::log::enabled(meta)) return;
    const std::string line = std::string(what) + core::to_json(record);
    base::log::dispatch(meta, line, {});
}

// Only a read error gets the path in its context; a parse error comes back as the parse callback
// made it, without the path.
template <class Record, class Parse>
base::Result<Record> load_record(const fs::path& path, std::string_view read_context, Parse parse) {
    auto text = base::embed::read_text_file(path.string());
    if (!text)
        return std::unexpected(std::move(text.error()).context(std::string(read_context) + paths::path_text(path)));
    return parse(*text);
}

std::optional<std::string> text_of(const base::json::Value* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->as_string();
}

}  // namespace

base::Result<fs::path> vantle_yaml_path(const serve::ServeArgs& args) {
    fs::path path;
    if (args.config) {
        path = *args.config;
    } else {
        auto vantle = args.get_vantle_dir();
        if (!vantle) return std::unexpected(std::move(vantle.error()));
        path = *vantle / "vantle.yaml";
    }
    std::error_code ec;
    // The error code overload keeps a failed status from throwing. Only existence is asked, so a
    // folder of that name passes here as well.
    if (fs::exists(fs::status(path, ec))) return path;
    const std::string message = "not found vantle.yaml, expected path: " + paths::path_text(path);
    base::log::warn(serve::kLogTarget, "{}", message);
    return base::err::fail(message);
}

base::Result<core::ProjectConfig> load_config(const fs::path& path) {
    auto record = load_record<core::ProjectConfig>(path, "load config failed: ", [](const std::string& text) {
        auto parsed = core::load_project_config_str(text);
        // Both returns must have the same type for the lambda's return type to be deduced, hence
        // the explicit conversion of the error.
        if (!parsed)
            return decltype(parsed)(std::unexpected(std::move(parsed.error()).context("parse project config failed")));
        return parsed;
    });
    if (record) debug_loaded("loaded vantle config: ", *record);
    return record;
}

base::Result<core::ThemeConfig> load_theme_config(const fs::path& path) {
    auto record = load_record<core::ThemeConfig>(path, "load theme failed: ", [](const std::string& text) {
        auto parsed = core::load_theme_config_str(text);
        if (!parsed)
            return decltype(parsed)(std::unexpected(std::move(parsed.error()).context("parse theme config failed")));
        return parsed;
    });
    if (record) debug_loaded("loaded theme config: ", *record);
    return record;
}

std::optional<std::string> read_default_lang_from_vantle(const serve::ServeArgs& args) {
    auto vantle = args.get_vantle_dir();
    if (!vantle) return std::nullopt;
    auto text = base::embed::read_text_file((*vantle / "vantle.yaml").string());
    if (!text) return std::nullopt;
    auto doc = base::yaml::parse_json(*text);
    if (!doc || !doc->is_object()) return std::nullopt;
    const auto& top = doc->as_object();
    // A top-level key ends the search even when it is no text: with `lang: 5` and `config.lang:
    // en` the result is nothing, not "en".
    if (auto lang = top.find("lang"); lang != top.end()) return text_of(&lang->second);
    auto config = top.find("config");
    if (config == top.end() || !config->second.is_object()) return std::nullopt;
    const auto& inner = config->second.as_object();
    auto lang = inner.find("lang");
    return lang == inner.end() ? std::nullopt : text_of(&lang->second);
}

bool theme_hot_reload_available(const serve::ServeArgs& args) {
    // An unknown theme folder counts as not available; its error is dropped.
    auto theme = args.get_theme_dir();
    return theme && paths::is_regular_file(*theme / "vantle-theme.yaml");
}

}  // namespace vantle_publish::config
