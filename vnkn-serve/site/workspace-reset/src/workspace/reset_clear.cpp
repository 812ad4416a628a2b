/*
 * Empties `__vantle` in one pass over its direct entries, with a second pass of the same form
 * inside the theme folder. `for_each_entry` lists by path and hands each entry to a visitor, which
 * keeps it or passes it to `remove_entry`; removals go by name relative to an open folder
 * descriptor. The descriptors and the staging folder are set up before the walk and must stay open
 * until it ends. An error returned by a visitor travels back unchanged through both passes.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/log/log.hpp"
#include "base/os/unique_fd.hpp"
#include "quillo_config/preview_settings.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/os_path.hpp"
#include "vnkn_serve/log_channels.hpp"
#include "workspace/reset.hpp"

namespace vnkn_serve::workspace {

// Hands the same error back, so that a failing path can log and return it in one expression.
WorkspaceError log_reset_failure(WorkspaceError error) {
    workspace_log::emit_error(error.code, error.message);
    return error;
}

}  // namespace vnkn_serve::workspace

namespace vnkn_serve::workspace::reset {

namespace sfs = std::filesystem;

namespace {

constexpr std::string_view kResetTarget = "workspace_serve";

std::string shown(const sfs::path& path) { return os_path::path_to_api_string(path); }

WorkspaceError reset_error(std::string message) { return {"workspace_reset", std::move(message)}; }
WorkspaceError system_error(const std::error_code& ec) { return reset_error(ec.message()); }
std::error_code last_error() { return {errno, std::generic_category()}; }

// A folder opened as the base of the removals below; a link in its place is refused.
WorkspaceResult<base::os::UniqueFd> open_folder(const sfs::path& dir) {
    // `O_NOFOLLOW` concerns the last part of the path only; links further up are still followed.
    // `O_DIRECTORY` makes anything but a folder fail here instead of at the first removal.
    base::os::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(reset_error(fmt::format("read {}: {}", shown(dir), last_error().message())));
    return fd;
}

// The entry `name` of the folder `dir_fd`, whose own kind (a link is not followed) is `status`:
// a folder goes with all it holds (moved aside first), anything else is unlinked itself.
WorkspaceResult<void> remove_entry(int dir_fd, const sfs::path& path, sfs::file_status status, int staging) {
    const std::string name = path.filename().string();
    // The kind comes from the listing, so a link to a folder is not a folder here and takes the
    // unlink branch, which leaves its target alone.
    if (status.type() == sfs::file_type::directory) {
        if (auto ec = vnkn_serve::fs::remove_folder_at(dir_fd, name, staging))
            return std::unexpected(reset_error(fmt::format("remove dir {}: {}", shown(path), ec.message())));
        return {};
    }
    // Without `AT_REMOVEDIR` this call does not remove folders, so an entry replaced by a folder
    // since the listing ends in an error.
    if (::unlinkat(dir_fd, name.c_str(), 0) != 0)
        return std::unexpected(reset_error(fmt::format("remove file {}: {}", shown(path), last_error().message())));
    return {};
}

// Each entry of `dir` with its own kind, in listing order, until `visit` fails.
template <class Visit>
WorkspaceResult<void> for_each_entry(const sfs::path& dir, Visit visit) {
    std::error_code ec;
    sfs::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(reset_error(fmt::format("read {}: {}", shown(dir), ec.message())));
    for (; it != sfs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(system_error(ec));
        // `status` would report the target of a link and send a linked folder down the folder
        // branch; the visitors rely on the entry's own kind.
        const sfs::file_status status = it->symlink_status(ec);
        if (ec) return std::unexpected(system_error(ec));
        if (auto done = visit(it->path(), status); !done) return done;
    }
    // A failed increment turns the iterator into the end iterator and so ends the loop; only `ec`
    // then tells a broken listing from a complete one.
    if (ec) return std::unexpected(system_error(ec));
    return {};
}

}  // namespace

WorkspaceResult<void> clear_theme_except_custom(int vantle_fd, const sfs::path& theme_dir, int staging) {
    auto theme_fd = open_folder(theme_dir);
    if (!theme_fd) return std::unexpected(std::move(theme_fd.error()));
    std::size_t kept = 0;
    auto visit = [&](const sfs::path& child, sfs::file_status status) -> WorkspaceResult<void> {
        std::error_code ec;
        // The folder itself must be real, while its `package.json` may be a link to a regular
        // file. With `mine/package.json`, `paper/` without one and `notes.txt`, `mine` is kept and
        // counted, the other two go, and the theme folder stays.
        if (status.type() == sfs::file_type::directory && sfs::is_regular_file(child / "package.json", ec)) {
            base::log::event(base::log::Level::Info, kResetTarget, "reset: preserving custom theme (package.json)",
                             {{"theme", shown(child)}});
            ++kept;
            return {};
        }
        return remove_entry(theme_fd->get(), child, status, staging);
    };
    if (auto done = for_each_entry(theme_dir, visit); !done) return done;
    if (kept > 0) return {};
    std::error_code ec;
    // An entry that turned up during the pass keeps the folder, and that is success. If the check
    // itself fails, the removal is still tried, since `AT_REMOVEDIR` takes an empty folder only
    // and reports the reason otherwise.
    if (!sfs::is_empty(theme_dir, ec) && !ec) return {};
    if (::unlinkat(vantle_fd, theme_dir.filename().c_str(), AT_REMOVEDIR) != 0)
        return std::unexpected(reset_error(fmt::format("remove dir {}: {}", shown(theme_dir), last_error().message())));
    return {};
}

WorkspaceResult<void> clear_vantle_except_preserved(const sfs::path& work_dir) {
    base::log::event(base::log::Level::Info, kResetTarget,
                     "reset: clearing __vantle/ (preserve yaml, .gitignore, quillo/, extend/, custom themes)",
                     {{"work_dir", shown(work_dir)}});
    const sfs::path root = work_dir / "__vantle";
    std::error_code ec;
    // This test follows links, so a linked `__vantle` passes it and is then refused by
    // `open_folder` with a "read" error, not "workdir_not_found".
    if (!sfs::is_directory(root, ec))
        return std::unexpected(WorkspaceError{"workdir_not_found", fmt::format("no `__vantle` under {}", shown(work_dir))});
    // Opened without `O_NOFOLLOW`, so unlike `__vantle` the workspace folder may itself be a link.
    base::os::UniqueFd work_fd(::open(work_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!work_fd) return std::unexpected(system_error(last_error()));
    auto vantle_fd = open_folder(root);
    if (!vantle_fd) return std::unexpected(std::move(vantle_fd.error()));
    // Folders are moved into the work-dir's staging folder before they are removed.
    const vnkn_serve::fs::StagingFolder staging(work_fd.get());
    auto visit = [&](const sfs::path& entry, sfs::file_status status) -> WorkspaceResult<void> {
        const std::string name = os_path::path_to_api_string(entry.filename());
        // The rule is asked with the path from the workspace folder, "__vantle/quillo" for the
        // entry `quillo`. It comes before the tests of kind, so a preserved name stays whether it
        // is a file, a folder or a link.
        if (quillo::should_preserve_on_reset("__vantle/" + name)) return {};
        // Only a real folder is searched for custom themes; a file or link named `theme` is
        // removed as a plain entry.
        if (name == "theme" && status.type() == sfs::file_type::directory)
            return clear_theme_except_custom(vantle_fd->get(), entry, staging.fd());
        return remove_entry(vantle_fd->get(), entry, status, staging.fd());
    };
    return for_each_entry(root, visit);
}

}  // namespace vnkn_serve::workspace::reset
