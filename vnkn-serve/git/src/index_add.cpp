/*
 * Stages whatever a pathspec matches in one libgit2 pass, whose callback holds back large regular
 * files when LFS is on. The held-back paths are then tried one at a time as LFS pointers, and a
 * file that LFS staging declines is added as an ordinary blob. The index changes in memory only;
 * nothing here writes it to disk.
 */
#include "index_add.hpp"

#include <system_error>
#include <vector>

#include "lfs.hpp"
#include "pathspec.hpp"
#include "vnkn_serve/git/git_error.hpp"

namespace vnkn_serve::git::index_add {
namespace fsys = std::filesystem;

namespace {

struct Deferral {
    const fsys::path* work_dir;
    std::vector<std::string> deferred;
};

int defer_large_files(const char* path, const char*, void* payload) {
    auto* d = static_cast<Deferral*>(payload);
    std::error_code ec;
    fsys::path abs = *d->work_dir / path;
    auto st = fsys::status(abs, ec);
    if (ec || !fsys::is_regular_file(st)) return 0;
    auto size = fsys::file_size(abs, ec);
    if (ec || size < lfs::MIN_POINTER_FILE_SIZE) return 0;
    d->deferred.emplace_back(path);
    // A positive result makes libgit2 skip the path and go on, while zero lets it add the path, so
    // files that cannot be examined stay with libgit2.
    return 1;
}

}  // namespace

Status add_folder(const Repository& repo, const fsys::path& work_dir, git_index* index, const std::string& pathspec,
                  bool lfs_on) {
    std::vector<std::string> spec_paths{pathspec};
    Pathspec spec(spec_paths);
    Deferral deferral{&work_dir, {}};
    int rc = lfs_on ? git_index_add_all(index, spec.get(), GIT_INDEX_ADD_DEFAULT, defer_large_files, &deferral)
                    : git_index_add_all(index, spec.get(), GIT_INDEX_ADD_DEFAULT, nullptr, nullptr);
    if (rc < 0) return std::unexpected(git_err(rc));
    for (const auto& path : deferral.deferred) {
        auto staged = lfs::try_stage_file_as_lfs(repo, work_dir, path, index);
        if (!staged) return std::unexpected(staged.error());
        if (!*staged)
            if (rc = git_index_add_bypath(index, path.c_str()); rc < 0) return std::unexpected(git_err(rc));
    }
    return {};
}

}  // namespace vnkn_serve::git::index_add
