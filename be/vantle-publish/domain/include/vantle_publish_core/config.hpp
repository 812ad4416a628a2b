#pragma once
// The project configuration (__vantle/vantle.yaml) and the theme configuration
// (vantle-theme.yaml): their records, YAML reading, JSON writing, and the pure functions that
// combine them.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vantle_publish_core/dir_config.hpp"

namespace base::json {
class Writer;
}

namespace vantle_publish_core::config {

using dir_config::FolderConfig;
using dir_config::FolderMap;

// A script or stylesheet to inject into the pages that `match_path` names.
struct InjectItem {
    std::string url;
    std::optional<std::string> match_path;
    // The compiled `match_path` glob, made on first use and shared by every copy of the item.
    struct MatcherCell;
    std::shared_ptr<MatcherCell> matcher = new_matcher_cell();

    // True for every path when `match_path` is absent or empty; a pattern without "*", "?", "{"
    // and "[" is one path compared ignoring ASCII case; anything else a glob ("*" and "?" never
    // match "/", "**" whole segments, classes, braces, backslash escapes), matched
    // case-sensitively. A glob that does not compile fails with "invalid match path: {}: {}".
    base::Result<bool> is_match_path(std::string_view path) const;
    // `url` with "?t=" (or "&t=" when it holds a "?") and the build stamp.
    std::string url_with_timestamp() const;

    friend bool operator==(const InjectItem& a, const InjectItem& b) {
        return a.url == b.url && a.match_path == b.match_path;
    }

private:
    static std::shared_ptr<MatcherCell> new_matcher_cell();
};

struct RedirectItem {
    std::string source;
    std::string destination;
    std::optional<bool> permanent;
    friend bool operator==(const RedirectItem&, const RedirectItem&) = default;
};

// Written by the static export beside the redirects; never read from the configuration files.
struct RewriteItem {
    std::string source;
    std::string destination;
    friend bool operator==(const RewriteItem&, const RewriteItem&) = default;
};

struct ProjectConfig {
    std::optional<base::json::Object> config;
    std::optional<std::string> default_template;
    std::optional<std::vector<InjectItem>> inject_js;
    std::optional<std::vector<InjectItem>> inject_css;
    std::optional<std::vector<RedirectItem>> redirects;
    std::optional<FolderMap> folders;
    friend bool operator==(const ProjectConfig&, const ProjectConfig&) = default;
};

struct ThemeConfig {
    std::string name;
    std::string version;
    std::optional<std::string> author;
    std::string repository;
    std::optional<std::string> demo;
    std::optional<std::vector<std::string>> screenshots;
    std::optional<base::json::Object> config;
    std::optional<std::string> default_template;
    std::optional<FolderMap> folders;
    friend bool operator==(const ThemeConfig&, const ThemeConfig&) = default;
};

// The configurations in effect, either of them possibly absent.
struct PublishConfigs {
    std::shared_ptr<const ProjectConfig> project;
    std::shared_ptr<const ThemeConfig> theme;
};

// The YAML text as a record, or "parse project config failed" / "parse theme config failed"
// over the reader's message. A document that is empty reads as an empty mapping.
base::Result<ProjectConfig> load_project_config_str(std::string_view text);
base::Result<ThemeConfig> load_theme_config_str(std::string_view text);

// The theme's `config` merge-patched (RFC 7396) by the project's.
base::json::Object get_cfg(const PublishConfigs& configs);
// The "timezone" text of the project's `config`, else of the theme's, else "Asia/Chongqing".
std::string get_timezone(const PublishConfigs& configs);
// The theme's `folders` with the project's layered over them; none when neither has entries.
std::optional<FolderMap> effective_folder_maps(const PublishConfigs& configs);

// UTC at first use as "%Y%m%d%H%M%S", fixed for the life of the process.
const std::string& build_timestamp();

// JSON forms: keys in declaration order, absent fields left out (`InjectItem::match_path` is
// written as null; `ThemeConfig` always has `name`, `version` and `repository`).
void write_json(base::json::Writer& w, const ProjectConfig& c);
void write_json(base::json::Writer& w, const ThemeConfig& c);
void write_json(base::json::Writer& w, const InjectItem& item);
void write_json(base::json::Writer& w, const RedirectItem& item);
void write_json(base::json::Writer& w, const RewriteItem& item);

// Compact JSON text of any of the records above.
template <class Record>
std::string to_json(const Record& record);

}  // namespace vantle_publish_core::config
