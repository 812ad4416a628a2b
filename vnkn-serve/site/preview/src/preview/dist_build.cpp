#include "preview/dist_build.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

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

// Every previous site set aside beside `dist`, as far as the folder can be listed.
std::vector<stdfs::path> every_set_aside(const stdfs::path& dist) {
    const std::string prefix = set_aside_prefix(dist);
    std::vector<stdfs::path> found;
    std::error_code ec;
    for (stdfs::directory_iterator it(dist.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
    return found;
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

// A tree a killed run left at `left` set aside like a previous site, or removed at once when it
// cannot be moved; nothing when there is none. Error: the system's, when it cannot be removed.
std::error_code set_aside_left_over(const stdfs::path& dist, const stdfs::path& left) {
    std::error_code ec;
    if (stdfs::symlink_status(left, ec).type() == stdfs::file_type::not_found) return {};
    if (!set_aside(dist, left).empty()) return {};
    stdfs::remove_all(left, ec);
    return ec;
}

}  // namespace

DistBuild::DistBuild(stdfs::path dist, stdfs::path dir, std::vector<stdfs::path> left_over)
    : dist_(std::move(dist)), dir_(std::move(dir)), left_over_(std::move(left_over)) {}

DistBuild::DistBuild(DistBuild&& other) noexcept
    : dist_(std::move(other.dist_)), dir_(std::exchange(other.dir_, {})), left_over_(std::move(other.left_over_)) {}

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
    // Moved out of the way only: removing a whole site is left to the blocking pool, beside the run.
    for (const char* left : {"next", "old"}) {
        if (auto failed = set_aside_left_over(dist, beside(dist, left)))
            return std::unexpected(dist_failed("remove", dist, failed));
    }
    stdfs::path dir = beside(dist, "next");
    if (!stdfs::create_directories(dir, ec) || ec) return std::unexpected(dist_failed("create", dist, ec));
    DistBuild build(dist, std::move(dir), every_set_aside(dist));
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
