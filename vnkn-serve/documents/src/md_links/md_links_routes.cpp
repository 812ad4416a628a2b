#include "md_links/md_links_routes.hpp"

#include "httpd/pool_work.hpp"
#include "httpd/route_rows.hpp"
#include "md_links/envelopes.hpp"
#include "md_links/forms.hpp"
#include "md_links/link_dest.hpp"

namespace vnkn_serve::httpd {

namespace {

using namespace md::qomx_links;

// The destinations scanned on the blocking pool; a failed scan task answers an empty list.
OkListLinkDests md_list_link_dests(const Call&, ListLinkDestsForm form) {
    auto work = [&] { return list_md_link_dests(form.content); };
    auto done = run_unit(next_task_id(), work);
    ListLinkDestsOut out;
    if (!done) return OkListLinkDests{true, std::move(out)};
    out.items.reserve(done->size());
    for (auto& d : *done) {
        out.items.push_back({std::move(d.dest), d.is_image ? "image" : "link", d.dest_start, d.dest_end});
    }
    return OkListLinkDests{true, std::move(out)};
}

// The text rewritten on the blocking pool. A failed task answers 400 (code "join") rather than an empty
// text, which an editor would save over the note.
Answer<OkRewriteLinkDests, ErrFs> md_rewrite_link_dests(const Call&, RewriteLinkDestsForm form) {
    auto work = [&] { return rewrite_link_dests(form.content, form.replacements); };
    auto done = run_unit(next_task_id(), work);
    if (!done) return fs::FsError{"join", done.error().message()};
    return RewriteLinkDestsOut{std::move(*done)};
}

}  // namespace

std::vector<Route> md_links_routes() {
    return {
        post<&md_list_link_dests>("/md/list-link-dests", "md_list_link_dests"),
        post<&md_rewrite_link_dests>("/md/rewrite-link-dests", "md_rewrite_link_dests"),
    };
}

}  // namespace vnkn_serve::httpd
