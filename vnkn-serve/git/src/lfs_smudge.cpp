// Putting LFS objects back into the work tree in place of their pointer files.

#include <system_error>

#include <fmt/format.h>

#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "lfs_internal.hpp"
#include "lfs.hpp"
#include "vnkn_serve/git/repo.hpp"

namespace vnkn_serve::git::lfs {
namespace fsys = std::filesystem;

namespace {

FsError smudge_err(const std::error_code& ec) { return FsError{"lfs_smudge", base::err::os_error_text(ec)}; }

// Replaces the pointer file by the object through a temporary file beside it.
Status replace_with_object(const fsys::path& file, const fsys::path& object) {
    // Removes the temporary file on return if the copy or the rename failed, so the pointer file
    // stays as it was.
    TempBeside tmp(file);
    std::error_code ec;
    fsys::copy_file(object, tmp.path(), fsys::copy_options::overwrite_existing, ec);
    if (!ec) ec = tmp.commit();
    if (ec) return std::unexpected(smudge_err(ec));
    return {};
}

}  // namespace

// Succeeds without doing anything for a remote that `is_quillo_git_url` rejects, before the
// repository is opened. The walk starts with root and folder equal.
Status smudge_workdir(const fsys::path& work_dir, std::string_view remote_url, const forms::GitRemoteAuth& auth,
                      const remote::TransferLimits& limits) {
    if (!is_quillo_git_url(remote_url)) return {};
    auto repo = repo::open_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    return walk_and_smudge(work_dir, work_dir, *repo, lfs_batch_url(remote_url), auth, limits);
}

// Depth-first walk: `folder` descends while `root` stays fixed for the logged paths. The first
// failed download or replacement ends the whole walk; files replaced before it stay replaced.
Status walk_and_smudge(const fsys::path& root, const fsys::path& folder, const Repository& repo,
                       std::string_view batch_url, const forms::GitRemoteAuth& auth,
                       const remote::TransferLimits& limits) {
    std::error_code ec;
    fsys::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(smudge_err(ec));
    for (; it != fsys::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(smudge_err(ec));
        const fsys::path& entry = it->path();
        std::string name = entry.filename().string();
        if (name == ".git" || name == "__vantle" || name == "node_modules") continue;
        std::error_code sec;
        // The status of the entry itself, not of a link's target, which the link test below needs;
        // an entry whose status can't be read is skipped.
        auto st = it->symlink_status(sec);
        if (sec) continue;
        // Links are never followed: the walk stays inside the work tree.
        if (fsys::is_symlink(st)) continue;
        if (fsys::is_directory(st)) {
            if (auto ok = walk_and_smudge(root, entry, repo, batch_url, auth, limits); !ok) return ok;
            continue;
        }
        if (!fsys::is_regular_file(st)) continue;
        std::error_code zec;
        auto length = it->file_size(zec);
        // Files over the pointer limit are passed over unread; if the size lookup fails, the file
        // is read anyway.
        if (!zec && length > MAX_POINTER_TEXT_SIZE) continue;
        std::string text = read_whole(entry).value_or("");
        if (!base::text::is_valid_utf8(text)) text.clear();
        auto pointer = parse_pointer(text);
        if (!pointer) continue;
        fsys::path object = object_path(repo, pointer->oid);
        // An object already in the store needs no network, and `auth` is not consulted for it.
        if (!is_regular(object)) {
            if (auto ok = download_one(batch_url, auth, pointer->oid, pointer->size, object, limits); !ok) return ok;
        }
        // Tested again since the download may have created it; without the object the pointer file
        // is left alone.
        if (!is_regular(object)) continue;
        if (auto ok = replace_with_object(entry, object); !ok) return ok;
        // For root `w`, the entry `w/a/b.bin` is logged as `a/b.bin`.
        std::string rel = entry.lexically_relative(root).generic_string();
        base::log::event(base::log::Level::Info, "vnkn_serve::git::lfs", "LFS smudge",
                         {{"path", std::string_view(rel)}, {"oid", std::string_view(pointer->oid)}});
    }
    return {};
}

}  // namespace vnkn_serve::git::lfs
