#pragma once
// The description of one theme load, from the site settings.

#include "base/err/error.hpp"
#include "vantle_publish/serve/serve_args.hpp"
#include "vantle_publish_core/theme/types.hpp"

namespace vantle_publish::theme_resolve {

// The folders of the site and its theme as texts (invalid UTF-8 replaced): host paths, theme,
// templates, manifests, template images, extend templates and dcards, the language-pack folders
// (templates, then the extend folders that exist), the asset URL prefix, the render script and
// the text of vantle-theme.yaml when it is a regular file. Creates the dist folder when missing.
// The first failing getter's error, or "read theme config failed: {}" (the path) over the read
// error. Blocking.
base::Result<vantle_publish_core::theme::types::ThemeLoadSpec> resolve_theme_load_spec(const serve::ServeArgs& args);

}  // namespace vantle_publish::theme_resolve
