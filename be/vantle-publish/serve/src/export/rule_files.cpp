/*
 * Turns a finished crawl into redirect and rewrite rules and a list of the fetched pages. The text
 * of a file is built in memory by a function that only reads its arguments, and one shared writer
 * then replaces the file and logs its path. The redirects for both formats come from three sources
 * in the same order: aliases from the current index snapshot, rules from the crawl's queue, and
 * the redirects of the project configuration. write_rule_files ties these together and must run
 * after the crawl, since an unfinished queue would give incomplete rules.
 */
#include "export/rule_files.hpp"

#include <fmt/format.h>

#include "base/err/os_error.hpp"
#include "base/json/form.hpp"
#include "base/json/writer.hpp"
#include "base/log/log.hpp"
#include "export/log_target.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "vantle_publish/paths/lexical.hpp"

namespace vantle_publish::export_ {

namespace {

using vantle_publish_core::config::ProjectConfig;
using vantle_publish_core::config::RedirectItem;
using vantle_publish_core::config::RewriteItem;

std::string nginx_map_line(std::string_view source, std::string_view destination) {
    return fmt::format("{}\t{};", source, destination);
}

void append_map_line(std::string& text, std::string_view line) {
    // The separator goes before a line, not after it, so the text has no final line feed and
    // groups appended one after another join without blank lines.
    if (!text.empty()) text += '\n';
    text += line;
}

// Null both without a project and for a project that has no redirects, so callers need one test.
// The pointer leads into `project` and is valid only as long as that is.
const std::vector<RedirectItem>* project_redirects(const ProjectConfig* project) {
    return project && project->redirects ? &*project->redirects : nullptr;
}

AliasMap current_aliases(const publish_runtime::PublishRuntime& runtime) {
    // The snapshot is needed only during the call, as the returned map holds its own copies of the
    // strings.
    return url_alias_map_from_snapshot(runtime.index()->load_snapshot()->url_map);
}

base::Result<void> write_rule_file(const std::filesystem::path& file, std::string_view bytes, std::string_view failure,
                                   std::string_view logged) {
    if (auto ec = vnkn_serve::fs::replace_file(file, bytes))
        return std::unexpected(base::err::os_error(ec).context(std::string(failure)));
    base::log::info(kLogTarget, "{}{}", logged, paths::path_text(file));
    return {};
}

}  // namespace

AliasMap url_alias_map_from_snapshot(const vantle_publish_core::memory_index::url_map::UrlMap& urls) {
    AliasMap aliases;
    // If "/a" and "/b" both lead to "p.md" and by_path gives "/b" for it, "/b" is skipped and "/a"
    // maps to "/b"; with no entry in by_path both map to "p.md".
    for (const auto& [url, path] : urls.by_url) {
        const std::string* own = urls.by_path.find(path);
        if (own && *own == url) continue;
        aliases.emplace(url, own ? *own : path);
    }
    return aliases;
}

std::string nginx_redirect_map(const AliasMap& aliases, const UrlQueue& queue, const ProjectConfig* project) {
    std::string text;
    // Aliases come in hash order, so their lines may be arranged differently from run to run; only
    // the order of the three groups is fixed.
    for (const auto& [alias, target] : aliases) append_map_line(text, nginx_map_line(alias, target));
    for (const std::string& line : queue.get_nginx_redirect_url_map()) append_map_line(text, line);
    if (const auto* redirects = project_redirects(project))
        for (const RedirectItem& item : *redirects)
            append_map_line(text, nginx_map_line(item.source, item.destination));
    return text;
}

std::string nginx_rewrite_map(const UrlQueue& queue) {
    std::string text;
    for (const std::string& line : queue.get_nginx_rewrite_url_map()) append_map_line(text, line);
    return text;
}

VercelConfig vercel_config(const AliasMap& aliases, const UrlQueue& queue, const ProjectConfig* project) {
    VercelConfig config;
    for (const auto& [alias, target] : aliases)
        config.redirects.push_back(RedirectItem{.source = alias, .destination = target, .permanent = false});
    for (auto& [source, destination] : queue.get_vercel_redirect_url_map())
        config.redirects.push_back(RedirectItem{.source = source, .destination = destination, .permanent = true});
    if (const auto* redirects = project_redirects(project))
        config.redirects.insert(config.redirects.end(), redirects->begin(), redirects->end());
    for (auto& [source, destination] : queue.get_vercel_rewrite_url_map())
        config.rewrites.push_back(RewriteItem{.source = source, .destination = destination});
    return config;
}

std::string vercel_json(const VercelConfig& config) {
    std::string text;
    base::json::Writer w(text, base::json::Style::Pretty);
    w.begin_object();
    w.key("redirects").begin_array();
    for (const RedirectItem& item : config.redirects) vantle_publish_core::config::write_json(w, item);
    w.end_array();
    w.key("rewrites").begin_array();
    for (const RewriteItem& item : config.rewrites) vantle_publish_core::config::write_json(w, item);
    w.end_array();
    w.end_object();
    return text;
}

std::string publish_map_json(const UrlQueue& queue) {
    std::string text;
    base::json::Writer w(text, base::json::Style::Pretty);
    w.begin_array();
    for (const auto& meta : queue.get_success_map()) base::json::form::write(w, meta);
    w.end_array();
    return text;
}

base::Result<void> write_rule_files(RuleFileSwitches switches, const std::filesystem::path& dist, const UrlQueue& queue,
                                    const publish_runtime::PublishRuntime& runtime) {
    const auto& engine = *runtime.engine();
    if (switches.nginx_map) {
        // The raw project pointer is used only inside this statement, and a temporary that
        // project_config() may return lives until the statement ends.
        const std::string redirects =
            nginx_redirect_map(current_aliases(runtime), queue, engine.project_config().get());
        if (auto written = write_rule_file(dist / "nginx_redirect_url_map.conf", redirects,
                                           "write nginx redirect url map failed", "export nginx url redirect map to: ");
            !written)
            return written;
        if (auto written = write_rule_file(dist / "nginx_rewrite_url_map.conf", nginx_rewrite_map(queue),
                                           "write nginx rewrite url map failed", "export nginx rewrite url map to: ");
            !written)
            return written;
    }
    // Reads the aliases again instead of sharing those of the nginx step; export_site calls this
    // under its index hold, so that both reads see the same state.
    if (switches.vercel) {
        const std::string text =
            vercel_json(vercel_config(current_aliases(runtime), queue, engine.project_config().get()));
        if (auto written = write_rule_file(dist / "vercel.json", text, "write vercel url rewrite failed",
                                           "export vercel url map to: ");
            !written)
            return written;
    }
    if (switches.publish_map) {
        if (auto written = write_rule_file(dist / "publish_map.json", publish_map_json(queue),
                                           "write publish map failed", "export publish map to: ");
            !written)
            return written;
    }
    return {};
}

}  // namespace vantle_publish::export_
