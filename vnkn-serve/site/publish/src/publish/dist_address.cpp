/*
 * Works out where the dist server listens and which URL the user opens. A start calls
 * resolve_dist_listen first and hands its result to site_root_url, so a probed port reaches the
 * URL too.
 */
#include "publish/dist_address.hpp"

#include <fmt/format.h>

#include "base/text/white_space.hpp"
#include "quillo_config/preview_settings.hpp"
#include "quillo_utils/rel_path.hpp"
#include "vantle_publish_core/export/preview.hpp"

namespace vnkn_serve::publish::serve {

fs::FsResult<std::string> resolve_dist_listen(const std::optional<std::string>& configured) {
    if (auto given = quillo::detail::trimmed_non_blank(configured)) return std::move(*given);
    const auto port = quillo::find_available_port(kDistPortProbeStart);
    if (!port) return fs::fs_fail("publish_serve", fmt::format("no available port from {}", kDistPortProbeStart));
    return fmt::format("127.0.0.1:{}", *port);
}

std::string site_root_url(std::string_view listen, const std::optional<std::string>& base_prefix) {
    std::string origin = vantle_publish_core::export_::preview::preview_http_origin(listen);
    const std::string_view prefix =
        rel_path::without_outer_slashes(base_prefix ? base::text::trim(*base_prefix) : std::string_view());
    if (!prefix.empty()) {
        while (origin.ends_with('/')) origin.pop_back();
        return fmt::format("{}/{}/", origin, prefix);
    }
    if (!origin.ends_with('/')) origin += '/';
    return origin;
}

}  // namespace vnkn_serve::publish::serve
