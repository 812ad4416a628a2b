#pragma once
// An open site made ready for the preview: everything loaded again (the cold reload of every
// preview start), or only the theme configuration and templates that an index-only opening
// left out. Log target `vantle_publish::serve`; what a failing step's predecessors loaded stays.

#include <memory>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vantle_publish::serve {

// With the runtime's own settings: project configuration, theme configuration, templates and a
// cold start of the index, as a full preparation does, on the existing runtime (INFO "work dir:
// {}", "theme dir: {}, dev mode: {}", "use vantle config: {}", "use theme config: {}", ...,
// "prepare_publish_runtime done" with mode=Full). Error chains: the project file path's
// unchanged; "cold_reload: load site config failed", "cold_reload: resolve theme dir",
// "cold_reload: load theme config failed", "cold_reload: load templates failed", "cold_reload:
// content index cold_start failed" over the cause; "not found vantle-theme.yaml, expected path: {}".
base::async::Task<base::Result<void>> cold_reload_preview_runtime(
    base::async::Runtime& io, std::shared_ptr<publish_runtime::PublishRuntime> runtime);

// The theme configuration and templates (INFO "ensure_preview: use theme config: {}"). Error
// chains: "resolve theme dir for preview", "ensure_preview: load theme config failed",
// "ensure_preview: load templates failed" over the cause; "not found vantle-theme.yaml, expected
// path: {}".
base::async::Task<base::Result<void>> ensure_preview_templates(
    base::async::Runtime& io, const ServeArgs& args, std::shared_ptr<publish_runtime::PublishRuntime> runtime);

}  // namespace vantle_publish::serve
