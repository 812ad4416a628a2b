/*
 * Opens one ssh connection for a remote git operation and gives it to libgit2 as a byte stream. A
 * reference listing leads to open_stream, which parses the URL, connects, checks the host key,
 * logs in and starts the git command on a channel. The pack request then gets the same Stream
 * through the owner's `current` pointer. The session does not block while in use: a libssh2 call
 * that would block says so, and the code waits on the socket itself under the limits of the
 * RemoteCallbacks. When libgit2 frees the stream, the channel, session and socket close in that
 * order.
 */
#include "ssh_transport.hpp"

#include <git2/sys/credential.h>
#include <git2/sys/transport.h>
#include <libssh2.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "known_hosts.hpp"
#include "stateful_subtransport.hpp"
#include "transport_socket.hpp"
#include "vnkn_serve/git/remote.hpp"

namespace vnkn_serve::git::ssh_transport {
namespace {

using remote::RemoteCallbacks;
using remote::TransferLimits;
using transport_socket::fail;

constexpr std::string_view kSchemes[] = {"ssh://", "ssh+git://", "git+ssh://"};
// Stderr of the remote command kept for the error of a failed exchange.
constexpr std::size_t kStderrKeep = 4096;
// Credentials asked for before giving up (each source answers once, then fails).
constexpr int kMaxLogins = 8;

// The parts of "ssh://[user@]host[:port]/path" (host may be "[v6 address]").
struct Address {
    std::optional<std::string> user;
    std::string host;
    std::string port = "22";
    std::string path;  // "/abs/path", or "~user/path" without the leading "/"
};

// With the scheme gone, "git@box:2222/~user/r.git" gives user "git", host "box", port "2222" and
// path "~user/r.git". An empty port, as in "box:", keeps the default.
std::optional<Address> parse_address(std::string_view url) {
    std::string_view rest;
    for (auto scheme : kSchemes) {
        if (url.starts_with(scheme)) rest = url.substr(scheme.size());
    }
    // A URL with none of the schemes leaves `rest` empty, so it fails here like one without a path
    // or without a host before the slash.
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    std::string_view authority = rest.substr(0, slash);
    Address address;
    // The "/" before "~" is dropped because "/~user" would be an absolute path. The quotes of
    // remote_command keep the remote shell from expanding "~user"; git's own service program
    // expands it.
    address.path = std::string(rest.substr(rest.substr(slash).starts_with("/~") ? slash + 1 : slash));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        address.user = std::string(authority.substr(0, at));
        authority = authority.substr(at + 1);
    }
    std::string_view port;
    // The brackets keep the colons of a v6 address apart from the one before the port:
    // "[::1]:2222" is host "::1" and port "2222".
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        address.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        const auto colon = authority.find(':');
        address.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    if (!port.empty()) address.port = std::string(port);
    if (address.host.empty() || address.path.empty()) return std::nullopt;
    return address;
}

// "git-upload-pack '/path'", the path quoted for the remote shell.
std::string remote_command(std::string_view service, std::string_view path) {
    // A single quote in the path would end the quoting, so it is replaced by a closing quote, an
    // escaped quote and an opening one: /it's becomes '/it'\''s'.
    std::string quoted = "'";
    for (char c : path) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return fmt::format("{} {}'", service, quoted);
}

// open_stream runs the session without blocking, and in that mode the disconnect could return
// before its message is sent. Blocking mode is therefore turned back on, with 500 milliseconds as
// the limit.
struct SessionFree {
    void operator()(LIBSSH2_SESSION* session) const {
        // Leave politely but never wait on a silent remote for long.
        libssh2_session_set_blocking(session, 1);
        libssh2_session_set_timeout(session, 500);
        libssh2_session_disconnect(session, "done");
        libssh2_session_free(session);
    }
};
struct ChannelFree {
    void operator()(LIBSSH2_CHANNEL* channel) const { libssh2_channel_free(channel); }
};
struct AgentFree {
    void operator()(LIBSSH2_AGENT* agent) const {
        libssh2_agent_disconnect(agent);
        libssh2_agent_free(agent);
    }
};
struct CredentialFree {
    void operator()(git_credential* cred) const { git_credential_free(cred); }
};

// The text stays owned by libssh2 and a later call may replace it, so it is copied here and not
// freed.
std::string ssh_message(LIBSSH2_SESSION* session) {
    char* text = nullptr;
    libssh2_session_last_error(session, &text, nullptr, 0);
    return text != nullptr && *text != '\0' ? std::string(text) : std::string("unknown error");
}

struct Subtransport;

struct Stream {
    // Has to stay the first member: libgit2 holds a pointer to it, and read, write and free cast
    // that pointer back to the Stream.
    git_smart_subtransport_stream parent{};
    Subtransport* owner = nullptr;
    // Members are destroyed in reverse order, and the order matters: the channel goes before its
    // session, and the session sends its goodbye while the socket is still open.
    base::os::UniqueFd fd;
    std::unique_ptr<LIBSSH2_SESSION, SessionFree> session;
    std::unique_ptr<LIBSSH2_CHANNEL, ChannelFree> channel;
    std::string stderr_text;
    // Set by the first output. Until then, stderr text found at the end of the stream is reported
    // as an error; afterwards the end counts as success.
    bool received = false;
    // The error of the wait that ended the last call (a stall or a cancellation).
    std::optional<int> wait_error;

