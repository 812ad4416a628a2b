#pragma once
// The files an export writes beside its pages: the nginx redirect and rewrite maps, vercel.json
// and publish_map.json, from the crawl's queue, the aliases of the post index and the redirects
// of the project configuration. Each file is written whole through a temporary file; the first
// that fails ends the run, those written before stay.

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish_core/config.hpp"
#include "vantle_publish_core/export/url_queue.hpp"
#include "vantle_publish_core/memory_index/url_map.hpp"

namespace vantle_publish::export_ {

using vantle_publish_core::export_::url_queue::UrlQueue;

// Alias URL -> the URL it stands for: every URL of the map that is not its post's own URL,
// pointing at that post's own URL, or at the logical path when the post has none.
using AliasMap = std::unordered_map<std::string, std::string>;
AliasMap url_alias_map_from_snapshot(const vantle_publish_core::memory_index::url_map::UrlMap& urls);

struct VercelConfig {
    std::vector<vantle_publish_core::config::RedirectItem> redirects;
    std::vector<vantle_publish_core::config::RewriteItem> rewrites;
};

// Which of the files to write.
struct RuleFileSwitches {
    bool nginx_map = false;
    bool vercel = false;
    bool publish_map = false;
};

// Lines "{source}\t{destination};" joined by "\n": the aliases, the queue's redirect rules, then
// the project's redirects in their order.
std::string nginx_redirect_map(const AliasMap& aliases, const UrlQueue& queue,
                               const vantle_publish_core::config::ProjectConfig* project);
// The queue's rewrite rules as lines.
std::string nginx_rewrite_map(const UrlQueue& queue);
// Redirects: the aliases (not permanent), the queue's redirect rules (permanent), the project's
// redirects as configured; rewrites: the queue's rewrite rules.
VercelConfig vercel_config(const AliasMap& aliases, const UrlQueue& queue,
                           const vantle_publish_core::config::ProjectConfig* project);
// Pretty JSON (two spaces, no final line feed): {"redirects": [...], "rewrites": [...]}.
std::string vercel_json(const VercelConfig& config);
// The queue's fetched pages as a pretty JSON array.
std::string publish_map_json(const UrlQueue& queue);

// Writes the switched-on files into `dist` in the order nginx_redirect_url_map.conf,
// nginx_rewrite_url_map.conf, vercel.json, publish_map.json, reading the index snapshot and the
// project configuration afresh for each map that needs them, and logs each path. Errors: "write
// nginx redirect url map failed", "write nginx rewrite url map failed", "write vercel url rewrite
// failed", "write publish map failed", each over the file's own error.
base::Result<void> write_rule_files(RuleFileSwitches switches, const std::filesystem::path& dist, const UrlQueue& queue,
                                    const publish_runtime::PublishRuntime& runtime);

}  // namespace vantle_publish::export_
