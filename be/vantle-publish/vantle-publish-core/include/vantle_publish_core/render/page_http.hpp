#pragma once
// The page view of the preview site: one page request bounded by VANTLE_PREVIEW_REQUEST_TIMEOUT_SECS
// (read per request), a slot of the engine's preview render semaphore, the parse-error report
// (503), the folder form of paths that are neither folders nor HTML pages (307, or 400 for a path
// with a control byte), then the page
// rendered on the runtime's blocking pool (or where the request arrived: `RenderPlace`) with the
// headers `x-template-path` and `x-page-id`.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/message.hpp"
#include "tpls/i18n.hpp"

namespace base::async {
class Runtime;
}
namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vantle_publish_core::render::page_http {

inline constexpr std::uint64_t kDefaultTimeoutSecs = 120;
inline constexpr std::uint64_t kMinTimeoutSecs = 5;

// The time-out in seconds for a value of VANTLE_PREVIEW_REQUEST_TIMEOUT_SECS: an optional "+" and
// decimal digits (an unsigned 64-bit number), at least 5; anything else (none included) gives 120.
std::uint64_t request_timeout_secs(std::optional<std::string_view> value);

// The answer to a page path that names neither a folder ("/" at the end) nor an HTML page (".html"
// at the end, case-sensitive): 307 to the path with one "/" in front and one after, as
// `base::http::same_origin_location` writes it (so the target stays on this server), or 400 for a
// path holding a control byte. Nothing for folders and pages.
std::optional<base::http::Response> folder_form_redirect(std::string_view page_path);

// Where a page renders. `BlockingPool`: on the runtime's blocking pool, the server's thread free
// meanwhile. `ArrivingThread`: on the server's thread that took the request, which it blocks
// (the page goes out without a hand-over between threads); only for a server whose threads carry
// nothing that may not wait for a render: the export's private preview server, whose connections
// are the crawl's own. There the time-out's 504 comes when the render stops at its next wait.
enum class RenderPlace { BlockingPool, ArrivingThread };

// The handler of the site index ("/") when `file_route` is false, else of the `file` capture.
// The engine and the runtime must outlive the handler's requests.
std::shared_ptr<tpls::i18n::LangHandler> page_view(std::shared_ptr<engine::PublishEngine> engine,
                                                   base::async::Runtime& runtime, bool file_route,
                                                   RenderPlace place = RenderPlace::BlockingPool);

}  // namespace vantle_publish_core::render::page_http
