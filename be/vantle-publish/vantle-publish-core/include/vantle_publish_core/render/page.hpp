#pragma once
// Checks on a finished page.

#include <string_view>
#include <vector>

#include "vantle_publish_core/render/error.hpp"

namespace vantle_publish_core::render::page {

// Every a[href] whose trimmed target is neither a fragment, an absolute path, a web or script
// address nor any other "scheme://" address, in document order; targets percent-decoded.
std::vector<error::RelativeLinkHit> find_relative_links(std::string_view html);

}  // namespace vantle_publish_core::render::page
