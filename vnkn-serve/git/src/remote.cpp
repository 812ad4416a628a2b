/*
 * Reads and changes the URL of the remote named origin, and holds the helpers that pick a proxy
 * and recognise login failures by their text. A change runs from update_remote, under a mutex per
 * repository and in a retry loop, into update_once, which creates origin, leaves it alone, or
 * rewrites it and then drops its remote-tracking branches. normalize_remote_url is applied to a
 * URL before it is stored and again when peek_remote_url reports it, so both have the same form.
 * Lookups go through find_origin, where a missing origin is an empty value and not an error.
 */
#include "vnkn_serve/git/remote.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "remote_internal.hpp"
#include "vnkn_serve/git/git_error.hpp"
#include "vnkn_serve/git/remote_options.hpp"

namespace vnkn_serve::git::remote {
namespace fsys = std::filesystem;

namespace {

// Counts tries, not waits: update_remote returns after the tenth failure without sleeping. The
// nine waits before it grow from 15 to 135 ms, 675 ms in all.
constexpr int UPDATE_ATTEMPTS = 10;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Process-wide: one mutex per repository's git folder, for every writer of the origin URL.
std::shared_ptr<std::mutex> config_write_lock(const Repository& repo) {
    // map_lock guards only the map and is released before the caller locks the mutex it gets back,
    // so a slow write in one repository does not hold up another. Entries stay in the map for the
    // life of the process, so the same git folder path gives the same mutex each time.
    static std::mutex map_lock;
    static std::map<std::string, std::shared_ptr<std::mutex>> locks;
    std::lock_guard<std::mutex> guard(map_lock);
    auto& slot = locks[git_repository_path(repo.get())];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

// Judges a leftover lock file by its age alone. The age is cut to whole seconds and must be above
// 1, so a file 1.9 s old stays and one 2 s old is removed. A missing file, an unreadable time or a
// time in the future ends the function without a change.
void remove_stale_config_lock(const Repository& repo) {
    fsys::path lock = fsys::path(git_repository_path(repo.get())) / "config.lock";
    std::error_code ec;
    auto modified = fsys::last_write_time(lock, ec);
    if (ec) return;
    auto age = fsys::file_time_type::clock::now() - modified;
    if (age.count() < 0) return;
    if (std::chrono::duration_cast<std::chrono::seconds>(age).count() > 1) fsys::remove(lock, ec);
}

Status update_once(const Repository& repo, const std::string& url) {
    auto origin = find_origin(repo);
    if (!origin) return std::unexpected(origin.error());
    if (!*origin) {
        git_remote* created = nullptr;
        if (int rc = git_remote_create(&created, repo.get(), "origin", url.c_str()); rc < 0)
            return std::unexpected(git_err(rc));
        git_remote_free(created);
        return {};
    }
    // An unchanged URL returns before the tracking branches are touched, since they still describe
    // the same remote. A stored URL that is not valid UTF-8 reads as "" here and is replaced by
    // any non-empty one.
    if (remote_url(origin->value().get()).value_or("") == url) return {};
    if (int rc = git_remote_set_url(repo.get(), "origin", url.c_str()); rc < 0) return std::unexpected(git_err(rc));
    // The tracking branches record what the old URL served, so they must not outlive it.
    return clear_remote_tracking_branches(repo, ORIGIN);
}

// `status` as a number of its own: not part of a longer number and not a port after ":".
bool has_status_code(std::string_view message, std::string_view status) {
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // A joined match does not end the search. In "host:4013 said 401" the first 401 follows a
    // colon and runs into a 3, so the loop moves on and accepts the second.
    for (size_t at = message.find(status); at != std::string_view::npos; at = message.find(status, at + 1)) {
        const size_t end = at + status.size();
        const bool joined_before = at > 0 && (is_digit(message[at - 1]) || message[at - 1] == ':');
        const bool joined_after = end < message.size() && is_digit(message[end]);
        if (!joined_before && !joined_after) return true;
    }
    return false;
}

}  // namespace

Result<std::optional<RemotePtr>> find_origin(const Repository& repo) {
    git_remote* raw = nullptr;
    int rc = git_remote_lookup(&raw, repo.get(), "origin");
    if (rc == GIT_ENOTFOUND) {
        // libgit2 keeps the last error per thread; clearing it stops a later reader from taking
        // this expected miss for a failure.
        git_error_clear();
        return std::optional<RemotePtr>();
    }
    if (rc < 0) return std::unexpected(git_err(rc));
    return std::optional<RemotePtr>(RemotePtr(raw));
}

std::optional<std::string> remote_url(git_remote* remote) {
    // The text belongs to the remote, so it is copied before the caller frees that object.
    const char* url = git_remote_url(remote);
    if (!url || !base::text::is_valid_utf8(url)) return std::nullopt;
    return std::string(url);
}

// Folds each failure into false: a failed lookup, no origin, and a URL that is empty or not valid
// UTF-8.
bool remote_configured(const Repository& repo) {
    auto origin = find_origin(repo);
    if (!origin || !*origin) return false;
    auto url = remote_url(origin->value().get());
    return url && !url->empty();
}

// A requested URL that is not blank wins without a look at the repository. Otherwise a missing
// origin or an unreadable URL gives an empty optional, and only a failed lookup is an error.
Result<std::optional<std::string>> peek_remote_url(const Repository& repo,
                                                   const std::optional<std::string>& requested) {
    if (requested && !base::text::trim(*requested).empty())
        return std::optional<std::string>(normalize_remote_url(base::text::trim(*requested)));
    auto origin = find_origin(repo);
    if (!origin) return std::unexpected(origin.error());
    if (!*origin) return std::optional<std::string>();
    auto url = remote_url(origin->value().get());
    if (!url) return std::optional<std::string>();
    return std::optional<std::string>(normalize_remote_url(*url));
}

std::string normalize_remote_url(std::string_view url_in) {
    std::string_view url = base::text::trim(url_in);
    if (url.empty()) return {};
    if (url.find("://") != std::string_view::npos) return std::string(url);
    // One letter before the colon reads as a Windows drive, so C:/repos/app stays a path and does
    // not become a host named C.
    if (url.size() >= 2 && is_ascii_letter(url[0]) && url[1] == ':') return std::string(url);
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == url.size()) return std::string(url);
    std::string_view host = url.substr(0, colon);
    std::string_view path = url.substr(colon + 1);
    if (path.starts_with('/')) return fmt::format("ssh://{}{}", host, path);
    return fmt::format("ssh://{}/{}", host, path);
}

Status update_remote(const Repository& repo, std::string_view url_in) {
    std::string url = normalize_remote_url(url_in);
    auto lock = config_write_lock(repo);
    std::lock_guard<std::mutex> guard(*lock);
    for (int attempt = 0;; ++attempt) {
        remove_stale_config_lock(repo);
        auto done = update_once(repo, url);
        if (done) return {};
        if (attempt == UPDATE_ATTEMPTS - 1) return done;
        std::string message = base::text::ascii_lowercase(done.error().message);
        // Only failures that mention the config lock are worth waiting for, as its holder may let
        // go; others return at once.
        if (message.find("failed to lock file") == std::string::npos &&
            message.find("config.lock") == std::string::npos)
            return done;
        std::this_thread::sleep_for(std::chrono::milliseconds((attempt + 1) * 15));
    }
}

Status clear_remote_tracking_branches(const Repository& repo, std::string_view remote_name) {
    // The slash keeps the remote origin from matching branches of another one, such as
    // origin2/main.
    std::string prefix = fmt::format("{}/", remote_name);
    git_branch_iterator* raw_iter = nullptr;
    if (int rc = git_branch_iterator_new(&raw_iter, repo.get(), GIT_BRANCH_REMOTE); rc < 0)
        return std::unexpected(git_err(rc));
    BranchIteratorPtr iter(raw_iter);
    // Names are gathered first and deleted in a second loop, so the iterator does not walk
    // references while they are being removed.
    std::vector<std::string> names;
    for (;;) {
        git_reference* ref = nullptr;
        git_branch_t type;
        int rc = git_branch_next(&ref, &type, raw_iter);
        if (rc == GIT_ITEROVER) {
            git_error_clear();
            break;
        }
        if (rc < 0) return std::unexpected(git_err(rc));
        ReferencePtr owned(ref);
        const char* name = nullptr;
        if (int nrc = git_branch_name(&name, ref); nrc < 0) return std::unexpected(git_err(nrc));
        // A name that is not UTF-8 becomes "", which cannot start with the prefix, so that branch
        // is left in place.
        std::string text = name && base::text::is_valid_utf8(name) ? name : "";
        if (text.starts_with(prefix)) names.push_back(std::move(text));
    }
    for (const auto& name : names) {
        git_reference* ref = nullptr;
        int rc = git_branch_lookup(&ref, repo.get(), name.c_str(), GIT_BRANCH_REMOTE);
        // A branch that vanished since the listing is already in the wanted state.
        if (rc == GIT_ENOTFOUND) {
            git_error_clear();
            continue;
        }
        if (rc < 0) return std::unexpected(git_err(rc));
        ReferencePtr owned(ref);
        if (int drc = git_branch_delete(ref); drc < 0) return std::unexpected(git_err(drc));
    }
    return {};
}

std::optional<std::string> http_proxy_options(std::string_view remote_url,
                                              const std::optional<std::string>& proxy_url) {
    if (!proxy_url) return std::nullopt;
    std::string_view proxy = base::text::trim(*proxy_url);
    if (proxy.empty()) return std::nullopt;
    std::string_view url = base::text::trim(remote_url);
    if (!url.starts_with("http://") && !url.starts_with("https://")) return std::nullopt;
    return std::string(proxy);
}

// options.url points into the proxy string and does not copy it, so the string must stay alive and
// unchanged for as long as options is in use.
void apply_proxy(git_proxy_options& options, const std::string& proxy) {
    options.type = GIT_PROXY_SPECIFIED;
    options.url = proxy.c_str();
}

bool looks_like_auth_failure(std::string_view message) {
    std::string m = base::text::ascii_lowercase(message);
    for (std::string_view needle :
         {"auth", "credential", "permission denied", "could not read username", "authentication failed"})
        if (m.find(needle) != std::string::npos) return true;
    // Bare numbers go through has_status_code, so a port such as :4010 does not pass for a refused
    // login.
    return has_status_code(m, "401") || has_status_code(m, "403");
}

}  // namespace vnkn_serve::git::remote
