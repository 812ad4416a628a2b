#include "serve/source_entry.hpp"

#include <fcntl.h>

#include <cerrno>
#include <optional>

#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "base/os/fd_path.hpp"
#include "quillo_utils/guarded_open.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/serve/log_target.hpp"

namespace vantle_publish::serve::source_entry {

base::Result<base::os::UniqueFd> open_source_root(const std::filesystem::path& source) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(base::err::os_error(errno).context("open " + paths::path_text(source)));
    return base::os::UniqueFd(fd);
}

namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// EXDEV: the way leads out; ELOOP: a link that the fallback walk cannot follow safely.
bool leads_out(const std::error_code& error) {
    return error == std::errc::cross_device_link || error == std::errc::too_many_symbolic_link_levels;
}

// Where the links on the way to `rel` end, as a path below the folder of `root_fd` without links,
// or nothing when they end outside it (or cannot be followed). An absolute link to a file of the
// folder is refused by the confined open, yet its target lies inside.
std::optional<std::filesystem::path> resolved_below_root(int root_fd, const std::filesystem::path& rel) {
    const auto root = base::os::fd_path(root_fd);
    if (!root) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(std::filesystem::path(*root) / rel, ec);
    if (ec) return std::nullopt;
    std::filesystem::path below = target.lexically_relative(*root);
    if (below.empty() || *below.begin() == "..") return std::nullopt;
    return below;
}

}  // namespace

base::Result<Opened> open_entry(int root_fd, const std::filesystem::path& rel) {
    auto fd = vnkn_serve::fs::open_inside(root_fd, rel, kReadFlags);
    if (!fd && leads_out(fd.error())) {
        // Opened again by the resolved place, still confined: a link swapped in meanwhile leads nowhere.
        const auto below = resolved_below_root(root_fd, rel);
        if (!below) return Opened(LeadsOut{});
        fd = vnkn_serve::fs::open_inside(root_fd, *below, kReadFlags);
        if (!fd && leads_out(fd.error())) return Opened(LeadsOut{});
    }
    if (fd) return Opened(std::move(*fd));
    return std::unexpected(base::err::os_error(fd.error()));
}

void warn_link_out(const std::filesystem::path& source, const std::filesystem::path& link) {
    base::log::warn(kLogTarget, "skip symbolic link leading outside {}: {}", paths::path_text(source),
                    paths::path_text(link));
}

}  // namespace vantle_publish::serve::source_entry
