#pragma once
// The service configuration of a workspace, `__vantle/quillo/quillo.json`: what the editor chose
// for its preview site, export, publishing, git and note sync. Read afresh on every call; keys
// are snake_case on every level.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/form.hpp"
#include "base/json/value.hpp"
#include "quillo_utils/fs_error.hpp"

namespace vnkn_serve::quillo {

inline constexpr std::string_view kConfigDir = "__vantle/quillo";
inline constexpr std::string_view kConfigPath = "__vantle/quillo/quillo.json";

struct PreviewConfig {
    std::optional<std::string> listen;
    std::optional<std::string> base_prefix;
    std::optional<std::string> theme;
    std::optional<std::string> theme_dir;
    std::optional<std::string> lang;
    std::optional<std::string> cdn_prefix;
    bool lazy_img = true;
    std::optional<std::vector<std::string>> start_urls;
    std::optional<std::vector<std::string>> stop_urls;
    std::optional<std::vector<std::string>> copy_dirs;  // "src" or "src:dest"
    bool relative_link = false;
    std::optional<std::string> title_selector;
    std::uint64_t export_workers = 0;
    bool ignore_dcard_errors = false;
    bool with_publish_map = false;
    bool with_nginx_map = false;
    bool with_vercel = false;
    bool reveal_private_zones = true;

    bool operator==(const PreviewConfig&) const = default;
};

struct PublishConfig {
    std::optional<std::string> branch;
    std::optional<std::string> path;
    std::optional<std::string> listen;
    bool export_before_push = false;
    bool force_with_lease = false;

    // The folder inside the publish repository ("" for its root): `path` trimmed of white space
    // and of "/" at both ends; "invalid publish.path: {}" for an empty or ".." piece.
    std::expected<std::string, std::string> resolved_path() const;

    bool operator==(const PublishConfig&) const = default;
};

struct QomxNoteConfig {
    std::string sync_subdir;  // work-dir relative; empty: the workspace root

    bool operator==(const QomxNoteConfig&) const = default;
};

struct QuilloConfig {
    PreviewConfig preview;
    PublishConfig publish;
    std::optional<base::json::Value> git;  // the editor's own, stored as given
    QomxNoteConfig qomx_note;

    bool operator==(const QuilloConfig&) const = default;
};

// The answer of the configuration routes.
struct QuilloGetOut {
    std::string path;  // always kConfigPath
    bool exists = false;
    QuilloConfig config;
};

namespace form = base::json::form;
const form::Record<PreviewConfig>& form_record(std::type_identity<PreviewConfig>);
const form::Record<PublishConfig>& form_record(std::type_identity<PublishConfig>);
const form::Record<QomxNoteConfig>& form_record(std::type_identity<QomxNoteConfig>);
// Written sparsely: members at their defaults are left out, `reveal_private_zones` always
// written; the schema's defaults of the three sections are what that writing gives for them.
const form::Record<QuilloConfig>& form_record(std::type_identity<QuilloConfig>);
const form::Record<QuilloGetOut>& form_record(std::type_identity<QuilloGetOut>);

// The configuration file's text: two-space indentation and a final newline.
std::string config_file_text(const QuilloConfig& c);
// The file's text as a configuration; the reader's message ends with " at line L column C".
std::expected<QuilloConfig, std::string> parse_config_text(std::string_view text);

using WorkDir = std::filesystem::path;

// The defaults when the file is missing (or is no regular file). "quillo_read" / "quillo_parse".
fs::FsResult<QuilloConfig> load(const WorkDir& work_dir);

struct Loaded {
    QuilloConfig config;
    std::optional<std::string> warning;  // "{code}: {message}" when the file could not be used
};
// Never fails: the defaults and a warning instead.
Loaded load_or_default(const WorkDir& work_dir);

// Writes the whole file in one step (temporary file, flushed, renamed over it). "quillo_write".
fs::FsResult<void> save(const WorkDir& work_dir, const QuilloConfig& config);

fs::FsResult<QuilloGetOut> get(const WorkDir& work_dir);

}  // namespace vnkn_serve::quillo
