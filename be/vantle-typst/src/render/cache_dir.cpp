/*
 * Picks the default cache folder from the environment afresh on each call; it only builds the path
 * and does not create the folder.
 */
#include "render/cache_dir.hpp"

#include <cstdlib>

namespace vantle_typst::render {

std::filesystem::path default_cache_dir() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "vantle-typst";
    if (const char* home = std::getenv("HOME")) return std::filesystem::path(home) / ".cache" / "vantle-typst";
    return std::filesystem::path(".cache") / "vantle-typst";
}

}  // namespace vantle_typst::render
