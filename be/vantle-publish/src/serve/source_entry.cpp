#include "serve/source_entry.hpp"

#include <fcntl.h>

#include <cerrno>

#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "paths/lexical.hpp"
#include "quillo_utils/guarded_open.hpp"
#include "serve/log_target.hpp"

namespace vantle_publish::serve::source_entry {

base::Result<base::os::UniqueFd> open_source_root(const std::filesystem::path& source) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(base::err::os_error(errno).context("open " + paths::path_text(source)));
    return base::os::UniqueFd(fd);
}

base::Result<Opened> open_entry(int root_fd, const std::filesystem::path& rel) {
    auto fd = vnkn_serve::fs::open_inside(root_fd, rel, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd) return Opened(std::move(*fd));
    // EXDEV: the way leads out; ELOOP: a link that the fallback walk cannot follow safely.
    if (fd.error() == std::errc::cross_device_link || fd.error() == std::errc::too_many_symbolic_link_levels)
        return Opened(LeadsOut{});
    return std::unexpected(base::err::os_error(fd.error()));
}

void warn_link_out(const std::filesystem::path& source, const std::filesystem::path& link) {
    base::log::warn(kLogTarget, "skip symbolic link leading outside {}: {}", paths::path_text(source),
                    paths::path_text(link));
}

}  // namespace vantle_publish::serve::source_entry
