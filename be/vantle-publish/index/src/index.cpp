/*
 * Gives a post only when the underlying look-up reports one found; every other outcome becomes
 * null, so callers cannot tell them apart.
 */
#include "vantle_publish_core/index.hpp"

namespace vantle_publish_core::index {

SharedPost PostIndex::find_by_slug(std::string_view slug) const {
    auto found = lookup_by_slug(slug);
    return found.found_one() ? found.one() : nullptr;
}

SharedPost PostIndex::find_by_title_ci(std::string_view title) const {
    auto found = lookup_by_title_ci(title);
    return found.found_one() ? found.one() : nullptr;
}

}  // namespace vantle_publish_core::index