    const TransferLimits& limits() const;

    // Waits for the socket in the direction libssh2 is blocked on.
    int wait(std::string_view what) {
        const int directions = libssh2_session_block_directions(session.get());
        short events = 0;
        if (directions & LIBSSH2_SESSION_BLOCK_INBOUND) events |= POLLIN;
        if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) events |= POLLOUT;
        // With no direction named, poll would watch for no data and could sit until the stall
        // limit, so input is assumed.
        if (events == 0) events = POLLIN;
        return transport_socket::wait_for(fd.get(), events, limits().stall, limits(), what);
    }

    // Runs a libssh2 call until it no longer asks to wait: its result, or (with `wait_error`
    // set) the error of a wait.
    template <class Call>
    int until_done(std::string_view what, Call call) {
        for (;;) {
            // libssh2 resumes an unfinished operation when the same call is repeated, so `call`
            // has to pass the same arguments on each round.
            const int rc = call();
            if (rc != LIBSSH2_ERROR_EAGAIN) return rc;
            if (int waited = wait(what); waited < 0) {
                // Kept apart from the return value because libssh2's own errors are negative too,
                // and login must tell a refusal from a stall.
                wait_error = waited;
                return waited;
            }
        }
    }

    // The error to report for a failed call: the wait's, else `what` with libssh2's message.
    int failure(std::string_view what) {
        if (wait_error) return *wait_error;
        return fail(fmt::format("{}: {}", what, ssh_message(session.get())));
    }

    void keep_stderr() {
        char buffer[1024];
        // Goes on reading once the kept text is full and drops the rest, since unread stderr uses
        // up the channel's receive window and could stall the remote. With 4000 bytes kept and
        // 1024 read, min(1024, 96) appends 96. A call that would block returns a negative value
        // and ends the loop.
        for (;;) {
            const ssize_t n = libssh2_channel_read_stderr(channel.get(), buffer, sizeof buffer);
            if (n <= 0) return;
            if (stderr_text.size() < kStderrKeep)
                stderr_text.append(
                    buffer, std::min<std::size_t>(static_cast<std::size_t>(n), kStderrKeep - stderr_text.size()));
        }
    }

    // The remote's error output is taken before each read of its output, not after it: taking it
    // reads what waits on the socket into libssh2's queues, output included, and a wait on the
    // socket after that would wait for data already read.
    static int read(git_smart_subtransport_stream* s, char* buffer, size_t size, size_t* bytes_read) {
        auto* self = reinterpret_cast<Stream*>(s);
        *bytes_read = 0;
        for (;;) {
            self->keep_stderr();
            const ssize_t n = libssh2_channel_read(self->channel.get(), buffer, size);
            if (n > 0) {
                self->received = true;
                *bytes_read = static_cast<size_t>(n);
                return 0;
            }
            // Zero bytes is the end only when the channel says so; otherwise it leads to the wait
            // below, like a call that would block. The caller sees a normal end as success with
            // *bytes_read still 0.
            if (n == 0 && libssh2_channel_eof(self->channel.get())) {
                self->keep_stderr();
                if (!self->received && !self->stderr_text.empty())
                    return fail(fmt::format("the remote said: {}", self->stderr_text));
                return 0;
            }
            if (n < 0 && n != LIBSSH2_ERROR_EAGAIN)
                return fail(fmt::format("could not read from the remote: {}", ssh_message(self->session.get())));
            if (int rc = self->wait("no data from the remote"); rc < 0) return rc;
        }
    }

