#pragma once
// Media for templates and posts: the template functions `media`, `media_remote`,
// `media_dimension` and `lang`, the filters `thumbnail` and `date`, and the attributes of one
// local image of a post.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vantle_publish_core/render/util.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::media_vexa {

// "{message}: {error}" as a plain template error.
::vexa::Error vexa_err_chain(std::string_view message, const base::Error& error);

// The bodies of the template functions of the same names; the script host calls them too.
::vexa::Result<base::json::Value> media(const render::RenderSite& engine, const ::vexa::Args& args);
::vexa::Result<base::json::Value> media_remote(const render::RenderSite& engine, const ::vexa::Args& args);
::vexa::Result<base::json::Value> media_dimension(const render::RenderSite& engine, const ::vexa::Args& args);

// Registers media_remote, media_dimension, date, thumbnail, media and lang on `te`, replacing
// entries of those names. Each keeps a weak handle: the engine owns the template set.
void register_host_media_vexa(const std::shared_ptr<render::RenderSite>& engine, ::vexa::Vexa& te);

using ImageAttrs = std::map<std::string, std::string>;

// The attributes of a post's local image once it is published: its URL and "{}px" sizes (lazily
// loaded when the options say so). Nothing for an external or unresolvable source or a file
// that is no image.
std::optional<ImageAttrs> media_replacement(const render::RenderSite& engine, std::string_view src,
                                            std::string_view post_path, const util::ContentOptions& options);

// Whether a source is served from elsewhere: "//…", "http://…" or "https://…".
bool is_external_src(std::string_view src);

}  // namespace vantle_publish_core::render::media_vexa
