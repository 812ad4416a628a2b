/*
 * Works out the values that are actually used from settings that may be absent or blank: the
 * preview address, the theme name and the publish folder, and also which paths a reset keeps. The
 * address comes from the first usable setting, or else from a probe that tries loopback ports
 * upward until one can be listened on. Apart from that probe, the functions work on their
 * arguments alone.
 */
#include "quillo_config/preview_settings.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "quillo_utils/rel_path.hpp"

namespace vnkn_serve::quillo {
namespace {

// Tries the port for real and closes the socket again, so the answer holds for that moment and
// reserves nothing. The later bind by the server can still fail. Failing to get a socket counts as
// the port being unavailable.
bool listener_opens(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Listening is part of the test because, with SO_REUSEADDR set, a bind may succeed on a port
    // where listening is then refused.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::optional<std::uint16_t> find_available_port(std::uint16_t start) {
    // 65534 is the last port tried; a `start` of 65535 tries none and gives nothing.
    for (std::uint32_t port = start; port <= 65534; ++port)
        if (listener_opens(static_cast<std::uint16_t>(port))) return static_cast<std::uint16_t>(port);
    return std::nullopt;
}

std::expected<std::string, std::string> resolve_preview_listen(const std::optional<std::string>& requested,
                                                               const QuilloConfig& config,
                                                               const std::optional<std::string>& fallback) {
    // The order is the precedence: the request, then the configuration, then the fallback. A blank
    // candidate is passed over like an absent one, and the text chosen is not parsed here.
    for (const auto* candidate : {&requested, &config.preview.listen, &fallback})
        if (auto v = detail::trimmed_non_blank(*candidate)) return std::move(*v);
    if (auto port = find_available_port(PREVIEW_PORT_PROBE_START)) return "127.0.0.1:" + std::to_string(*port);
    return std::unexpected("no available port from " + std::to_string(PREVIEW_PORT_PROBE_START));
}

std::string normalize_preview_theme(const std::optional<std::string>& theme) {
    return detail::trimmed_non_blank(theme).value_or("paper");
}

bool should_preserve_on_reset(std::string_view rel_in) {
    static constexpr std::array<std::string_view, 4> keep = {"__vantle/vantle.yaml", "__vantle/.gitignore",
                                                             "__vantle/quillo", "__vantle/extend"};
    const std::string rel = rel_path::normalize_rel_path(rel_in);
    // The character after the entry must be a slash or the end, so that whole path components
    // match: `__vantle/quillo/a.json` is kept, `__vantle/quillo2` is not.
    for (std::string_view entry : keep)
        if (rel.starts_with(entry) && (rel.size() == entry.size() || rel[entry.size()] == '/')) return true;
    return false;
}

std::expected<std::string, std::string> PublishConfig::resolved_path() const {
    // `inner` is a view into the member `path`, so nothing is copied until the result is built. An
    // absent path becomes an empty view and takes the same way as a blank one: an empty result,
    // meaning the repository root.
    const std::string_view inner =
        rel_path::without_outer_slashes(base::text::trim(path ? std::string_view(*path) : std::string_view()));
    if (inner.empty()) return std::string();
    std::string_view rest = inner;
    while (true) {
        const auto slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        // Checks one component per round. `docs/site` passes as `docs`, then `site`; `a/../b`
        // fails at its second piece and `a//b` at the empty piece between the slashes.
        if (piece.empty() || piece == "..") return std::unexpected("invalid publish.path: " + std::string(inner));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return std::string(inner);
}

}  // namespace vnkn_serve::quillo
