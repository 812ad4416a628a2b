#include "theme/theme_routes.hpp"

#include "httpd/route_rows.hpp"
#include "theme/envelopes.hpp"
#include "theme/forms.hpp"

namespace vnkn_serve::httpd {

// Not built yet: each route reads its form and answers 501.
std::vector<Route> theme_routes() {
    return {
        // The catalogue's failure is documented under 502; the route answers it with 400.
        error_documented_as(pending_get<Answer<OkThemeCatalog, ErrFs>>("/theme/catalog", "theme_catalog"), 502),
        pending_post<ThemeExistsForm, Answer<OkThemeExists, ErrFs>>("/theme/exists", "theme_exists"),
    };
}

}  // namespace vnkn_serve::httpd
