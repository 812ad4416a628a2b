#pragma once
// The static export of a site: a running preview server of the site crawled into its dist
// folder, with the extend pages, the rule files and the page map beside the pages and, when the
// site configuration asks for it, the search index of the exported pages pushed afterwards.
//
// The caller prepares the dist folder and the preview server and waits for it; the export waits
// for the server again (120 s), probes the first entry page, crawls,
// copies the extend pages, writes nginx_redirect_url_map.conf and nginx_rewrite_url_map.conf
// (`nginx_map`), vercel.json (`vercel`) and publish_map.json (`publish_map`), logs the failed
// pages and the totals, pushes the search index and logs "Elapsed time: {}" (target
// `vantle_publish::export`). The dist folder is never emptied; what was written before a failure
// stays. Dropping the awaiting task cancels the export at its next wait. From the probe to the last
// rule file the runtime's index takes in no change of the notes (they wait for the export's hold
// on its synchroniser), so every page and rule file is made from one state of the index.
//
// Result: true when every page was exported, false when some pages failed (they never fail the
// export). Errors, outermost context first: the dist folder's own error; "wait preview ready
// before export"; "not support absolute url entrypoint" (an entry starting with "http://" or
// "https://", refused before any request); "probe export entry page"; the URL queue's refusals
// ("no entrypoints", "invalid entrypoint {}, {}"); the crawl's own error; "copy extend pages
// failed"; "write nginx redirect url map failed", "write nginx rewrite url map failed", "write
// vercel url rewrite failed", "write publish map failed"; the brand folder's own error. A failed
// search push is only logged.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vantle_publish::export_ {

// `origin`: "http://" and the preview server's listen address. `rt` runs the crawl's page tasks
// and the search push; it and `runtime` outlive the export. `shown_dist`: the folder the closing
// line "Exported to: {}" names, for a caller that builds into `args`' dist folder and then puts
// the tree in place elsewhere; that dist folder itself when none.
base::async::Task<base::Result<bool>> export_with_runtime(base::async::Runtime& rt, serve::ServeArgs args,
                                                          std::string origin,
                                                          std::shared_ptr<publish_runtime::PublishRuntime> runtime,
                                                          std::optional<std::filesystem::path> shown_dist = {});

// The same, with the time the export began (for its elapsed-time line).
base::async::Task<base::Result<bool>> export_site(base::async::Runtime& rt, serve::ServeArgs args, std::string origin,
                                                  std::shared_ptr<publish_runtime::PublishRuntime> runtime,
                                                  std::chrono::steady_clock::time_point started,
                                                  std::optional<std::filesystem::path> shown_dist = {});

}  // namespace vantle_publish::export_
