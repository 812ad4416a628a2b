/*
 * Finds the dist folder and checks that it has something to use. resolve_dist_dir makes a missing
 * folder, so its success says nothing about content: a folder it has just made is refused by
 * ensure_dist_nonempty as empty. The checks look at the disk when called and keep no state.
 */
#include "publish/dist_dir.hpp"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "base/err/os_error.hpp"
#include "base/text/utf8.hpp"
#include "preview/export_job.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vnkn_serve::publish::serve {

fs::FsResult<std::filesystem::path> resolve_dist_dir(const std::filesystem::path& work_dir) {
    vantle_publish::serve::ServeArgs args;
    args.work_dir = base::text::from_utf8_lossy(work_dir.native());
    auto dist = args.get_dist_dir();
    if (!dist) return fs::fs_fail("publish_serve", "resolve dist: " + dist.error().display_chain());
    return std::move(*dist);
}

fs::FsResult<void> ensure_dist_nonempty(const std::filesystem::path& dist) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dist, ec)) return fs::fs_fail("dist_missing", "请先导出站点（dist 目录不存在）");
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dist.c_str()), &::closedir);
    if (!listing) return fs::fs_fail("dist_missing", "read dist: " + base::err::os_error_text(errno));
    // An entry that cannot be read is still an entry.
    for (;;) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end;
        // clearing it before each call lets the test after the loop tell the two apart.
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (!entry) break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) return {};
    }
    if (errno != 0) return {};
    return fs::fs_fail("dist_empty", "请先导出站点（dist 目录为空）");
}

fs::FsResult<void> ensure_dist_complete(const std::filesystem::path& dist) {
    std::error_code ec;
    // symlink_status looks at the marker itself, so a dangling link of that name counts too.
    if (std::filesystem::exists(std::filesystem::symlink_status(dist / preview::kExportIncompleteMarker, ec)))
        return fs::fs_fail("dist_incomplete",
                           "dist is incomplete: the export that wrote it did not finish; export again");
    return {};
}

}  // namespace vnkn_serve::publish::serve
