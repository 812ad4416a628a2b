#pragma once
// The theme of an open site loaded: its theme file found, its configuration and then its
// templates loaded into the runtime, as every full preparation and preview readiness step does.

#include <memory>
#include <string_view>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vantle_publish::serve {

// How one caller names its steps in the log and in its errors.
struct ThemeLoadStep {
    // Goes before ": load theme config failed" and ": load templates failed".
    std::string_view stage;
    // Goes before "use theme config: {}" in the INFO line.
    std::string_view log_prefix;
    // The context of the theme folder's own failure; empty: none.
    std::string_view theme_dir_context;
};

// The theme file of `args` (`existing_theme_file` of its theme folder, found on the blocking pool),
// INFO "{log_prefix}use theme config: {}", its configuration, then the templates
// (`hot_load_templates`). What a failing step's predecessors loaded stays.
base::async::Task<base::Result<void>> load_theme_and_templates(base::async::Runtime& io, const ServeArgs& args,
                                                               std::shared_ptr<publish_runtime::PublishRuntime> runtime,
                                                               ThemeLoadStep step);

}  // namespace vantle_publish::serve
