#pragma once
// A handler that serves the files of one folder, for the routes or the fallback of a
// `SiteRouter`.
//
// Only GET and HEAD are served; any other method is answered 405 with "allow: GET,HEAD" and not
// passed on. The path looked up is the capture of the route that matched (already decoded by the
// router), or the request path percent-decoded where no capture matched. A path holding a ".."
// component, a NUL or a backslash is answered 404. A folder is answered by its "index.html"; a
// folder asked for without a trailing "/" is redirected (307) to the path with it, the query
// kept, the path made a same-origin target (`same_origin_location`: "//evil.com" goes to
// "/evil.com/"), or answered 400 when it holds a control byte. Files are opened beneath the folder's descriptor, links followed only while they stay
// inside it, and sent from that descriptor in 64 KiB pieces with the media type of their
// extension (`base::mime`), "application/octet-stream" for an unknown one. What the folder does
// not hold (a missing file, a link out, something that is no regular file) passes on to
// `on_miss`, or is answered 404 without one.
//
// The folder is opened anew for each request, so it may appear or go after the handler is built.
// The opens are short system calls made on the I/O thread.

#include <filesystem>
#include <memory>

#include "base/http/server.hpp"

namespace base::http {

std::shared_ptr<Handler> static_folder(std::filesystem::path folder, std::shared_ptr<Handler> on_miss = nullptr);

}  // namespace base::http
