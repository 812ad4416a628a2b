/*
 * Lists the find and replace routes as table rows. Each row pairs a path and a route name with the
 * form it reads and the reply type it declares, which for /find/sse is a stream.
 */
#include "find/find_routes.hpp"

#include "find/envelopes.hpp"
#include "httpd/route_rows.hpp"
#include "vnkn_serve/find/forms.hpp"

namespace vnkn_serve::httpd {

// Not built yet: each route reads its form and answers 501.
std::vector<Route> find_routes() {
    return {
        pending_post<FindForm, Answer<OkFind, ErrFs>>("/find", "find_batch"),
        pending_post<FindForm, Stream<>>("/find/sse", "find_sse", "SSE stream of FoundedItem (event: match)"),
        pending_post<ReplaceForm, Answer<OkReplace, ErrFs>>("/find/replace", "find_replace"),
        pending_post<FindPreviewForm, Answer<OkPreview, ErrFs>>("/find/preview", "find_preview"),
    };
}

}  // namespace vnkn_serve::httpd
