#pragma once
// The post a theme function's argument names: by id, logical path, folder path or wiki link,
// relative to the current page or absolute.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render::vexa_funcs {
class ThemeApiSite;
}

namespace vantle_publish_core::render::vexa_funcs {

// The log target of the theme functions.
inline constexpr std::string_view log_target = "vantle_publish_core::render::vexa_funcs";

// The single-post query of the theme API.
struct FetchPostArgs {
    std::optional<std::string> id;
    std::optional<std::string> path;
    std::optional<bool> lazy_img;
    std::optional<std::string> exclude_tags;
    std::optional<bool> allow_missing;
};

// The post, or nullptr when none matches.
base::Result<domain::SharedPost> fetch_post_core(const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine,
                                                 const ::vexa::Args& args);

// The raw argument trimmed, or the logical path its wiki link names.
base::Result<std::string> resolve_post_path_arg(const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine,
                                                std::string_view raw, const ::vexa::Args& args);

// The logical path of the post a wiki-link target names; `label` names the argument in errors.
base::Result<std::string> resolve_wikilink_logical_path(const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine,
                                                        std::string_view target, const ::vexa::Args& args,
                                                        std::string_view label);

// Every hidden entry: "__" and keys of at least two characters starting with it.
::vexa::Args hidden_args(const ::vexa::Args& args);
// The hidden entries plus "path".
::vexa::Args post_fetch_args_for_path(const ::vexa::Args& args, std::string_view logical_path);

}  // namespace vantle_publish_core::render::vexa_funcs
