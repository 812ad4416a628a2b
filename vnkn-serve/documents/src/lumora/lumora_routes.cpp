#include "lumora/lumora_routes.hpp"

#include "httpd/pool_work.hpp"
#include "httpd/route_rows.hpp"
#include "lumora/envelopes.hpp"
#include "lumora/forms.hpp"
#include "lumora/prepare_assets.hpp"

namespace vnkn_serve::httpd {

namespace {

// The images prepared on the blocking pool; a LumoraThumbsError answers 400 with its code and
// message, as does a failed preparation task (code "join").
Answer<OkLumoraPrepareAssets, ErrFs> lumora_prepare_assets(const Call&, lumora_thumbs::LumoraPrepareAssetsForm form) {
    auto work = [&] { return lumora_thumbs::prepare_assets(form); };
    auto done = run_unit(next_task_id(), work);
    if (!done) return fs::FsError{"join", done.error().message()};
    if (!*done) return fs::FsError{done->error().code, done->error().message};
    return std::move(**done);
}

}  // namespace

std::vector<Route> lumora_routes() { return {post<&lumora_prepare_assets>("/lumora/prepare-assets", "lumora_prepare_assets")}; }

}  // namespace vnkn_serve::httpd
