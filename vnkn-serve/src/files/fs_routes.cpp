/*
 * Connects the file routes to the operations in fs. The form routes let with_form supply the
 * filled form and pass the operation's result through answer, which picks the envelope. fs_raw and
 * ws_content take their parameters from the query or the route instead and share raw_answer, which
 * sends the file's bytes with headers and no success envelope.
 */
#include "vnkn_serve/httpd/fs_routes.hpp"

#include "quillo_utils/urlencode.hpp"
#include "vnkn_serve/fs/content_type.hpp"
#include "vnkn_serve/fs/json.hpp"
#include "vnkn_serve/fs/ops.hpp"
#include "vnkn_serve/httpd/envelopes.hpp"
#include "vnkn_serve/httpd/fs_forms.hpp"

namespace vnkn_serve::httpd {

using base::http::Response;

namespace {

// A void result, as from delete_item, holds nothing for ok_data. The constexpr test discards the
// branch that does not fit T, so one template serves both kinds.
template <class T>
Response answer(const fs::FsResult<T>& result) {
    if (!result) return err_fs(result.error());
    if constexpr (std::is_void_v<T>) {
        return ok_empty();
    } else {
        return ok_data(*result);
    }
}

// A failed open takes its status from raw_error_status, whereas a failed read uses the default
// status of err_fs.
Response raw_answer(const fs::WorkDir& work_dir, std::string_view rel) {
    auto source = fs::open_raw(work_dir, rel);
    if (!source) return err_fs(source.error(), raw_error_status(source.error()));
    Response r;
    r.status = 200;
    r.headers.set("content-type", std::string(fs::content_type_for_path(source->path())));
    // no-cache lets a browser store the file but makes it ask again before reuse, and private
    // keeps shared caches from storing it.
    r.headers.set("cache-control", "private, no-cache");
    r.headers.set("content-disposition", "inline");
    // A file larger than the limit is handed over as a descriptor and not loaded into memory; one
    // exactly at the limit is still read whole.
    if (source->size() > kRawInlineLimit) {
        // Shared ownership keeps the descriptor open as long as the response or a copy of it
        // refers to it.
        r.file = std::make_shared<const base::os::UniqueFd>(source->take_fd());
        return r;
    }
    auto bytes = source->read_all();
    if (!bytes) return err_fs(bytes.error());
    r.body = std::move(*bytes);
    return r;
}

// An unknown name gives an empty view, the same as an empty value. The view must not outlive the
// call's parameters.
std::string_view param(const Call& call, std::string_view name) {
    for (const auto& [key, value] : call.params)
        if (key == name) return value;
    return {};
}

}  // namespace

Response fs_list(const Call& call) {
    return with_form<ListDirForm>(call, [](ListDirForm f) { return answer(fs::list_dir(f.work_dir, f.path)); });
}

Response fs_read(const Call& call) {
    return with_form<ReadFileForm>(call, [](ReadFileForm f) { return answer(fs::read_file(f.work_dir, f.path)); });
}

Response fs_write(const Call& call) {
    return with_form<WriteFileForm>(call, [](WriteFileForm f) {
        return answer(fs::write_file(f.work_dir, f.path, std::move(f.content), f.maintain_frontmatter.value_or(false)));
    });
}

Response fs_create(const Call& call) {
    return with_form<CreateItemForm>(call,
                                     [](CreateItemForm f) { return answer(fs::create_item(f.work_dir, f.path, f.is_dir)); });
}

Response fs_rename(const Call& call) {
    return with_form<RenameItemForm>(call,
                                     [](RenameItemForm f) { return answer(fs::rename_item(f.work_dir, f.from, f.to)); });
}

Response fs_delete(const Call& call) {
    return with_form<DeleteItemForm>(call, [](DeleteItemForm f) { return answer(fs::delete_item(f.work_dir, f.path)); });
}

Response fs_stat(const Call& call) {
    return with_form<StatForm>(call, [](StatForm f) { return answer(fs::stat_item(f.work_dir, f.path)); });
}

Response fs_file_meta(const Call& call) {
    return with_form<StatForm>(call, [](StatForm f) { return answer(fs::file_meta(f.work_dir, f.path)); });
}

Response fs_raw(const Call& call) {
    auto query = read_raw_file_query(call.request.head.query());
    // Answers in plain text with the status the refusal carries, not with a JSON envelope.
    if (!query) return Response::text(query.error().status, std::move(query.error().body));
    return raw_answer(query->work_dir, query->path);
}

Response ws_content(const Call& call) {
    const std::string root = base::urlencode::urldecode(param(call, "root"));
    const std::string rel = base::urlencode::urldecode(param(call, "rel"));
    // Leading slashes are dropped so that the rest is a relative path: "//img/a.png" gives
    // "img/a.png". An empty text or one of slashes alone has no such position and is refused.
    const auto start = rel.find_first_not_of('/');
    if (start == std::string::npos) return err_fs(fs::FsError{std::string(fs::fs_code::not_a_file), "empty content path"});
    // The view points into the local rel, which lives until raw_answer has returned.
    return raw_answer(root, std::string_view(rel).substr(start));
}

}  // namespace vnkn_serve::httpd
