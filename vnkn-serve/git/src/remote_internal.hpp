#pragma once
// Remote helpers that hand out libgit2 objects.

#include <optional>
#include <string>
#include <string_view>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/handles.hpp"
#include "vnkn_serve/git/remote.hpp"
#include "vnkn_serve/git/remote_options.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::remote {

// The remote "origin"; none when it does not exist.
Result<std::optional<RemotePtr>> find_origin(const Repository& repo);

// The origin's URL when it is valid UTF-8.
std::optional<std::string> remote_url(git_remote* remote);

// One credential answer to libgit2 (0 with `out` set, or a negative code with the error set).
int resolve_cred(git_credential** out, const GitRemoteAuth& auth, std::string_view url, const char* username_from_url,
                 unsigned int allowed_types, CredAttempts& attempts);
int try_system_cred(git_credential** out, std::string_view url, const std::string& user, unsigned int allowed_types,
                    CredAttempts& attempts);

}  // namespace vnkn_serve::git::remote
