/*
 * Binds the file operations to HTTP. The POST handlers take a decoded form, call one operation of
 * `fs` and let its result or FsError convert into the answer's envelope. The two GET routes for
 * raw bytes differ in where the work-dir and path come from, and meet in `raw_answer`, which
 * builds the response itself.
 */
#include "fs/fs_routes.hpp"

#include "base/urlencode/urlencode.hpp"
#include "fs/content_type.hpp"
#include "fs/envelopes.hpp"
#include "fs/fs_forms.hpp"
#include "httpd/app_state.hpp"
#include "httpd/route_rows.hpp"
#include "quillo_utils/rel_path.hpp"
#include "vnkn_serve/fs/json.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace vnkn_serve::httpd {

using base::http::Response;

namespace {

using RawAnswer = Answer<RawFile, ErrFs>;

RawAnswer raw_answer(const fs::WorkDir& work_dir, std::string_view rel) {
    auto source = fs::open_raw(work_dir, rel);
    if (!source) return {source.error(), raw_error_status(source.error())};
    Response r;
    r.status = 200;
    // The source's path is canonical, so a link `a.txt` to `b.html` is served as text/html, the
    // type of its target.
    r.headers.set("content-type", std::string(fs::content_type_for_path(source->path())));
    r.headers.set("cache-control", "private, no-cache");
    r.headers.set("content-disposition", "inline");
    // A workspace's HTML or SVG opened from here must not run with the API's origin: sandboxed,
    // the document gets an opaque origin and no scripts, and its type is never sniffed into another.
    r.headers.set("x-content-type-options", "nosniff");
    r.headers.set("content-security-policy", "sandbox");
    // Larger files go out from the descriptor already open, without being read into memory here; a
    // file of exactly `kRawInlineLimit` bytes is still read into the body.
    if (source->size() > kRawInlineLimit) {
        r.file = std::make_shared<const base::os::UniqueFd>(source->take_fd());
        return RawFile{std::move(r)};
    }
    auto bytes = source->read_all();
    if (!bytes) return bytes.error();
    r.body = std::move(*bytes);
    return RawFile{std::move(r)};
}

// Gives the first parameter of that name, or empty text when there is none; the view points into
// `call.params` and must not outlive it.
std::string_view param(const Call& call, std::string_view name) {
    for (const auto& [key, value] : call.params)
        if (key == name) return value;
    return {};
}

Answer<OkList, ErrFs> fs_list(const Call&, ListDirForm f) { return fs::list_dir(f.work_dir, f.path); }

Answer<OkFile, ErrFs> fs_read(const Call&, ReadFileForm f) { return fs::read_file(f.work_dir, f.path); }

Answer<OkFile, ErrFs> fs_write(const Call& call, WriteFileForm f) {
    // `write_turns` belongs to the service state, not to the request, so concurrent writes share
    // the same turns.
    return fs::write_file(f.work_dir, f.path, std::move(f.content), f.maintain_frontmatter.value_or(false),
                          *call.state.write_turns);
}

Answer<OkEntry, ErrFs> fs_create(const Call&, CreateItemForm f) {
    return fs::create_item(f.work_dir, f.path, f.is_dir);
}

Answer<OkEntry, ErrFs> fs_rename(const Call&, RenameItemForm f) { return fs::rename_item(f.work_dir, f.from, f.to); }

Answer<OkEmpty, ErrFs> fs_delete(const Call&, DeleteItemForm f) { return fs::delete_item(f.work_dir, f.path); }

Answer<OkStat, ErrFs> fs_stat(const Call&, StatForm f) { return fs::stat_item(f.work_dir, f.path); }

Answer<OkFileMeta, ErrFs> fs_file_meta(const Call&, StatForm f) { return fs::file_meta(f.work_dir, f.path); }

// GET /fs/raw?workDir=…&path=…
RawAnswer fs_raw(const Call&, RawFileQuery query) { return raw_answer(query.work_dir, query.path); }

// GET /ws/content/{root}/{*rel}
RawAnswer ws_content(const Call& call) {
    // The root arrives percent-encoded so that it fits one path segment: `%2Fsrv%2Fsite` decodes
    // to `/srv/site`.
    const std::string root = base::urlencode::urldecode(param(call, "root"));
    const std::string rel = base::urlencode::urldecode(param(call, "rel"));
    const std::string_view inner = rel_path::without_leading_slashes(rel);
    // An empty path, or one of slashes only, names no file and is answered before anything is
    // opened.
    if (inner.empty()) return fs::FsError{std::string(fs::fs_code::not_a_file), "empty content path"};
    return raw_answer(root, inner);
}

}  // namespace

// In the last row `{*rel}` takes the remaining path with its slashes, which is why it has to come
// after `{root}`.
std::vector<Route> file_routes() {
    return {
        post<&fs_list>("/fs/list", "fs_list"),
        post<&fs_read>("/fs/read", "fs_read"),
        post<&fs_write>("/fs/write", "fs_write"),
        post<&fs_create>("/fs/create", "fs_create"),
        post<&fs_rename>("/fs/rename", "fs_rename"),
        post<&fs_delete>("/fs/delete", "fs_delete"),
        post<&fs_stat>("/fs/stat", "fs_stat"),
        undocumented(post<&fs_file_meta>("/fs/file-meta", "fs_file_meta")),
        get_query<&fs_raw>("/fs/raw", "fs_raw", "Raw file bytes",
                           {"Absolute work-dir path", "Work-dir relative POSIX path"}),
        get_path<&ws_content>(
            "/ws/content/{root}/{*rel}", "ws_content", "Workspace file bytes (Content Origin)",
            {"Percent-encoded absolute work-dir path", "Work-dir relative POSIX path (may contain /)"}),
    };
}

}  // namespace vnkn_serve::httpd
