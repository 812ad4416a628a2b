#include "publish/push/sync_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/os/read_to_end.hpp"
#include "base/os/unique_fd.hpp"

namespace vnkn_serve::publish::push {

namespace fsys = std::filesystem;

namespace {

using Walk = fsys::recursive_directory_iterator;

bool under_git_folder(const fsys::path& rel) {
    return std::ranges::any_of(rel, [](const fsys::path& part) { return part == ".git"; });
}

std::size_t depth(const fsys::path& p) { return static_cast<std::size_t>(std::distance(p.begin(), p.end())); }

// Clears the place of a folder (`folder`) or a file to be written: a link there is removed, never
// written through, and so is an entry of the other kind (a page that was a folder and is now a
// file, or the reverse).
std::error_code clear_place(const fsys::path& target, bool folder) {
    std::error_code ec;
    const auto type = fsys::symlink_status(target, ec).type();
    if (ec) return ec.value() == ENOENT || ec.value() == ENOTDIR ? std::error_code{} : ec;
    if (type == fsys::file_type::symlink || (folder && type != fsys::file_type::directory))
        fsys::remove(target, ec);
    else if (!folder && type == fsys::file_type::directory)
        fsys::remove_all(target, ec);
    return ec;
}

// Removes what the source lacks, deepest first (the walk's order among equal depths); the
// repository folder stays. Failures are left alone: the copy phase or the commit shows them.
void remove_missing(const fsys::path& source, const fsys::path& dest) {
    std::vector<fsys::path> gone;
    std::error_code ec;
    for (Walk it(dest, fsys::directory_options::skip_permission_denied, ec); !ec && it != Walk(); it.increment(ec)) {
        const fsys::path rel = it->path().lexically_relative(dest);
        if (under_git_folder(rel)) {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code missing;
        if (!fsys::exists(source / rel, missing)) gone.push_back(it->path());
    }
    std::ranges::stable_sort(gone, std::ranges::greater{}, depth);
    for (const auto& path : gone) {
        std::error_code ignored;
        fsys::remove_all(path, ignored);  // a link goes itself, never what it points to
    }
}

// Whether `target` is a regular file (not a link) with the bytes and permission bits of the
// regular file `source`. Such a file is left as it is, so the index's record of it still holds
// and the commit need not read it again.
bool holds_same_file(const fsys::path& source, const fsys::path& target) {
    struct stat source_st{}, target_st{};
    if (::stat(source.c_str(), &source_st) != 0 || ::lstat(target.c_str(), &target_st) != 0) return false;
    if (!S_ISREG(target_st.st_mode) || source_st.st_size != target_st.st_size ||
        (source_st.st_mode & 07777) != (target_st.st_mode & 07777))
        return false;
    base::os::UniqueFd a(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    base::os::UniqueFd b(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!a || !b) return false;
    const auto size = static_cast<std::uint64_t>(source_st.st_size);
    auto left = base::os::read_to_end(a.get(), size, size);
    auto right = base::os::read_to_end(b.get(), size, size);
    return left && right && *left == *right;
}

// One entry of the source copied to `target`, the bytes of a copied file added to `copied`; its
// parent folder is in place already (the walk visits a folder before its content).
std::optional<WorkspaceError> copy_entry(const fsys::directory_entry& entry, const fsys::path& target,
                                         std::uintmax_t& copied) {
    std::error_code ec;
    const auto type = entry.symlink_status(ec).type();
    if (ec) return std::nullopt;  // unreadable: skipped
    if (type == fsys::file_type::directory) {
        ec = clear_place(target, true);
        if (!ec) fsys::create_directory(target, ec);
        if (ec) return push_io_error("mkdir", ec);
    } else if (type == fsys::file_type::regular) {
        if (holds_same_file(entry.path(), target)) return std::nullopt;
        ec = clear_place(target, false);
        if (!ec) fsys::copy_file(entry.path(), target, fsys::copy_options::overwrite_existing, ec);
        if (ec) return push_io_error("copy " + entry.path().string(), ec);
        std::error_code unknown_size;
        const auto size = entry.file_size(unknown_size);
        if (!unknown_size) copied += size;
    }
    return std::nullopt;  // links, devices, sockets: not copied
}

}  // namespace

PushResult<fsys::path> real_folder_beneath(const fsys::path& root, const fsys::path& rel, std::string_view prefix) {
    fsys::path at = root;
    for (const auto& part : rel) {
        at /= part;
        std::error_code ec = clear_place(at, true);
        if (!ec) fsys::create_directory(at, ec);
        if (ec) return std::unexpected(push_io_error(prefix, ec));
    }
    return at;
}

PushResult<std::uintmax_t> sync_dir(const fsys::path& source, const fsys::path& dest) {
    std::error_code ec;
    if (fsys::is_directory(dest, ec)) {
        remove_missing(source, dest);
    } else if (fsys::create_directories(dest, ec); ec) {
        return std::unexpected(push_io_error("mkdir", ec));
    }

    std::uintmax_t copied = 0;
    for (Walk it(source, fsys::directory_options::skip_permission_denied, ec); !ec && it != Walk(); it.increment(ec)) {
        const fsys::path rel = it->path().lexically_relative(source);
        if (rel.empty() || *rel.begin() == "..")
            return std::unexpected(WorkspaceError{"publish_push", "strip prefix: prefix not found"});
        if (auto failed = copy_entry(*it, dest / rel, copied)) return std::unexpected(std::move(*failed));
    }
    return copied;
}

}  // namespace vnkn_serve::publish::push
