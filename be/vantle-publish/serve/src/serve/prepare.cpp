#include "vantle_publish/serve/prepare.hpp"

#include <system_error>

#include "base/log/log.hpp"
#include "base/text/debug_quote.hpp"
#include "config/config.hpp"
#include "serve/load_theme.hpp"
#include "serve/on_pool.hpp"
#include "serve/reload_content_index.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/serve/log_target.hpp"
#include "vantle_publish/storage/fs_sync.hpp"

namespace vantle_publish::serve {
namespace {

using publish_runtime::PublishRuntime;
using Prepared = base::Result<std::shared_ptr<PublishRuntime>>;

std::uint64_t count_posts(const PublishRuntime& runtime) {
    vantle_publish_core::domain::FetchPostsArgs query;
    query.draft = true;
    query.recursive = true;
    query.include_dir_index = false;
    query.include_myself = false;
    return runtime.index()->count_items_side_by_side(query);
}

// Where the theme configuration of an index-only preparation is, as far as the theme's folder
// tells: the folder unavailable, the file missing there, or the file. Blocking; it logs nothing,
// so that it can be looked up before its turn and told in its turn.
struct ThemeLookup {
    enum class Found { NoDir, NoFile, File };
    Found found = Found::NoDir;
    fs::path file;  // NoFile, File
};

ThemeLookup look_up_theme_config(const ServeArgs& args) {
    auto theme = args.get_theme_dir();
    if (!theme) return {};
    fs::path file = *theme / "vantle-theme.yaml";
    std::error_code ec;
    const bool there = fs::exists(file, ec);
    return {there ? ThemeLookup::Found::File : ThemeLookup::Found::NoFile, std::move(file)};
}

// The theme configuration of an index-only preparation, when the theme has one.
base::async::Task<base::Result<void>> load_optional_theme_config(base::async::Runtime& io,
                                                                 std::shared_ptr<PublishRuntime> runtime,
                                                                 const ServeArgs& args, const ThemeLookup& lookup) {
    switch (lookup.found) {
        case ThemeLookup::Found::NoDir:
            base::log::event(base::log::Level::Warn, kLogTarget,
                             "IndexOnly: theme dir unavailable, skipping theme config",
                             {{"work_dir", paths::path_text(args.must_work_dir())}});
            co_return base::Result<void>{};
        case ThemeLookup::Found::NoFile:
            base::log::event(base::log::Level::Warn, kLogTarget,
                             "IndexOnly: vantle-theme.yaml missing, skipping theme config",
                             {{"theme_cfg", paths::path_text(lookup.file)}});
            co_return base::Result<void>{};
        case ThemeLookup::Found::File: break;
    }
    base::log::info(kLogTarget, "use theme config: {}", paths::path_text(lookup.file));
    auto loaded = co_await config::hot_load_theme_config(io, runtime, lookup.file, nullptr);
    if (!loaded) co_return std::unexpected(std::move(loaded.error()).context("prepare: load theme config failed"));
    co_return base::Result<void>{};
}

// What the first step of a preparation gives, on the pool at once: the assembled runtime, the
// project configuration as its read gave it and, in index-only mode, where the theme
// configuration is.
struct Assembled {
    std::shared_ptr<PublishRuntime> runtime;
    base::Result<vantle_publish_core::config::ProjectConfig> project;
    ThemeLookup theme;
};

}  // namespace

std::string_view prepare_mode_name(PrepareMode mode) { return mode == PrepareMode::Full ? "Full" : "IndexOnly"; }

void apply_default_lang(ServeArgs& args) {
    if (args.lang) return;
    if (auto lang = config::read_default_lang_from_vantle(args)) args.lang = std::move(*lang);
}

base::Result<fs::path> existing_theme_file(const fs::path& theme_dir) {
    const fs::path file = theme_dir / "vantle-theme.yaml";
    std::error_code ec;
    if (!fs::exists(file, ec))
        return base::err::fail("not found vantle-theme.yaml, expected path: " + paths::path_text(file));
    return file;
}

void log_prepare_done(const PublishRuntime& runtime, PrepareMode mode) {
    // The counts walk the whole index: they are made only when the line is taken.
    const base::log::Metadata meta{base::log::Level::Info, kLogTarget, std::source_location::current()};
    if (!base::log::enabled(meta)) return;
    const auto& lang = runtime.serve_args()->lang;
    const std::string lang_text = lang ? "Some(" + base::text::debug_quote(*lang) + ")" : "None";
    const std::uint64_t posts = count_posts(runtime);
    const std::uint64_t url_map = runtime.index()->url_count();
    base::log::event(base::log::Level::Info, kLogTarget, "prepare_publish_runtime done",
                     {{"content_root", paths::path_text(runtime.content_root())},
                      {"lang", lang_text},
                      {"mode", prepare_mode_name(mode)},
                      {"posts", posts},
                      {"url_map", url_map}});
}

base::async::Task<Prepared> prepare_publish_runtime_with(base::async::Runtime& io, ServeArgs args, PrepareMode mode,
                                                         storage::fs_sync::IndexUse use, DefaultLang lang) {
    // One trip to the pool for the steps up to the project configuration's read, each in its
    // order, where each took one of its own.
    auto assemble = [&args, &io, mode, use, lang]() -> base::Result<Assembled> {
        if (lang == DefaultLang::FromProject) apply_default_lang(args);
        auto runtime = PublishRuntime::from_filesystem(args);
        if (!runtime) return std::unexpected(std::move(runtime.error()));
        storage::fs_sync::install_fs_sync(*runtime, io, 0, use);
        auto project = config::vantle_yaml_path(args);
        if (!project) return std::unexpected(std::move(project.error()));
        base::log::info(kLogTarget, "use vantle config: {}", paths::path_text(*project));
        Assembled assembled{std::move(*runtime), config::load_config(*project), {}};
        if (assembled.project && mode == PrepareMode::IndexOnly) assembled.theme = look_up_theme_config(args);
        return assembled;
    };
    auto assembled = co_await on_pool(io, std::move(assemble));
    if (!assembled) co_return std::unexpected(std::move(assembled.error()));
    auto runtime = std::move(assembled->runtime);

    auto site = co_await config::apply_loaded_configs(io, runtime, std::move(assembled->project), nullptr);
    if (!site) co_return std::unexpected(std::move(site.error()).context("prepare: load site config failed"));

    base::Result<void> theme;
    if (mode == PrepareMode::Full) {
        theme = co_await load_theme_and_templates(io, args, runtime, {"prepare", "", ""});
    } else {
        theme = co_await load_optional_theme_config(io, runtime, args, assembled->theme);
    }
    if (!theme) co_return std::unexpected(std::move(theme.error()));

    auto index = co_await reload_content_index(runtime, nullptr);
    if (!index) co_return std::unexpected(std::move(index.error()).context("prepare: content index cold_start failed"));

    log_prepare_done(*runtime, mode);
    co_return runtime;
}

}  // namespace vantle_publish::serve