    static int write(git_smart_subtransport_stream* s, const char* buffer, size_t len) {
        auto* self = reinterpret_cast<Stream*>(s);
        // A write may take part of the data: of 10000 bytes with 4000 taken, the loop goes on with
        // the last 6000. After a wait the buffer and length are unchanged, as libssh2 expects of a
        // repeated call.
        while (len > 0) {
            const ssize_t n = libssh2_channel_write(self->channel.get(), buffer, len);
            if (n > 0) {
                buffer += n;
                len -= static_cast<size_t>(n);
                continue;
            }
            if (n != LIBSSH2_ERROR_EAGAIN && n != 0)
                return fail(fmt::format("could not send data to the remote: {}", ssh_message(self->session.get())));
            if (int rc = self->wait("the remote takes no data"); rc < 0) return rc;
        }
        return 0;
    }

    static void free(git_smart_subtransport_stream* s);
};

// Plumbing creates and deletes this, and casts libgit2's pointer to `parent` back to it, so
// `parent` has to come first.
struct Subtransport {
    git_smart_subtransport parent{};
    git_transport* transport = nullptr;
    RemoteCallbacks* callbacks = nullptr;
    Stream* current = nullptr;  // the one connection of an operation: listing, then the pack
};

const TransferLimits& Stream::limits() const { return owner->callbacks->limits(); }

void Stream::free(git_smart_subtransport_stream* s) {
    auto* self = reinterpret_cast<Stream*>(s);
    // Without this a later pack request would get a dangling pointer; with it, Plumbing reports
    // that the references must be listed first. A newer stream in `current` is left alone.
    if (self->owner->current == self) self->owner->current = nullptr;
    delete self;
}

int check_host_key(Stream& stream, const Address& address) {
    if (auto refused = known_hosts::check_or_record(stream.session.get(), address.host, std::atoi(address.port.c_str())))
        return fail(*refused);
    return 0;
}

int allowed_credentials(const char* methods) {
    // `methods` is the server's comma-separated list. "publickey,password" allows both key types
    // and the password; "keyboard-interactive" alone gives 0, which ends the login.
    const std::string_view list = methods != nullptr ? methods : "";
    int allowed = 0;
    if (list.find("publickey") != std::string_view::npos) allowed |= GIT_CREDENTIAL_SSH_KEY | GIT_CREDENTIAL_SSH_MEMORY;
    if (list.find("password") != std::string_view::npos) allowed |= GIT_CREDENTIAL_USERPASS_PLAINTEXT;
    return allowed;
}

const char* credential_user(const git_credential* cred) {
    // Both key types share one libgit2 struct, so one cast serves them. Other types give null, and
    // login stops on null before login_with measures the name.
    switch (cred->credtype) {
        case GIT_CREDENTIAL_SSH_KEY:
        case GIT_CREDENTIAL_SSH_MEMORY: return reinterpret_cast<const git_credential_ssh_key*>(cred)->username;
        case GIT_CREDENTIAL_USERPASS_PLAINTEXT:
            return reinterpret_cast<const git_credential_userpass_plaintext*>(cred)->username;
        default: return nullptr;
    }
}

