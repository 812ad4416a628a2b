/*
 * Finds the site that a path belongs to by climbing from it to the nearest folder that holds a
 * `__vantle` directory. The path is made canonical first, so the climb follows the real tree and
 * not the links or `..` in the text given. The result carries the site folder, the path opened and
 * the part between them; a failure carries a code, a message and the path. The two form_record
 * functions give the JSON keys of these results.
 */
#include "workdir/resolve.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "base/err/os_error.hpp"
#include "base/text/utf8.hpp"
#include "quillo_utils/os_path.hpp"
#include "quillo_utils/rel_path.hpp"

namespace vnkn_serve::workdir {
namespace {

namespace sfs = std::filesystem;

// stat follows links, so a link to a directory counts, while a plain file named `__vantle` does
// not.
bool holds_vantle_dir(const sfs::path& dir) {
    struct stat st{};
    return ::stat((dir / "__vantle").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// For example, with `/srv/site/__vantle` present, opening `/srv/site/docs/a.md` starts at
// `/srv/site/docs`, finds nothing, moves to `/srv/site` and returns that with focus `docs/a.md`.
std::expected<ResolveWorkDirOut, ResolveWorkDirErr> resolve_work_dir(std::string_view path) {
    std::error_code ec;
    const sfs::path canonical = sfs::canonical(sfs::path(path), ec);
    // canonical fails for a path that does not exist, so the error can only echo the path as
    // given, normalized.
    if (ec) {
        return std::unexpected(ResolveWorkDirErr{"path_invalid", "cannot resolve path: " + base::err::os_error_text(ec),
                                                 os_path::normalize_os_path(base::text::from_utf8_lossy(path))});
    }
    const std::string open_path = os_path::path_to_api_string(canonical);

    struct stat st{};
    sfs::path dir = canonical;
    if (::stat(canonical.c_str(), &st) == 0 && S_ISREG(st.st_mode) && canonical.has_parent_path())
        dir = canonical.parent_path();
    while (true) {
        if (holds_vantle_dir(dir)) {
            std::string focus;
            // Left empty when the site folder itself was opened; lexically_relative would give "."
            // there.
            if (canonical != dir) {
                const sfs::path rel = canonical.lexically_relative(dir);
                focus = rel_path::normalize_rel_path(base::text::from_utf8_lossy(rel.native()));
            }
            return ResolveWorkDirOut{os_path::path_to_api_string(dir), open_path, std::move(focus)};
        }
        const sfs::path parent = dir.parent_path();
        // The root is its own parent, which ends the climb, but only after the root itself was
        // tested.
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    return std::unexpected(
        ResolveWorkDirErr{"workdir_not_found", "no `__vantle` found walking up from " + open_path, open_path});
}

const base::json::form::Record<ResolveWorkDirOut>& form_record(std::type_identity<ResolveWorkDirOut>) {
    namespace form = base::json::form;
    // Built once on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const form::Record<ResolveWorkDirOut> record{
        "ResolveWorkDirOut",
        {
            form::required<&ResolveWorkDirOut::work_dir>("workDir").describe(
                "Absolute work-dir (parent of `__vantle`)."),
            form::required<&ResolveWorkDirOut::open_path>("openPath")
                .describe("Absolute path the user opened (may be a subdirectory)."),
            form::required<&ResolveWorkDirOut::focus_rel>("focusRel")
                .describe("Relative path from work_dir to open_path (\"\" if same)."),
        }};
    return record;
}

const base::json::form::Record<ResolveWorkDirErr>& form_record(std::type_identity<ResolveWorkDirErr>) {
    namespace form = base::json::form;
    static const form::Record<ResolveWorkDirErr> record{"ResolveWorkDirErr",
                                                        {
                                                            form::required<&ResolveWorkDirErr::code>("code"),
                                                            form::required<&ResolveWorkDirErr::message>("message"),
                                                            form::required<&ResolveWorkDirErr::open_path>("openPath"),
                                                        }};
    return record;
}

}  // namespace vnkn_serve::workdir
