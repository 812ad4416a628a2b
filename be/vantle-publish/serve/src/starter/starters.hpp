#pragma once
// The reload jobs of a site, each over the paths it needs from the site settings. A starter
// fails, before any job starts, when such a path cannot be determined. Log target
// `vantle_publish::serve`.

#include <memory>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "starter/notify_job.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/job_handle.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vantle_publish::serve {

using SharedRuntime = std::shared_ptr<publish_runtime::PublishRuntime>;

// "TemplateParse": the templates folder, the extend folder when it is one now, and the theme's
// assets-manifest.json and img-manifest.json; reloads the templates once for the notices queued
// together. Error "template dir not found" over the cause; the extend or manifest folder's error.
base::Result<JobHandle> start_template_watcher(base::async::Runtime& io, const ServeArgs& args,
                                               const SharedRuntime& runtime, const SubscriptionSource& source);

// "PostParse": the content folder, without what lies under a folder or file of it whose name
// begins with "__"; one change of the index per notice, a rescan after a lag.
base::Result<JobHandle> start_content_watcher(base::async::Runtime& io, const ServeArgs& args,
                                              const SharedRuntime& runtime, const SubscriptionSource& source);

// "PostFixParse": the content folder, everything below it included; the front-matter fix of the
// notes each notice names (see fix_front_matter).
base::Result<JobHandle> start_content_fix_watcher(base::async::Runtime& io, const ServeArgs& args,
                                                  const SharedRuntime& runtime, const SubscriptionSource& source);

// "ConfigParse": the project file (INFO "use vantle config: {}"); the error of finding it.
base::Result<JobHandle> start_vantle_config_watcher(base::async::Runtime& io, const ServeArgs& args,
                                                    const SharedRuntime& runtime, const SubscriptionSource& source);

// "ThemeParse": vantle-theme.yaml of the theme folder (INFO "use theme config: {}"); the theme
// folder's error, or "not found vantle-theme.yaml, expected path: {}".
base::Result<JobHandle> start_theme_config_watcher(base::async::Runtime& io, const ServeArgs& args,
                                                   const SharedRuntime& runtime, const SubscriptionSource& source);

}  // namespace vantle_publish::serve
