// The Git LFS batch API with the "basic" transfer: uploading the pending objects and fetching
// one object into the local store.

#include <system_error>

#include <fmt/format.h>

#include "base/err/os_error.hpp"
#include "base/hash/digest.hpp"
#include "base/http/client.hpp"
#include "base/http/status.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"
#include "base/log/log.hpp"
#include "base/text/base64.hpp"
#include "base/text/white_space.hpp"
#include "base/url/redact.hpp"
#include "base/url/url.hpp"
#include "lfs.hpp"
#include "lfs_batch.hpp"
#include "lfs_internal.hpp"
#include "vnkn_serve/git/remote.hpp"
#include "vnkn_serve/git/repo.hpp"

namespace vnkn_serve::git::lfs {
namespace fsys = std::filesystem;

namespace {

constexpr std::string_view LFS_TARGET = "vnkn_serve::git::lfs";
constexpr std::string_view MEDIA_TYPE = "application/vnd.git-lfs+json";

// Asks for one object per request. For an upload of 12 bytes the text is
// {"operation":"upload","transfers":["basic"],"objects":[{"oid":"...","size":12}]}.
std::string batch_request(std::string_view operation, std::string_view oid, std::uint64_t size) {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("operation").string(operation);
    w.key("transfers").begin_array().string("basic").end_array();
    w.key("objects").begin_array().begin_object();
    w.key("oid").string(oid);
    w.key("size").u64(size);
    w.end_object().end_array();
    w.end_object();
    return out;
}

// 200 to 299 count as success; a 304 or a redirect that reaches the caller does not.
bool is_success(unsigned status) { return status >= 200 && status < 300; }

// Filled by `credentials`, which guarantees that neither part is empty.
struct Credentials {
    std::string user;
    std::string password;
};

// The upload, the download and the plain header share these rules: a missing or empty password is
// an error, and a missing or blank user name becomes "git". The user name is trimmed, so " bob "
// gives "bob"; the password is taken as it is.
Result<Credentials> credentials(const forms::GitRemoteAuth& auth) {
    if (!auth.password || auth.password->empty())
        return fs::fs_fail("lfs_auth", "Quillo LFS upload requires https token (password)");
    std::string user(auth.username ? base::text::trim(*auth.username) : std::string_view());
    if (user.empty()) user = "git";
    return Credentials{std::move(user), *auth.password};
}

// The request with time limits; credentials only for the batch endpoint's own origin (libcurl
// keeps them off redirects to another host, port or scheme).
base::http::ClientRequest make_request(std::string method, std::string url, std::chrono::milliseconds timeout,
                                       const remote::TransferLimits& limits) {
    base::http::ClientRequest req;
    req.method = std::move(method);
    req.url = std::move(url);
    req.connect_timeout = std::chrono::milliseconds(LFS_CONNECT_TIMEOUT_MS);
    req.timeout = timeout;
    // The stall limit and the cancel hook come from the caller, so they reach the batch, transfer
    // and verify requests alike; just the overall timeout differs between them.
    req.stall = limits.stall;
    req.cancelled = limits.cancelled;
    return req;
}

// `req.url` must be set before this call, as it is compared with the batch URL. If either URL
// fails to parse, or scheme, host or port differ, the request goes out without basic credentials
// and no error is raised.
void authorize_for(base::http::ClientRequest& req, std::string_view batch_url, const Credentials& creds) {
    const auto batch = base::url::Url::parse(batch_url);
    const auto target = base::url::Url::parse(req.url);
    if (batch && target && base::url::same_origin(*target, *batch))
        req.basic_auth = base::http::BasicAuth{creds.user, creds.password};
}

// Relies on `read_batch` having refused header maps that are not objects of strings; pass only
// actions that came through it.
void add_action_headers(base::http::ClientRequest& req, const BatchAction& action) {
    for (const auto& [name, value] : action.header.as_object()) req.headers.add(name, value.as_string());
}

// The client's words with any credentials of the URL masked.
std::string client_error(const base::Error& e, const std::string& url) {
    std::string text = e.display_chain();
    const std::string shown = base::url::redacted(url);
    // Equal texts mean there was nothing to mask, which also spares the replacement loop.
    if (shown == url) return text;
    // The search resumes behind the inserted text, so a masked form that itself contained the URL
    // could not make the loop run forever.
    for (size_t at = text.find(url); at != std::string::npos; at = text.find(url, at + shown.size()))
        text.replace(at, url.size(), shown);
    return text;
}

// Runs up to three requests in order: the batch POST, the PUT of the bytes if the answer has an
// upload action, and the verify POST if it has a verify action. Success tells
// `flush_pending_uploads` to take the id off the list, so a failed step has to return an error.
Status upload_one(base::http::Client& client, const Repository& repo, std::string_view batch_url,
                  const forms::GitRemoteAuth& auth, const std::string& oid, std::uint64_t size,
                  const remote::TransferLimits& limits) {
    auto creds = credentials(auth);
    if (!creds) return std::unexpected(creds.error());
    auto req = make_request("POST", std::string(batch_url), std::chrono::milliseconds(LFS_BATCH_TIMEOUT_MS), limits);
    req.headers.add("Accept", std::string(MEDIA_TYPE));
    req.headers.add("Content-Type", std::string(MEDIA_TYPE));
    req.body = batch_request("upload", oid, size);
    // The URL is the batch URL itself, so the origins match whenever it parses.
    authorize_for(req, batch_url, *creds);
    auto resp = client.fetch(req);
    if (!resp) return fs::fs_fail("lfs_batch", "batch request: " + client_error(resp.error(), req.url));
    if (!is_success(resp->status))
        return fs::fs_fail("lfs_batch",
                           fmt::format("batch HTTP {}: {}", base::http::status_text(resp->status), resp->body));
    auto batch = read_batch(resp->body);
    if (!batch) return fs::fs_fail("lfs_batch", fmt::format("batch json: {}; body={}", batch.error(), resp->body));
    // `obj` points into `batch`, which therefore has to stay alive and unmoved until the end of
    // the function.
    const BatchObjOut* obj = find_object(*batch, oid);
    if (!obj) return fs::fs_fail("lfs_batch", "batch response missing object");
    // An object can carry its own error inside a successful HTTP answer, so the status test above
    // is not enough.
    if (obj->error)
        return fs::fs_fail("lfs_batch", fmt::format("lfs error {}: {}", obj->error->code, obj->error->message));
    // No actions means the server asks for nothing more, which counts as uploaded.
    if (!obj->actions) return {};
    if (const auto& upload = obj->actions->upload) {
        // The file is read only once the server has asked for it, and then whole into memory as
        // the request body.
        fsys::path file = object_path(repo, oid);
        auto bytes = read_whole(file);
        if (!bytes) return fs::fs_fail("lfs_read", base::err::os_error_text(errno));
        // This request carries the action's own headers and does not pass through `authorize_for`.
        auto put = make_request("PUT", upload->href, std::chrono::milliseconds(LFS_TRANSFER_TIMEOUT_MS), limits);
        add_action_headers(put, *upload);
        // Moved, so that a large object is not held in memory twice.
        put.body = std::move(*bytes);
        auto put_resp = client.fetch(put);
        if (!put_resp) return fs::fs_fail("lfs_upload", "PUT: " + client_error(put_resp.error(), put.url));
        if (!is_success(put_resp->status))
            return fs::fs_fail("lfs_upload", "PUT HTTP " + base::http::status_text(put_resp->status));
    }
    // Independent of the upload block: an answer with a verify action but no upload still gets its
    // POST. After a PUT it runs only if that PUT succeeded.
    if (const auto& verify = obj->actions->verify) {
        auto post = make_request("POST", verify->href, std::chrono::milliseconds(LFS_BATCH_TIMEOUT_MS), limits);
        authorize_for(post, batch_url, *creds);
        add_action_headers(post, *verify);
        post.headers.add("Content-Type", std::string(MEDIA_TYPE));
        post.headers.add("Accept", std::string(MEDIA_TYPE));
        std::string body;
        base::json::Writer w(body);
        // Repeats the id and size of the batch request, such as {"oid":"...","size":12}, so the
        // server can check what it stored.
        w.begin_object().key("oid").string(oid).key("size").u64(size).end_object();
        post.body = std::move(body);
        auto verify_resp = client.fetch(post);
        if (!verify_resp) return fs::fs_fail("lfs_verify", "verify: " + client_error(verify_resp.error(), post.url));
        if (!is_success(verify_resp->status))
            return fs::fs_fail("lfs_verify", "verify HTTP " + base::http::status_text(verify_resp->status));
    }
    return {};
}

}  // namespace

// Slashes go first, since "repo.git/" would otherwise get a second ".git". Both " repo/ " and
// "repo.git" end up as "repo.git/info/lfs/objects/batch".
std::string lfs_batch_url(std::string_view remote_url) {
    std::string url(base::text::trim(remote_url));
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (!url.ends_with(".git")) url += ".git";
    return url + "/info/lfs/objects/batch";
}

// User "git" with password "pw" is encoded as "git:pw". The result holds the password in readable
// form once decoded, so it must not be logged.
Result<std::string> basic_auth_header(const forms::GitRemoteAuth& auth) {
    auto creds = credentials(auth);
    if (!creds) return std::unexpected(creds.error());
    return "Basic " + base::text::base64_encode(creds->user + ":" + creds->password);
}

// Works through the pending list from the front and writes the shortened list back after each
// removal. A run that stops midway therefore leaves the unsent ids for the next one: with A, B and
// C pending and B failing, B and C remain.
Status flush_pending_uploads(const fsys::path& work_dir, std::string_view remote_url, const forms::GitRemoteAuth& auth,
                             const remote::TransferLimits& limits) {
    if (!is_quillo_git_url(remote_url)) return {};
    auto repo = repo::open_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    std::vector<std::string> pending = read_pending(*repo);
    if (pending.empty()) return {};
    const std::string batch_url = lfs_batch_url(remote_url);
    while (!pending.empty()) {
        const std::string oid = pending.front();
        // Only well-formed ids name a store file; anything else is dropped like a missing object.
        fsys::path file = is_object_id(oid) ? object_path(*repo, oid) : fsys::path();
        // A malformed id has the empty path here, so it takes the same way out as an id whose file
        // is gone.
        if (file.empty() || !is_regular(file)) {
            base::log::event(base::log::Level::Warn, LFS_TARGET, "LFS pending object missing locally; drop",
                             {{"oid", std::string_view(oid)}});
            pending.erase(pending.begin());
            // Written before going on, so a dropped id does not come back if a later upload fails.
            if (auto ok = write_pending(*repo, pending); !ok) return ok;
            continue;
        }
        std::error_code ec;
        std::uint64_t size = fsys::file_size(file, ec);
        if (ec) size = 0;
        base::http::Client client;
        if (auto ok = upload_one(client, *repo, batch_url, auth, oid, size, limits); !ok) {
            base::log::event(base::log::Level::Error, LFS_TARGET, "LFS upload failed",
                             {{"oid", std::string_view(oid)}, {"error", std::string_view(ok.error().message)}});
            // The failed id is still at the front, so the next run starts with it. The upload's
            // error is returned unless writing the list fails too; then that error takes its
            // place.
            if (auto written = write_pending(*repo, pending); !written) return written;
            return ok;
        }
        base::log::event(base::log::Level::Info, LFS_TARGET, "LFS upload ok",
                         {{"oid", std::string_view(oid)}, {"size", size}});
        // Only after the upload has succeeded; removing the id earlier would lose it on a failure.
        pending.erase(pending.begin());
        if (auto ok = write_pending(*repo, pending); !ok) return ok;
    }
    return {};
}

// Asks the batch endpoint for the object's URL, streams the body into a temporary file beside
// `dest`, and renames it only after status, length and hash have passed. An earlier return leaves
// `dest` untouched. `size` and `oid` come from the pointer file and are what the bytes are held
// to.
Status download_one(std::string_view batch_url, const forms::GitRemoteAuth& auth, std::string_view oid,
                    std::uint64_t size, const fsys::path& dest, const remote::TransferLimits& limits) {
    auto creds = credentials(auth);
    if (!creds) return std::unexpected(creds.error());
    base::http::Client client;
    auto req = make_request("POST", std::string(batch_url), std::chrono::milliseconds(LFS_BATCH_TIMEOUT_MS), limits);
    req.headers.add("Accept", std::string(MEDIA_TYPE));
    req.headers.add("Content-Type", std::string(MEDIA_TYPE));
    req.body = batch_request("download", oid, size);
    authorize_for(req, batch_url, *creds);
    auto resp = client.fetch(req);
    if (!resp) return fs::fs_fail("lfs_batch", "download batch: " + client_error(resp.error(), req.url));
    if (!is_success(resp->status))
        return fs::fs_fail("lfs_batch", "download batch HTTP " + base::http::status_text(resp->status));
    auto batch = read_batch(resp->body);
    if (!batch) return fs::fs_fail("lfs_batch", batch.error());
    const BatchObjOut* obj = find_object(*batch, oid);
    if (!obj) return fs::fs_fail("lfs_batch", "download: object missing");
    if (obj->error)
        return fs::fs_fail("lfs_batch", fmt::format("download error {}: {}", obj->error->code, obj->error->message));
    // Unlike an upload, a download without an action can't count as done: there is no URL to get
    // the bytes from.
    if (!obj->actions || !obj->actions->download) return fs::fs_fail("lfs_batch", "download: no download action");
    const BatchAction& action = *obj->actions->download;

    std::error_code ec;
    // Before `TempBeside`, because the temporary file lies in this folder; folders that already
    // exist are no error.
    fsys::create_directories(dest.parent_path(), ec);
    if (ec) return std::unexpected(store_err(ec));
    TempBeside incoming(dest);
    auto get = make_request("GET", action.href, std::chrono::milliseconds(LFS_TRANSFER_TIMEOUT_MS), limits);
    add_action_headers(get, action);
    get.save_to = incoming.path();
    // Hashed and counted while it arrives; a body longer than the pointer says is cut off.
    base::hash::Digest digest(base::hash::Algorithm::Sha256);
    std::uint64_t received = 0;
    // Returning false stops the transfer. With a size of 10 and two pieces of 6 bytes, the second
    // makes 12 and ends it. The captured locals outlive the `fetch` call that uses them.
    get.on_body = [&](std::string_view piece) {
        received += piece.size();
        if (received > size) return false;
        digest.update(piece);
        return true;
    };
    auto got = client.fetch(get);
    // Looked at before the fetch result, so a body cut off by the callback is reported as too long
    // and not as a client error.
    if (received > size)
        return fs::fs_fail("lfs_download", fmt::format("object {} is longer than its {} bytes", oid, size));
    if (!got) return fs::fs_fail("lfs_download", client_error(got.error(), get.url));
    if (!is_success(got->status))
        return fs::fs_fail("lfs_download", "GET HTTP " + base::http::status_text(got->status));
    // The bytes take the object's name only when they are the object.
    if (received != size)
        return fs::fs_fail("lfs_download",
                           fmt::format("object {} arrived with {} bytes, expected {}", oid, received, size));
    // The id is the SHA-256 of the content in hexadecimal, so this catches wrong bytes of the
    // right length.
    if (std::string got_oid = digest.finish_hex(); got_oid != oid)
        return fs::fs_fail("lfs_download", fmt::format("object {} arrived with other content ({})", oid, got_oid));
    // Last step: a true error code here means that the rename failed.
    if (auto cec = incoming.commit()) return std::unexpected(store_err(cec));
    return {};
}

}  // namespace vnkn_serve::git::lfs
