#pragma once
// The content-type correction of the site servers: an answer whose media type is missing or only
// "application/octet-stream" receives the type of its path's extension, looked up in the
// extension table of `base::mime`.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/server.hpp"

namespace vantle_publish::serve {

// The media type of the extension of the path's last component (ASCII case ignored), or nothing:
// a name without an extension, a leading dot only (".hidden"), an extension that is no UTF-8 or
// that the table does not know.
std::optional<std::string> infer_mime_from_path(const std::filesystem::path& path);

// `response` with the media type of `path` (the request path as the serving folder sees it, its
// query left out) when it is missing or exactly "application/octet-stream" and `path` does not end
// in "/": the type of `base_folder` joined with `path` without its leading "/". Without a base
// folder, or with a type already set, the response is unchanged; where the extension gives no type,
// WARN "detect mime failed: {joined path}" and unchanged. The status is not looked at.
base::http::Response overwrite_content_type(const std::optional<std::filesystem::path>& base_folder,
                                            std::string_view path, base::http::Response response);

// The base folder of the correction, asked for each answer.
using BaseFolder = std::function<std::optional<std::filesystem::path>()>;

// Middleware that corrects every answer of `inner` with `overwrite_content_type`, the path being the
// request path less `mount` (the prefix under which `inner` is mounted, "" at the root).
std::shared_ptr<base::http::Handler> correct_content_type(std::shared_ptr<base::http::Handler> inner,
                                                          BaseFolder base_folder, std::string mount = {});

}  // namespace vantle_publish::serve
