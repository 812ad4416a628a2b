#pragma once
// A freshly assembled runtime loaded with its site: the project configuration, the theme
// configuration, the templates (full mode) and the post index, one log line per decision
// (target `vantle_publish::serve`). Later changes reach the runtime through its reload jobs.

#include <memory>
#include <string_view>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/serve_args.hpp"
#include "vantle_publish/storage/fs_sync.hpp"

namespace vantle_publish::serve {

enum class PrepareMode {
    // A site about to be rendered: the theme must resolve and hold vantle-theme.yaml; templates load.
    Full,
    // The editor's workspace: the theme configuration when there is one (else a WARN), no templates.
    IndexOnly,
};

// "Full", "IndexOnly".
std::string_view prepare_mode_name(PrepareMode mode);

// An absent `lang` filled from the project file when it names one; a present one, even empty,
// stays. Blocking.
void apply_default_lang(ServeArgs& args);

// Whether a preparation takes the settings' `lang` as given, or first fills it when absent
// (`apply_default_lang`), for a caller that keeps no settings of its own.
enum class DefaultLang { Given, FromProject };

// The runtime of `args` assembled (with its index synchroniser on `io`) and loaded. Error chains:
// the assembly's and the project file path's unchanged; "prepare: load site config failed",
// "prepare: load theme config failed", "prepare: load templates failed", "prepare: content index
// cold_start failed" over the cause; in full mode the theme folder's error unchanged and "not
// found vantle-theme.yaml, expected path: {}". No runtime on any failure. Ends with INFO
// "prepare_publish_runtime done". File work runs on the blocking pool. `use` tells what the
// runtime's index serves (`storage::fs_sync::IndexUse`).
base::async::Task<base::Result<std::shared_ptr<publish_runtime::PublishRuntime>>> prepare_publish_runtime_with(
    base::async::Runtime& io, ServeArgs args, PrepareMode mode,
    storage::fs_sync::IndexUse use = storage::fs_sync::IndexUse::Site, DefaultLang lang = DefaultLang::Given);

// INFO "prepare_publish_runtime done" with content_root, lang (None / Some("..")), mode and the
// counts: posts without directory-index posts, and the index's (path, URL) pairs.
void log_prepare_done(const publish_runtime::PublishRuntime& runtime, PrepareMode mode);

// The theme file of a theme folder; error "not found vantle-theme.yaml, expected path: {}" when
// nothing is there. Blocking.
base::Result<std::filesystem::path> existing_theme_file(const std::filesystem::path& theme_dir);

}  // namespace vantle_publish::serve
