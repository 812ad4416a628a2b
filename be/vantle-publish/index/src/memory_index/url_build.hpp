#pragma once
// The canonical URL of a post.

#include <optional>
#include <string>
#include <string_view>

#include "vantle_publish_core/dir_config.hpp"
#include "vantle_publish_core/domain.hpp"

namespace vantle_publish_core::memory_index::url_build {

// "{prefix}/{names...}/{file}.html"; nothing for a draft.
std::optional<std::string> compute_post_url(const domain::PostItem& post, const dir_config::DirConfigMerge* merged,
                                            std::string_view base_prefix);

}  // namespace vantle_publish_core::memory_index::url_build
