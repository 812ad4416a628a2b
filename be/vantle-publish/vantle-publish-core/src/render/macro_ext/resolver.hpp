#pragma once
// Where an include block's source lives: a file under the site's content root, found from the
// root ("/…") or from the including note's folder, never outside the root.

#include <string_view>

#include "base/err/error.hpp"
#include "render/macro_ext/types.hpp"

namespace vantle_publish_core::render::macro_ext {

// The file's text, logical path and folder. Both the file and the root are resolved through
// symbolic links before the file is tested to lie under the root; its size is taken from the
// render's byte budget before it is read.
base::Result<ResolvedIncludeSource> resolve_include_source(const MacroRenderCtx& ctx, std::string_view source);

}  // namespace vantle_publish_core::render::macro_ext
