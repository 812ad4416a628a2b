// Credentials offered to libgit2: an explicit key or password once, else the SSH agent, the
// default key files and git's credential store, each at most once per operation.

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/proc/proc.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "http_transport.hpp"
#include "remote_internal.hpp"

namespace vnkn_serve::git::remote {
namespace fsys = std::filesystem;

namespace {

// The negative return ends the credential request with this text as the error. A positive one
// would tell libgit2 that the callback has no credential to give.
int fail(const char* message) {
    git_error_set_str(GIT_ERROR_CALLBACK, message);
    return GIT_EUSER;
}

bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

// The overload with an error code does not throw, so a missing or unreadable path simply counts as
// no.
bool is_regular(const fsys::path& p) {
    std::error_code ec;
    return fsys::is_regular_file(p, ec);
}

// HOME wins over USERPROFILE, and a variable set to the empty string is passed over like an unset
// one.
std::optional<fsys::path> home_dir() {
    for (const char* name : {"HOME", "USERPROFILE"})
        if (const char* v = std::getenv(name); v && *v) return fsys::path(v);
    return std::nullopt;
}

// libgit2 calls this again when the server refuses a credential. The record of attempts therefore
// lives in the RemoteCallbacks object and not in the call; without it the same answer would be
// given each time.
int credential_cb(git_credential** out, const char* url, const char* username_from_url, unsigned int allowed,
                  void* payload) {
    auto* self = static_cast<RemoteCallbacks*>(payload);
    return resolve_cred(out, self->auth(), url ? url : "", username_from_url, allowed, self->attempts());
}

// A progress function that returns false cancels the transfer through the GIT_EUSER return.
int transfer_cb(const git_indexer_progress* stats, void* payload) {
    auto* self = static_cast<RemoteCallbacks*>(payload);
    if (self->progress() && !self->progress()(*stats)) return GIT_EUSER;
    return 0;
}

// status is null for a reference the server accepted. A refusal is noted and not returned as an
// error, so whoever runs the push must look at the noted rejections even when the push itself
// reports success.
int push_update_cb(const char* refname, const char* status, void* payload) {
    if (status)
        static_cast<RemoteCallbacks*>(payload)->note_push_rejection(
            fmt::format("{}: {}", refname ? refname : "?", status));
    return 0;
}

// Either field may be empty, as the helper's output need not hold both lines; try_system_cred
// decides what is usable.
struct StoredCredential {
    std::string username;
    std::string password;
};

// Asks `git credential fill` for the host; none when it cannot be asked or knows nothing.
std::optional<StoredCredential> credential_fill(std::string_view url) {
    std::string_view protocol;
    std::string_view rest;
    if (url.starts_with("https://")) {
        protocol = "https";
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        protocol = "http";
        rest = url.substr(7);
    } else {
        return std::nullopt;
    }
    // From me@host:8443/app.git the first slash leaves me@host:8443, and cutting through the last
    // @ leaves host:8443, port included. Without a slash, find gives npos and substr takes the
    // whole rest.
    std::string_view host = rest.substr(0, rest.find('/'));
    if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (host.empty()) return std::nullopt;

    base::proc::Command cmd;
    cmd.argv = {"git", "credential", "fill"};
    // The blank line ends the attribute list in git's credential format.
    cmd.input = "protocol=" + std::string(protocol) + "\nhost=" + std::string(host) + "\n\n";
    // A helper that waits for a person must not hold the operation forever.
    cmd.timeout = std::chrono::milliseconds(CREDENTIAL_FILL_TIMEOUT_MS);
    auto ran = base::proc::run(cmd);
    if (!ran || !ran->success()) return std::nullopt;
    std::string text = base::text::from_utf8_lossy(ran->out);
    StoredCredential found;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line(text.data() + pos, (nl == std::string::npos ? text.size() : nl) - pos);
        // pos moves past the newline before the line is examined, so the loop advances on empty
        // lines too; a last line without a newline ends it.
        pos = nl == std::string::npos ? text.size() : nl + 1;
        // A carriage return left in place would become part of the username or password.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("username="))
            found.username = std::string(line.substr(9));
        else if (line.starts_with("password="))
            found.password = std::string(line.substr(9));
    }
    return found;
}

}  // namespace

RemoteCallbacks::RemoteCallbacks(GitRemoteAuth auth)
    : auth_(std::move(auth)), limits_(http_transport::configured_limits()) {}

