/*
 * Chooses the transport for a remote's URL and carries git's smart protocol over HTTP exchanges.
 * For http and https, libgit2 calls action for each request and gets a Stream, which gathers
 * written bytes and sends them on the first read. The Subtransport outlives its streams and holds
 * what they share: the credentials, the proxy and the redirected base URL. The reference listing
 * comes first as a GET, so what it learns from a 401 or a redirect serves the POST requests that
 * follow.
 */
#include "http_transport.hpp"

#include <git2/sys/credential.h>
#include <git2/sys/remote.h>
#include <git2/sys/transport.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/http/pulled_exchange.hpp"
#include "git_protocol_transport.hpp"
#include "ssh_transport.hpp"

namespace vnkn_serve::git::http_transport {
namespace {

using remote::RemoteCallbacks;
using remote::TransferLimits;

// How often one request is repeated with new credentials after a 401.
constexpr int kAuthRounds = 5;

// Stores the message as libgit2's last error and returns the code, so that callbacks can report
// and leave in one statement.
int fail(const std::string& message, int code = -1) {
    git_error_set_str(GIT_ERROR_NET, message.c_str());
    return code;
}

bool is_http(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// The user name written into the URL ("https://user@host/..."), if any.
std::optional<std::string> user_in_url(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    const std::string_view rest = url.substr(scheme + 3);
    const auto at = rest.find('@');
    // An "@" after the first slash belongs to the path: "host/a@b" has no user, while
    // "user@host/a" has one.
    if (at == std::string_view::npos || rest.substr(0, at).find('/') != std::string_view::npos) return std::nullopt;
    const std::string_view userinfo = rest.substr(0, at);
    // Only the part before a colon is returned, so "user:pw@host" gives "user"; without a colon
    // the whole part is taken.
    return std::string(userinfo.substr(0, userinfo.find(':')));
}

// State of one remote connection. parent has to stay the first member, because libgit2 holds a
// pointer to it and the callbacks cast that pointer back to the whole struct.
struct Subtransport {
    git_smart_subtransport parent{};
    git_transport* transport = nullptr;
    RemoteCallbacks* callbacks = nullptr;
    // Filled after a 401 and then sent with each later request of this connection.
    std::optional<base::http::BasicAuth> auth;
    std::optional<std::optional<std::string>> proxy;  // read from the connection options once
    std::optional<std::string> redirected_base;       // where the first request was sent on to

    // The outer optional tells whether the options were read, the inner one whether there is a
    // proxy.
    const std::optional<std::string>& proxy_url() {
        if (proxy) return *proxy;
        // Set before the options are asked for, so a failed query is remembered as "no proxy" and
        // is not repeated.
        proxy.emplace();
        git_remote_connect_options opts;
        if (git_remote_connect_options_init(&opts, GIT_REMOTE_CONNECT_OPTIONS_VERSION) == 0 &&
            git_transport_remote_connect_options(&opts, transport) == 0) {
            // Only a proxy given explicitly counts. The URL is copied into a string before the
            // options that own it are disposed of.
            if (opts.proxy_opts.type == GIT_PROXY_SPECIFIED && opts.proxy_opts.url) *proxy = opts.proxy_opts.url;
            git_remote_connect_options_dispose(&opts);
        }
        return *proxy;
    }
};

// One request and its answer. It is created by action, filled by write, sent by the first read and
// deleted through free; parent comes first for the same cast as in Subtransport.
struct Stream {
    git_smart_subtransport_stream parent{};
    Subtransport* owner = nullptr;
    std::string url;
    bool post = false;
    std::string content_type;
    std::string accept;
    std::string info_refs_suffix;  // of a GET, to learn a redirected base URL
    std::string body;
    std::unique_ptr<base::http::PulledExchange> exchange;
    bool finished = false;

    // Built anew for each round of open, so that it picks up the credentials obtained since the
    // last attempt.
    base::http::ClientRequest request() const {
        const TransferLimits& limits = owner->callbacks->limits();
        base::http::ClientRequest r;
        r.method = post ? "POST" : "GET";
        r.url = url;
        r.connect_timeout = limits.connect;
        // Only the GET follows redirects; a POST goes to the base URL that the GET has learned.
        r.follow_redirects = !post;
        r.max_redirects = 5;
        r.proxy = owner->proxy_url();
        r.basic_auth = owner->auth;
        r.headers.set("user-agent", "git/2.0 (quillo)");
        r.headers.set("accept", accept.empty() ? "*/*" : accept);
        r.headers.set("expect", "");
        if (post) {
            r.headers.set("content-type", content_type);
            // The body is copied, not moved, since a 401 makes open send it again.
            r.body = body;
        }
        return r;
    }

    // Sends the request and waits for an answer of 200, asking for credentials on a 401.
    int open() {
        const TransferLimits& limits = owner->callbacks->limits();
        // At most five requests are sent: a 401 in rounds 0 to 3 asks for credentials, and one in
        // round 4 gives up because 4 + 1 reaches kAuthRounds.
        for (int round = 0;; ++round) {
            base::http::PullLimits pull{limits.stall, limits.cancelled};
            auto started = base::http::PulledExchange::start(request(), pull);
            if (!started) return fail(started.error().display_chain());
            // Replaces the exchange of the refused round, so read sees only the last one.
            exchange = std::move(*started);
            auto head = exchange->head();
            if (!head) return failed(head.error());
            const unsigned status = (*head)->status;
            if (status == 200) {
                // The redirect is learned only from an answer of 200, not from a refused attempt.
                learn_redirect((*head)->url);
                return 0;
            }
            if (status != 401) return fail(fmt::format("unexpected http status code: {}", status));
            if (round + 1 >= kAuthRounds) return fail("too many redirects or authentication replays");
            if (int rc = ask_credentials(); rc < 0) return rc;
        }
    }

    // Gets a user name and password through libgit2's credential callback and stores them in the
    // owner for the next round. The name offered is the one last tried, or else the one in the
    // URL.
    int ask_credentials() {
        git_credential* cred = nullptr;
        const auto user = owner->auth ? std::optional(owner->auth->user) : user_in_url(url);
        int rc = git_transport_smart_credentials(&cred, owner->transport, user ? user->c_str() : nullptr,
                                                 GIT_CREDENTIAL_USERPASS_PLAINTEXT);
        if (rc < 0) return rc;
        // A positive result means that no credential was supplied, which ends the request here;
        // negative codes went back to libgit2 unchanged above.
        if (rc > 0 || !cred) return fail("authentication required but no callback set");
        // Frees the credential on each way out; the strings are copied into BasicAuth before that.
        std::unique_ptr<git_credential, void (*)(git_credential*)> owned(cred, git_credential_free);
        // The cast below is valid for this credential type only.
        if (cred->credtype != GIT_CREDENTIAL_USERPASS_PLAINTEXT) return fail("unsupported credential type for http");
        auto* plain = reinterpret_cast<git_credential_userpass_plaintext*>(cred);
        owner->auth =
            base::http::BasicAuth{plain->username ? plain->username : "", plain->password ? plain->password : ""};
        return 0;
    }

    // Cuts the known suffix off the final URL to get the new base: if the GET ended at
    // ".../new/info/refs?service=git-upload-pack", the base is ".../new". A final URL without that
    // suffix is ignored, as no base can be derived from it.
    void learn_redirect(const std::string& effective) {
        if (post || effective == url || !effective.ends_with(info_refs_suffix)) return;
        owner->redirected_base = effective.substr(0, effective.size() - info_refs_suffix.size());
    }

    // Turns an exchange error into a libgit2 code. Cancellation is tested first and returns
    // GIT_EUSER, which sets it apart from network failures.
    int failed(const base::Error& error) {
        if (base::http::is_stopped(error)) return fail("transfer cancelled", GIT_EUSER);
        if (base::http::is_timeout(error))
            return fail(fmt::format("timed out: no data from the remote for {} s ({})",
                                    owner->callbacks->limits().stall.count(), error.display_chain()));
        return fail(error.display_chain());
    }

    // The first call sends the request and waits for its status; later calls only fetch more of
    // the answer. On failure the byte count stays 0.
    static int read(git_smart_subtransport_stream* s, char* buffer, size_t size, size_t* bytes_read) {
        auto* self = reinterpret_cast<Stream*>(s);
        *bytes_read = 0;
        if (!self->exchange)
            if (int rc = self->open(); rc < 0) return rc;
        auto n = self->exchange->read(buffer, size);
        if (!n) return self->failed(n.error());
        *bytes_read = *n;
        return 0;
    }

    // Only collects bytes. Once the exchange exists the request has gone out, so a later write is
    // refused.
    static int write(git_smart_subtransport_stream* s, const char* buffer, size_t len) {
        auto* self = reinterpret_cast<Stream*>(s);
        if (self->exchange) return fail("http request already sent");
        self->body.append(buffer, len);
        return 0;
    }

    static void free(git_smart_subtransport_stream* s) { delete reinterpret_cast<Stream*>(s); }
};

// Prepares a stream for one service without any network traffic. The unique_ptr gives it up only
// at the end, so an unknown service frees it.
int action(git_smart_subtransport_stream** out, git_smart_subtransport* t, const char* url,
           git_smart_service_t service) {
    auto* owner = reinterpret_cast<Subtransport*>(t);
    auto stream = std::make_unique<Stream>();
    stream->parent.subtransport = t;
    stream->parent.read = &Stream::read;
    stream->parent.write = &Stream::write;
    stream->parent.free = &Stream::free;
    stream->owner = owner;
    // A redirected base takes the place of the configured URL. Trailing slashes go, because the
    // suffixes added below begin with one.
    std::string base = owner->redirected_base.value_or(url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    switch (service) {
        // The suffix is used twice: to build the GET's URL and later to strip it from the
        // redirected one.
        case GIT_SERVICE_UPLOADPACK_LS: stream->info_refs_suffix = "/info/refs?service=git-upload-pack"; break;
        case GIT_SERVICE_RECEIVEPACK_LS: stream->info_refs_suffix = "/info/refs?service=git-receive-pack"; break;
        case GIT_SERVICE_UPLOADPACK:
            stream->post = true;
            stream->url = base + "/git-upload-pack";
            stream->content_type = "application/x-git-upload-pack-request";
            stream->accept = "application/x-git-upload-pack-result";
            break;
        case GIT_SERVICE_RECEIVEPACK:
            stream->post = true;
            stream->url = base + "/git-receive-pack";
            stream->content_type = "application/x-git-receive-pack-request";
            stream->accept = "application/x-git-receive-pack-result";
            break;
        default: return fail("unknown http service");
    }
    if (!stream->post) stream->url = base + stream->info_refs_suffix;
    *out = &stream.release()->parent;
    return 0;
}

// Each stream owns its exchange, so nothing is left to close here; credentials, proxy and
// redirected base stay until free.
int close_subtransport(git_smart_subtransport*) { return 0; }
void free_subtransport(git_smart_subtransport* t) { delete reinterpret_cast<Subtransport*>(t); }

// Called by libgit2 with the param from make_transport, which must point to the RemoteCallbacks
// and stay valid as long as streams are in use. libgit2 owns the result and releases it through
// free.
int make_subtransport(git_smart_subtransport** out, git_transport* owner, void* param) {
    auto* sub = new Subtransport;
    sub->parent.action = action;
    sub->parent.close = close_subtransport;
    sub->parent.free = free_subtransport;
    sub->transport = owner;
    sub->callbacks = static_cast<RemoteCallbacks*>(param);
    *out = &sub->parent;
    return 0;
}

}  // namespace

remote::TransferLimits configured_limits() {
    TransferLimits limits;
    if (const char* text = std::getenv("QUILLO_GIT_STALL_SECONDS")) {
        const std::string_view v = text;
        long seconds = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
        // The whole text must be a positive number: "30" gives 30 seconds, while "30s", "0" and
        // "-5" leave the default.
        if (ec == std::errc() && end == v.data() + v.size() && seconds > 0)
            limits.stall = std::chrono::seconds(seconds);
    }
    return limits;
}

int make_transport(git_transport** out, git_remote* owner, void* param) {
    const char* url = git_remote_url(owner);
    if (git_protocol_transport::is_git_protocol(url)) return git_protocol_transport::make_transport(out, owner, param);
    if (ssh_transport::is_ssh(url)) return ssh_transport::make_transport(out, owner, param);
    // The null test comes first because is_http builds a string_view from the pointer.
    if (!url || !is_http(url)) return git_transport_new(out, owner, url ? url : "");
    // The 1 declares the subtransport stateless, so libgit2 asks action for a new stream for each
    // request.
    git_smart_subtransport_definition definition{make_subtransport, 1, param};
    return git_transport_smart(out, owner, &definition);
}

}  // namespace vnkn_serve::git::http_transport
