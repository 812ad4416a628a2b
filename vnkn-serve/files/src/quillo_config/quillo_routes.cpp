/*
 * Serves reading and saving of a workspace's configuration over HTTP, and holds the checks a
 * configuration must pass before it is saved. A save runs validation, storing and reading back in
 * that order, and the first failure ends it and becomes the answer. Validation changes nothing: it
 * trims and normalises copies for its tests, and the configuration goes to `quillo::save` as it
 * was received.
 */
#include "quillo_config/quillo_routes.hpp"

#include "base/http/server.hpp"
#include "base/text/white_space.hpp"
#include "httpd/route_rows.hpp"
#include "quillo_config/envelopes.hpp"
#include "quillo_utils/rel_path.hpp"
#include "vnkn_serve/fs/json.hpp"

namespace vnkn_serve::httpd {

namespace form = base::json::form;

const form::Record<QuilloGetForm>& form_record(std::type_identity<QuilloGetForm>) {
    static const form::Record<QuilloGetForm> r{"QuilloGetForm", {form::required<&QuilloGetForm::work_dir>("workDir")}};
    return r;
}

const form::Record<QuilloPutForm>& form_record(std::type_identity<QuilloPutForm>) {
    // Two key styles meet in one request: the outer keys are camelCase, as in `workDir`, while
    // everything inside `config` uses the snake_case keys of the file.
    static const form::Record<QuilloPutForm> r{"QuilloPutForm",
                                               {
                                                   form::required<&QuilloPutForm::work_dir>("workDir"),
                                                   form::required<&QuilloPutForm::config>("config").describe(
                                                       "磁盘契约：内层 key 为 snake_case（见 `QuilloConfig`）。"),
                                               }};
    return r;
}

namespace {

// Gives all validation failures the same code, so a client can tell them from storage failures;
// the message names the setting.
fs::FsResult<void> invalid(std::string message) { return fs::fs_fail("quillo_invalid", std::move(message)); }

// Absent and blank both pass, since they mean "not set" and `resolve_preview_listen` then goes on
// to its next source. Anything else must parse as a socket address, and `what` names the setting
// in the message.
fs::FsResult<void> check_listen(std::string_view what, const std::optional<std::string>& listen) {
    if (!listen) return {};
    const std::string_view trimmed = base::text::trim(*listen);
    if (trimmed.empty()) return {};
    if (auto address = base::http::SocketAddress::parse(trimmed); !address)
        return invalid("invalid " + std::string(what) + " `" + std::string(trimmed) +
                       "`: " + address.error().message());
    return {};
}

// Expects a path already normalised to `/` separators. It looks for `..` as a whole component at
// the start, in the middle or at the end, so `a/../b` and `a/..` are refused while `..a` and
// `a..b` pass. An empty path is refused as well.
bool leaves_workspace(std::string_view rel) {
    return rel.empty() || rel == ".." || rel.starts_with("../") || rel.find("/../") != std::string_view::npos ||
           rel.ends_with("/..");
}

}  // namespace

fs::FsResult<void> validate_quillo_config(const quillo::QuilloConfig& config) {
    if (auto ok = check_listen("preview.listen", config.preview.listen); !ok) return ok;
    if (auto ok = check_listen("publish.listen", config.publish.listen); !ok) return ok;
    // Called for its error alone; the resolved path is dropped.
    if (auto path = config.publish.resolved_path(); !path) return invalid(std::move(path.error()));
    const std::string_view subdir = base::text::trim(config.qomx_note.sync_subdir);
    // The blank test comes first because `leaves_workspace` refuses an empty path, while a blank
    // folder is allowed and stands for the workspace root.
    if (!subdir.empty() && leaves_workspace(rel_path::normalize_rel_path(subdir)))
        return invalid("invalid qomx_note.sync_subdir `" + std::string(subdir) + "`");
    return {};
}

namespace {

Answer<OkQuilloGet, ErrFs> quillo_get(const Call&, QuilloGetForm f) { return quillo::get(f.work_dir); }

Answer<OkQuilloGet, ErrFs> quillo_put(const Call&, QuilloPutForm f) {
    // Has to come before the save, so that a refused configuration never replaces the stored one.
    if (auto ok = validate_quillo_config(f.config); !ok) return ok.error();
    if (auto saved = quillo::save(f.work_dir, f.config); !saved) return saved.error();
    return quillo::get(f.work_dir);  // what was stored, read back
}

}  // namespace

std::vector<Route> quillo_routes() {
    return {
        post<&quillo_get>("/quillo/get", "quillo_get"),
        post<&quillo_put>("/quillo/put", "quillo_put"),
    };
}

}  // namespace vnkn_serve::httpd
