#pragma once
// The default cache folder of the typesetting side (Typst packages of formula batches).

#include <filesystem>

namespace vantle_typst::render {

// `XDG_CACHE_HOME`/vantle-typst when that is set and not empty, else `HOME`/.cache/vantle-typst
// when `HOME` is set, else the relative .cache/vantle-typst.
std::filesystem::path default_cache_dir();

}  // namespace vantle_typst::render