// Tries the keys the agent holds: 0 once one is taken, else a libssh2 error.
int login_with_agent(Stream& stream, const char* user) {
    std::unique_ptr<LIBSSH2_AGENT, AgentFree> agent(libssh2_agent_init(stream.session.get()));
    // An agent that is absent or cannot list its keys counts as a refusal, so login can go on to
    // the next credential.
    if (!agent || libssh2_agent_connect(agent.get()) != 0 || libssh2_agent_list_identities(agent.get()) != 0)
        return LIBSSH2_ERROR_AUTHENTICATION_FAILED;
    libssh2_agent_publickey* identity = nullptr;
    libssh2_agent_publickey* previous = nullptr;
    while (libssh2_agent_get_identity(agent.get(), &identity, previous) == 0) {
        const int rc = stream.until_done("no answer to the login",
                                         [&] { return libssh2_agent_userauth(agent.get(), user, identity); });
        // A stall ends the walk at once, since trying the next key could wait out the limit again.
        if (rc == 0 || stream.wait_error) return rc;
        previous = identity;
    }
    return LIBSSH2_ERROR_AUTHENTICATION_FAILED;
}

// One login with `cred`: 0, a libssh2 error when the remote refused it, or a wait's error.
int login_with(Stream& stream, const git_credential* cred) {
    LIBSSH2_SESSION* session = stream.session.get();
    const char* user = credential_user(cred);
    const auto user_len = static_cast<unsigned>(std::strlen(user));
    switch (cred->credtype) {
        case GIT_CREDENTIAL_SSH_KEY: {
            const auto* key = reinterpret_cast<const git_credential_ssh_key*>(cred);
            // No private key file means the key is looked for in the agent.
            if (key->privatekey == nullptr) return login_with_agent(stream, user);
            return stream.until_done("no answer to the login", [&] {
                return libssh2_userauth_publickey_fromfile_ex(session, user, user_len, key->publickey, key->privatekey,
                                                              key->passphrase);
            });
        }
        case GIT_CREDENTIAL_SSH_MEMORY: {
            const auto* key = reinterpret_cast<const git_credential_ssh_key*>(cred);
            const std::size_t public_len = key->publickey != nullptr ? std::strlen(key->publickey) : 0;
            return stream.until_done("no answer to the login", [&] {
                return libssh2_userauth_publickey_frommemory(session, user, user_len, key->publickey, public_len,
                                                             key->privatekey, std::strlen(key->privatekey),
                                                             key->passphrase);
            });
        }
        case GIT_CREDENTIAL_USERPASS_PLAINTEXT: {
            const auto* pass = reinterpret_cast<const git_credential_userpass_plaintext*>(cred);
            return stream.until_done("no answer to the login", [&] {
                return libssh2_userauth_password_ex(session, user, user_len, pass->password,
                                                    static_cast<unsigned>(std::strlen(pass->password)), nullptr);
            });
        }
        default: return LIBSSH2_ERROR_METHOD_NOT_SUPPORTED;
    }
}

// Asks libgit2's credential callback until the remote takes one.
int login(Subtransport& owner, Stream& stream, const Address& address) {
    const char* url_user = address.user ? address.user->c_str() : nullptr;
    // Starts with the three types login_with handles, because the server lists its methods per
    // user and the user name comes with the first credential.
    int allowed = GIT_CREDENTIAL_SSH_KEY | GIT_CREDENTIAL_SSH_MEMORY | GIT_CREDENTIAL_USERPASS_PLAINTEXT;
    std::optional<std::string> listed_for;
    // A credential skipped for its type counts as an attempt too, so a callback that keeps
    // offering the same one cannot loop forever.
    for (int attempt = 0; attempt < kMaxLogins; ++attempt) {
        git_credential* raw = nullptr;
        if (int rc = git_transport_smart_credentials(&raw, owner.transport, url_user, allowed); rc < 0) return rc;
        if (raw == nullptr) return fail("no credentials for the remote");
        std::unique_ptr<git_credential, CredentialFree> cred(raw);
        const char* user = credential_user(cred.get());
        if (user == nullptr) return fail("unsupported credential type for ssh");
        if (listed_for != user) {
            // The server's methods for this user; a server that lets the user in without a
            // login says so here.
            listed_for = user;
            const char* methods = nullptr;
            // A null list can mean that the call would block, that it failed, or that the server
            // let the user in without a login. The errno shows the first, and the authenticated
            // check, made before looking at rc, shows the last.
            const int rc = stream.until_done("no answer to the login", [&] {
                methods = libssh2_userauth_list(stream.session.get(), user, static_cast<unsigned>(std::strlen(user)));
                if (methods != nullptr) return 0;
                return libssh2_session_last_errno(stream.session.get());
            });
            if (libssh2_userauth_authenticated(stream.session.get())) return 0;
            if (rc < 0) return stream.failure("ssh login failed");
            allowed = allowed_credentials(methods);
            if (allowed == 0) return fail(fmt::format("the remote offers no login we can use: {}", methods));
            // A credential of a type the server did not list is not sent; the next request to the
            // callback carries the narrowed `allowed`.
            if ((cred->credtype & allowed) == 0) continue;
        }
        const int rc = login_with(stream, cred.get());
        if (rc == 0) return 0;
        if (stream.wait_error) return *stream.wait_error;
    }
    return fail("ssh login failed: every credential was refused");
}

