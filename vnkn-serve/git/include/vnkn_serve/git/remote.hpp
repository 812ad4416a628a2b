#pragma once
// The remote "origin": its URL in normal form, safe updates of it, credentials offered to
// libgit2 during clone, fetch and push, the proxy setting, and reading authentication failures.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vnkn_serve/git/forms.hpp"
#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/repository.hpp"

struct git_remote_callbacks;
struct git_indexer_progress;

namespace vnkn_serve::git::remote {

using GitRemoteAuth = forms::GitRemoteAuth;

inline constexpr std::string_view ORIGIN = "origin";

// True when "origin" exists and its URL is non-empty UTF-8; every failure reads as false.
bool remote_configured(const Repository& repo);
// The URL an update would use: the requested one when not blank, else the origin's; normalised.
Result<std::optional<std::string>> peek_remote_url(const Repository& repo, const std::optional<std::string>& requested);
// scp-like addresses (user@host:path) become ssh:// URLs; everything else is only trimmed.
std::string normalize_remote_url(std::string_view url);
// Sets or creates "origin" with the normalised URL; serialised per repository, retried while
// another writer holds the configuration lock. A changed URL drops origin's tracking branches.
Status update_remote(const Repository& repo, std::string_view url);
Status clear_remote_tracking_branches(const Repository& repo, std::string_view remote_name);

// The credential marks of one network operation.
struct CredAttempts {
    bool agent_tried = false;
    bool key_files_tried = false;
    bool credential_store_tried = false;
    bool explicit_offered = false;
};

// The limits of every network exchange of one clone, fetch or push over http or https.
struct TransferLimits {
    std::chrono::seconds connect{30};
    // No byte for this long ends the transfer ("timed out: no data from the remote for {N} s");
    // QUILLO_GIT_STALL_SECONDS sets it.
    std::chrono::seconds stall{30};
    // Polled at least every tenth of a second while an exchange waits; true ends it.
    std::function<bool()> cancelled{};
};

// The callbacks of one clone, fetch or push: owns its credentials record and attempt state.
// Keep it alive (and at one address) while libgit2 uses the callbacks it filled in.
class RemoteCallbacks {
public:
    using TransferProgress = std::function<bool(const git_indexer_progress&)>;  // false: stop

    explicit RemoteCallbacks(GitRemoteAuth auth);
    RemoteCallbacks(const RemoteCallbacks&) = delete;
    RemoteCallbacks& operator=(const RemoteCallbacks&) = delete;

    void on_transfer(TransferProgress progress) { progress_ = std::move(progress); }
    void on_cancel_check(std::function<bool()> cancelled) { limits_.cancelled = std::move(cancelled); }
    // Sets the credential (and, when given, the transfer) callback into libgit2's record, and the
    // transport: http and https remotes are served by our own on libcurl, under `limits`.
    void apply(git_remote_callbacks& callbacks);

    const GitRemoteAuth& auth() const { return auth_; }
    CredAttempts& attempts() { return attempts_; }
    const TransferProgress& progress() const { return progress_; }
    const TransferLimits& limits() const { return limits_; }
    // The first reference update the remote refused during a push: "{ref}: {reason}".
    const std::optional<std::string>& push_rejection() const { return push_rejection_; }
    void note_push_rejection(std::string text) {
        if (!push_rejection_) push_rejection_ = std::move(text);
    }

private:
    GitRemoteAuth auth_;
    CredAttempts attempts_;
    TransferProgress progress_;
    TransferLimits limits_;
    std::optional<std::string> push_rejection_;
};

std::unique_ptr<RemoteCallbacks> remote_callbacks(GitRemoteAuth auth);

// The proxy URL (trimmed) when one is given and the remote speaks http or https.
std::optional<std::string> http_proxy_options(std::string_view remote_url, const std::optional<std::string>& proxy_url);

bool looks_like_auth_failure(std::string_view message);

// Default time limit of the `git credential fill` exchange.
inline constexpr int CREDENTIAL_FILL_TIMEOUT_MS = 20'000;

}  // namespace vnkn_serve::git::remote
