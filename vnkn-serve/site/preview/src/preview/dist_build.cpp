#include "preview/dist_build.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/err/os_error.hpp"
#include "preview/export_job.hpp"
#include "quillo_utils/atomic_file.hpp"

namespace vnkn_serve::preview {

namespace {

namespace stdfs = std::filesystem;

// Beside `dist`, named so that listings and git leave it out.
stdfs::path beside(const stdfs::path& dist, std::string_view what) {
    return dist.parent_path() /
           (std::string(fs::kStagingPrefix) + "-" + dist.filename().string() + "-" + std::string(what));
}

workspace::WorkspaceError dist_failed(std::string_view what, const stdfs::path& dist, const std::error_code& ec) {
    return {"preview_export", fmt::format("{} dist {}: {}", what, dist.string(), base::err::os_error_text(ec))};
}

std::error_code last_error() { return base::err::errno_code(errno); }

// The start of the names of previous sites set aside beside `dist`.
std::string set_aside_prefix(const stdfs::path& dist) { return beside(dist, "gone-").filename().string(); }

// Every previous site set aside beside `dist`, as far as each can be removed.
void remove_every_set_aside(const stdfs::path& dist) {
    const std::string prefix = set_aside_prefix(dist);
    std::error_code ec;
    for (stdfs::directory_iterator it(dist.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with(prefix)) continue;
        std::error_code ignored;
        stdfs::remove_all(it->path(), ignored);
    }
}

// The previous site, now under `built`, moved to a name of its own beside `dist`; empty when
// that cannot be done.
stdfs::path set_aside(const stdfs::path& dist, const stdfs::path& built) {
    std::string name = (dist.parent_path() / (set_aside_prefix(dist) + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) return {};
    if (::rename(built.c_str(), name.c_str()) == 0) return name;
    ::rmdir(name.c_str());
    return {};
}

}  // namespace

DistBuild::DistBuild(stdfs::path dist, stdfs::path dir) : dist_(std::move(dist)), dir_(std::move(dir)) {}

DistBuild::DistBuild(DistBuild&& other) noexcept : dist_(std::move(other.dist_)), dir_(std::exchange(other.dir_, {})) {}

DistBuild::~DistBuild() {
    if (dir_.empty()) return;
    std::error_code ec;
    stdfs::remove_all(dir_, ec);
}

std::expected<DistBuild, workspace::WorkspaceError> DistBuild::begin(const stdfs::path& dist) {
    std::error_code ec;
    // A run killed between moving the previous site aside and putting its own in place.
    const stdfs::path old = beside(dist, "old");
    if (!stdfs::exists(stdfs::symlink_status(dist, ec)) && stdfs::exists(stdfs::symlink_status(old, ec)))
        ::rename(old.c_str(), dist.c_str());
    // Left by a run that was killed: its own tree, or the previous site a swap had not removed.
    for (const char* left : {"next", "old"}) {
        stdfs::remove_all(beside(dist, left), ec);
        if (ec) return std::unexpected(dist_failed("remove", dist, ec));
    }
    remove_every_set_aside(dist);
    stdfs::path dir = beside(dist, "next");
    if (!stdfs::create_directories(dir, ec) || ec) return std::unexpected(dist_failed("create", dist, ec));
    DistBuild build(dist, std::move(dir));
    if (auto written = fs::create_new_file(build.dir_ / kExportIncompleteMarker, "export running\n"))
        return std::unexpected(dist_failed("create", dist, written));
    return build;
}

std::expected<stdfs::path, workspace::WorkspaceError> DistBuild::put_in_place() {
    std::error_code ec;
    stdfs::remove(dir_ / kExportIncompleteMarker, ec);
    if (ec) return std::unexpected(dist_failed("create", dist_, ec));
    const stdfs::path built = std::exchange(dir_, {});
    if (::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, dist_.c_str(), RENAME_EXCHANGE) == 0) {
        // The previous site, now under the build's name.
        stdfs::path aside = set_aside(dist_, built);
        if (aside.empty()) stdfs::remove_all(built, ec);
        return aside;
    }
    if (errno == ENOENT) {  // no previous site
        if (::rename(built.c_str(), dist_.c_str()) == 0) return stdfs::path();
    } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        // No swapping here: the previous site goes aside first.
        const stdfs::path old = beside(dist_, "old");
        if (::rename(dist_.c_str(), old.c_str()) == 0) {
            if (::rename(built.c_str(), dist_.c_str()) == 0) {
                stdfs::remove_all(old, ec);
                return stdfs::path();
            }
            const std::error_code failed = last_error();
            ::rename(old.c_str(), dist_.c_str());
            dir_ = built;
            return std::unexpected(dist_failed("create", dist_, failed));
        }
    }
    const std::error_code failed = last_error();
    dir_ = built;
    return std::unexpected(dist_failed("create", dist_, failed));
}

void DistBuild::remove_set_aside(const stdfs::path& set_aside) {
    std::error_code ignored;
    stdfs::remove_all(set_aside, ignored);
}

}  // namespace vnkn_serve::preview
