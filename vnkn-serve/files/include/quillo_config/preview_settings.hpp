#pragma once
// Rules other parts of the service apply to the configuration: the preview server's address,
// the free-port probe, the default theme, what a workspace reset keeps, and the transfer of the
// preview section onto a site's settings.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/white_space.hpp"
#include "quillo_config/config.hpp"

namespace vnkn_serve::quillo {

inline constexpr std::uint16_t PREVIEW_PORT_PROBE_START = 10025;

// From `start` up to 65534, the first port on which a listener on 127.0.0.1 opens (closed again
// at once); none when every port is taken or `start` is 65535.
std::optional<std::uint16_t> find_available_port(std::uint16_t start);

// The first non-blank of the requested address, the configured preview address and the fallback,
// trimmed; otherwise 127.0.0.1 with a free port from PREVIEW_PORT_PROBE_START, or
// "no available port from 10025".
std::expected<std::string, std::string> resolve_preview_listen(const std::optional<std::string>& requested,
                                                               const QuilloConfig& config,
                                                               const std::optional<std::string>& fallback);

// The trimmed name, or "paper" for none or a blank one.
std::string normalize_preview_theme(const std::optional<std::string>& theme);

// The entries of `__vantle` a workspace reset keeps: the site configuration, its ignore file, this
// service's configuration folder and the extension folder, and everything below them.
bool should_preserve_on_reset(std::string_view rel);

namespace detail {
inline std::optional<std::string> trimmed_non_blank(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    const std::string_view t = base::text::trim(*v);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

inline std::vector<std::string> trimmed_entries(const std::vector<std::string>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        const std::string_view t = base::text::trim(item);
        if (!t.empty()) out.emplace_back(t);
    }
    return out;
}
}  // namespace detail

// Copies the preview section onto the settings of one site of the publishing engine (any type
// with the settings' members, such as the engine's own site settings); other members stay.
template <class SiteSettings>
void apply_preview_to_serve_args(SiteSettings& site, const PreviewConfig& p) {
    if (p.base_prefix) site.base_prefix = *p.base_prefix;
    site.theme = normalize_preview_theme(p.theme);
    if (auto v = detail::trimmed_non_blank(p.theme_dir)) site.theme_dir = std::move(*v);
    if (auto v = detail::trimmed_non_blank(p.lang)) site.lang = std::move(*v);
    if (auto v = detail::trimmed_non_blank(p.cdn_prefix)) site.cdn_prefix = std::move(*v);
    if (auto v = detail::trimmed_non_blank(p.title_selector)) site.title_selector = std::move(*v);
    site.lazy_img = p.lazy_img;
    site.relative_link = p.relative_link;
    site.ignore_dcard_errors = p.ignore_dcard_errors;
    site.publish_map = p.with_publish_map;
    site.nginx_map = p.with_nginx_map;
    site.vercel = p.with_vercel;
    site.export_workers = static_cast<decltype(site.export_workers)>(p.export_workers);
    if (p.start_urls) {
        auto urls = detail::trimmed_entries(*p.start_urls);
        if (!urls.empty()) site.start_urls = std::move(urls);
    }
    site.stop_urls = p.stop_urls ? detail::trimmed_entries(*p.stop_urls) : std::vector<std::string>{};
}

}  // namespace vnkn_serve::quillo