// callbacks keeps a bare pointer to this object, so the object must stay at its address and
// outlive each operation that uses them. Holding it through the unique_ptr from remote_callbacks
// lets the owner move without moving the object. The progress hook is installed only if a progress
// function is set by the time of this call.
void RemoteCallbacks::apply(git_remote_callbacks& callbacks) {
    callbacks.credentials = credential_cb;
    callbacks.payload = this;
    callbacks.push_update_reference = push_update_cb;
    if (progress_) callbacks.transfer_progress = transfer_cb;
    callbacks.transport = http_transport::make_transport;
}

std::unique_ptr<RemoteCallbacks> remote_callbacks(GitRemoteAuth auth) {
    return std::make_unique<RemoteCallbacks>(std::move(auth));
}

// The username is the explicit one, else the one in the URL, else git. An explicit key goes before
// an explicit password, and either of them rules out the system sources: a rejected key does not
// fall back to the agent or the password.
int resolve_cred(git_credential** out, const GitRemoteAuth& auth, std::string_view url, const char* username_from_url,
                 unsigned int allowed_types, CredAttempts& attempts) {
    std::string user = present(auth.username) ? *auth.username
                       : username_from_url    ? std::string(username_from_url)
                                              : std::string("git");
    if (auth.ssh_key && !base::text::trim(*auth.ssh_key).empty()) {
        // Being asked again after the offer means it was refused, so a second round ends with an
        // error instead of repeating it.
        if (attempts.explicit_offered) return fail("ssh key rejected");
        attempts.explicit_offered = true;
        const char* passphrase = auth.ssh_key_passphrase ? auth.ssh_key_passphrase->c_str() : nullptr;
        return git_credential_ssh_key_memory_new(out, user.c_str(), nullptr, auth.ssh_key->c_str(), passphrase);
    }
    if (present(auth.password)) {
        if (attempts.explicit_offered) return fail("password rejected");
        attempts.explicit_offered = true;
        return git_credential_userpass_plaintext_new(out, user.c_str(), auth.password->c_str());
    }
    return try_system_cred(out, url, user, allowed_types, attempts);
}

// Returns at most one credential per call and relies on libgit2 to ask again after a refusal. The
// flags in attempts mark how far the sequence has come: where both types are allowed, the agent
// may answer the first call, a key file the second and the credential store the third. Each flag
// is set before its source is tried, so a source that fails is not tried again.
int try_system_cred(git_credential** out, std::string_view url, const std::string& user, unsigned int allowed_types,
                    CredAttempts& attempts) {
    if (allowed_types & GIT_CREDENTIAL_SSH_KEY) {
        if (!attempts.agent_tried) {
            attempts.agent_tried = true;
            if (git_credential_ssh_key_from_agent(out, user.c_str()) == 0) return 0;
            git_error_clear();
        }
        if (!attempts.key_files_tried) {
            attempts.key_files_tried = true;
            if (auto home = home_dir()) {
                // The order is the preference, and the first file that yields a credential is the
                // one offered. With id_rsa and id_ecdsa present, id_rsa is returned, and the flag
                // set above skips this loop on the next call.
                for (const char* name : {"id_ed25519", "id_rsa", "id_ecdsa", "id_dsa"}) {
                    fsys::path key = *home / ".ssh" / name;
                    if (!is_regular(key)) continue;
                    fsys::path pub = key;
                    pub += ".pub";
                    std::string pub_text = is_regular(pub) ? pub.string() : std::string();
                    if (git_credential_ssh_key_new(out, user.c_str(), pub_text.empty() ? nullptr : pub_text.c_str(),
                                                   key.c_str(), nullptr) == 0)
                        return 0;
                    // Drops the error of a key that could not be used, so it does not linger while
                    // the next source is tried.
                    git_error_clear();
                }
            }
        }
    }
    if ((allowed_types & GIT_CREDENTIAL_USERPASS_PLAINTEXT) && !attempts.credential_store_tried) {
        attempts.credential_store_tried = true;
        if (auto stored = credential_fill(url)) {
            if (!stored->username.empty())
                return git_credential_userpass_plaintext_new(out, stored->username.c_str(), stored->password.c_str());
            // A password without a username is still usable; git fills the name that this kind of
            // credential requires.
            if (!stored->password.empty())
                return git_credential_userpass_plaintext_new(out, "git", stored->password.c_str());
        }
    }
    return fail("no system Git/SSH credentials available");
}

}  // namespace vnkn_serve::git::remote
