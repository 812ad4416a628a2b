/*
 * Builds the reload jobs of an open site. Each starter asks the settings for its paths, returns
 * the getter's error at once if one fails, wraps the matching reload in a JobAction and hands both
 * to run_notify_serve_job as a JobSpec. The actions hold the shared runtime by value, so it lives
 * as long as they do, but those that capture io do so by reference, so that Runtime must outlive
 * the jobs. An action can be called with a null notice after a lag, and each starter settles what
 * that means for its own reload.
 */
#include "starter/starters.hpp"

#include <system_error>

#include "base/log/log.hpp"
#include "config/config.hpp"
#include "serve/fix_front_matter.hpp"
#include "serve/hot_load_templates.hpp"
#include "serve/reload_content_index.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/serve/log_target.hpp"
#include "vantle_publish/serve/prepare.hpp"

namespace vantle_publish::serve {
namespace {

namespace fs = std::filesystem;
using watcher::FileNotify;
using watcher::SharedNotify;

// The notice a configuration reload runs with: the one that arrived, or, catching up after a
// lag, a change of the file itself (so the reload counts as one made while the site is open).
SharedNotify notice_or_change_of(SharedNotify notice, const fs::path& file) {
    // A notice that did arrive passes through with its own kind and paths; only a null one is
    // replaced by a Modify of this one file.
    if (notice) return notice;
    return std::make_shared<const FileNotify>(FileNotify::of(FileNotify::Kind::Modify, file));
}

// What the content job leaves out below the content folder.
std::vector<std::string> content_exclusions() { return {"__"}; }

}  // namespace

base::Result<JobHandle> start_template_watcher(base::async::Runtime& io, const ServeArgs& args,
                                               const SharedRuntime& runtime, const SubscriptionSource& source) {
    auto templates = args.get_tpls_dir();
    if (!templates) return std::unexpected(std::move(templates.error()).context("template dir not found"));
    // A failing getter stops the start, whereas an extend folder that is merely absent is
    // tolerated below.
    auto extend = args.get_extend_dir();
    if (!extend) return std::unexpected(std::move(extend.error()));
    auto manifests = args.get_manifest_dir();
    if (!manifests) return std::unexpected(std::move(manifests.error()));

    std::vector<fs::path> watched{*templates};
    std::error_code ec;
    // The error_code overload turns a failed lookup into "not a folder" instead of an exception.
    // The test runs once, so an extend folder created later is not in this job's list.
    if (fs::is_directory(*extend, ec)) watched.push_back(*extend);
    // The manifests are listed as two single files rather than as their folder, and without a
    // check that they exist.
    watched.push_back(*manifests / "assets-manifest.json");
    watched.push_back(*manifests / "img-manifest.json");
    // The notice is ignored because the reload is not tied to a path, so a lag needs no case of
    // its own.
    JobAction reload = [&io, runtime](SharedNotify) { return hot_load_templates(io, runtime); };
    // The true lets one reload serve several queued notices, which fits an action that reads none
    // of them. The other starters pass false.
    return run_notify_serve_job(io, JobSpec{NotifyJob::TemplateParse, std::move(watched), {}, true, std::move(reload)},
                                source, runtime);
}

base::Result<JobHandle> start_content_watcher(base::async::Runtime& io, const ServeArgs& args,
                                              const SharedRuntime& runtime, const SubscriptionSource& source) {
    auto content = args.get_content_post_dir();
    if (!content) return std::unexpected(std::move(content.error()));
    // With a notice only the change it names is applied to the index. A null notice names nothing,
    // so the content is scanned again to catch up on what was missed.
    JobAction apply = [runtime](SharedNotify notice) {
        return notice ? reload_content_index(runtime, std::move(notice)) : rescan_content_index(runtime);
    };
    return run_notify_serve_job(
        io,
        JobSpec{
            NotifyJob::PostParse, {*content}, content_exclusions(), false, std::move(apply), NoteSaves::AppliedToIndex},
        source, runtime);
}

base::Result<JobHandle> start_content_fix_watcher(base::async::Runtime& io, const ServeArgs& args,
                                                  const SharedRuntime& runtime, const SubscriptionSource& source) {
    auto content = args.get_content_post_dir();
    if (!content) return std::unexpected(std::move(content.error()));
    JobAction fix = [&io, runtime](SharedNotify notice) { return fix_front_matter(io, runtime, std::move(notice)); };
    // The third slot, which holds the exclusions in the content job, is empty here, so notices
    // from below "__" folders reach the fix too. The same list goes into the last slot instead;
    // the two slots have the same type of content and must not be swapped.
    return run_notify_serve_job(io,
                                JobSpec{NotifyJob::PostFixParse,
                                        {*content},
                                        {},
                                        false,
                                        std::move(fix),
                                        NoteSaves::RewrittenOnly,
                                        content_exclusions()},
                                source, runtime);
}

base::Result<JobHandle> start_vantle_config_watcher(base::async::Runtime& io, const ServeArgs& args,
                                                    const SharedRuntime& runtime, const SubscriptionSource& source) {
    auto file = config::vantle_yaml_path(args);
    if (!file) return std::unexpected(std::move(file.error()));
    base::log::info(kLogTarget, "use vantle config: {}", paths::path_text(*file));
    // The path is copied into the action, since the local result is gone by the time a notice
    // arrives.
    JobAction reload = [&io, runtime, file = *file](SharedNotify notice) {
        return config::hot_load_configs(io, runtime, file, notice_or_change_of(std::move(notice), file));
    };
    return run_notify_serve_job(io, JobSpec{NotifyJob::ConfigParse, {*file}, {}, false, std::move(reload)}, source,
                                runtime);
}

base::Result<JobHandle> start_theme_config_watcher(base::async::Runtime& io, const ServeArgs& args,
                                                   const SharedRuntime& runtime, const SubscriptionSource& source) {
    auto theme = args.get_theme_dir();
    if (!theme) return std::unexpected(std::move(theme.error()));
    // Looked up before the job is built, so a theme folder without its configuration file fails
    // the start rather than leaving a job with nothing to reload.
    auto file = existing_theme_file(*theme);
    if (!file) return std::unexpected(std::move(file.error()));
    base::log::info(kLogTarget, "use theme config: {}", paths::path_text(*file));
    JobAction reload = [&io, runtime, file = *file](SharedNotify notice) {
        return config::hot_load_theme_config(io, runtime, file, notice_or_change_of(std::move(notice), file));
    };
    return run_notify_serve_job(io, JobSpec{NotifyJob::ThemeParse, {*file}, {}, false, std::move(reload)}, source,
                                runtime);
}

}  // namespace vantle_publish::serve
