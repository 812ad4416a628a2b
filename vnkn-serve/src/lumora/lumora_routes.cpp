#include "lumora/lumora_routes.hpp"

#include "httpd/route_rows.hpp"
#include "lumora/envelopes.hpp"
#include "lumora/forms.hpp"

namespace vnkn_serve::httpd {

// Not built yet: each route reads its form and answers 501.
std::vector<Route> lumora_routes() {
    return {pending_post<lumora_thumbs::LumoraPrepareAssetsForm, Answer<OkLumoraPrepareAssets, ErrFs>>(
        "/lumora/prepare-assets", "lumora_prepare_assets")};
}

}  // namespace vnkn_serve::httpd
