#pragma once
// Where an include block's source lives: a file under the site's content root, found from the
// root ("/…") or from the including note's folder, never outside the root.

#include <string_view>

#include "base/err/error.hpp"
#include "render/macro_ext/types.hpp"

namespace vantle_publish_core::render::macro_ext {

// The file's text, logical path and folder. The path is taken lexically under the root and the
// file opened once beneath the root's descriptor, links followed only while they stay inside;
// its size is taken from the render's byte budget before it is read from that descriptor.
base::Result<ResolvedIncludeSource> resolve_include_source(const MacroRenderCtx& ctx, std::string_view source);

}  // namespace vantle_publish_core::render::macro_ext
