#pragma once
// The two fallbacks of the dist file server, for what its static-folder service does not answer.
// Both take the request path exactly as it arrived (no percent-decoding), answer 404 "Not Found:
// {target}" for a path holding a ".." component, open their file beneath the dist folder (links
// followed only inside it) and read it whole, as UTF-8, on the runtime's blocking pool: a file
// that cannot be read or is no UTF-8 gives 404 with an empty body. They serve whatever method
// reaches them: the dist server passes on GET and HEAD only.

#include <memory>
#include <string>

#include "base/async/runtime.hpp"
#include "base/http/server.hpp"

namespace vantle_publish::serve {

// A ".html" page (suffix compared case-sensitively) that is not where the path says, looked up in
// hashed folders: for /dir/name.html, dir/{h[0..2]}/{h[2..4]}/name.html with h the SHA-256 of
// "name.html" as sent; DEBUG "try fallback hash path, from: {path}, to: {target}". No ".html"
// suffix, no folder part, or no such file: 404 "Not Found: {target}". `folder` carries no
// trailing "/".
std::shared_ptr<base::http::Handler> try_fallback_hash_path(base::async::Runtime& runtime, std::string folder);

// A path ending in "/" answered by the index.html of that folder, as HTML; INFO "try fallback
// index: {file}". Any other path: 404 "Not Found: {target}". `folder` carries no trailing "/".
std::shared_ptr<base::http::Handler> try_fallback_index(base::async::Runtime& runtime, std::string folder);

}  // namespace vantle_publish::serve