int open_stream(Subtransport* owner, const char* url, std::string_view service, git_smart_subtransport_stream** out) {
    const auto address = parse_address(url != nullptr ? url : "");
    if (!address) return fail("malformed URL");
    // Held here until the last step, so a return on an error closes whatever has been opened so
    // far.
    auto stream = std::make_unique<Stream>();
    stream->parent.subtransport = &owner->parent;
    stream->parent.read = &Stream::read;
    stream->parent.write = &Stream::write;
    stream->parent.free = &Stream::free;
    stream->owner = owner;
    const TransferLimits& limits = owner->callbacks->limits();
    if (int rc = transport_socket::connect_to(address->host, address->port, limits, stream->fd); rc < 0) return rc;

    stream->session.reset(libssh2_session_init());
    if (!stream->session) return fail("could not start an ssh session");
    // From here calls return LIBSSH2_ERROR_EAGAIN instead of blocking, which until_done, read and
    // write need to apply the limits.
    libssh2_session_set_blocking(stream->session.get(), 0);
    if (int rc = stream->until_done("no answer to the ssh handshake",
                                    [&] { return libssh2_session_handshake(stream->session.get(), stream->fd.get()); });
        rc < 0) {
        return stream->failure("ssh handshake failed");
    }
    // Comes before login so that no password or signature goes to a host whose key was refused.
    if (int rc = check_host_key(*stream, *address); rc < 0) return rc;
    if (int rc = login(*owner, *stream, *address); rc < 0) return rc;

    LIBSSH2_CHANNEL* channel = nullptr;
    if (int rc = stream->until_done("no answer to the channel request",
                                    [&] {
                                        // The call returns a pointer, so the would-block code is
                                        // fetched from the session for until_done to see.
                                        channel = libssh2_channel_open_session(stream->session.get());
                                        return channel != nullptr ? 0
                                                                  : libssh2_session_last_errno(stream->session.get());
                                    });
        rc < 0) {
        return stream->failure("could not open an ssh channel");
    }
    stream->channel.reset(channel);
    const std::string command = remote_command(service, address->path);
    if (int rc = stream->until_done("no answer to the command",
                                    [&] { return libssh2_channel_exec(stream->channel.get(), command.c_str()); });
        rc < 0) {
        return stream->failure("the remote refused the command");
    }
    // `current` is set while `stream` still holds the pointer; release then passes ownership to
    // libgit2, which ends the stream through parent.free.
    owner->current = stream.get();
    *out = &stream.release()->parent;
    return 0;
}

using Plumbing = stateful_subtransport::Plumbing<Subtransport, open_stream>;

}  // namespace

bool is_ssh(const char* url) {
    if (url == nullptr) return false;
    for (auto scheme : kSchemes) {
        if (std::string_view(url).starts_with(scheme)) return true;
    }
    return false;
}

// `param` is kept as a bare pointer and read again at each wait, so the RemoteCallbacks must
// outlive the transport.
int make_transport(git_transport** out, git_remote* owner, void* param) {
    return stateful_subtransport::make_transport<Plumbing>(out, owner, param);
}

}  // namespace vnkn_serve::git::ssh_transport
