#pragma once
// The exchanges of the work clone with "origin": the fetch of the publish branch, and the push of
// the branch with an optional tag. Both use the given credentials (none given: those of the
// system) and the proxy for http and https remotes.

#include <optional>
#include <string>
#include <vector>

#include "publish/push/push_error.hpp"
#include "vnkn_serve/git/remote.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::publish::push {

// "+refs/heads/{b}:refs/remotes/origin/{b}" fetched; a failure is dropped (the branch is then
// judged by what the clone already tracks).
void fetch_publish_branch(const git::Repository& repo, const std::string& branch,
                          const std::optional<git::remote::GitRemoteAuth>& auth,
                          const std::optional<std::string>& proxy_url);

// "refs/heads/{b}:refs/heads/{b}", with "+" in front when forced; then "+refs/tags/{t}:refs/tags/{t}".
std::vector<std::string> push_refspecs(const std::string& branch, const std::optional<std::string>& tag, bool force);

// One push of those refspecs. A non-forced update that is no fast-forward fails in the git
// library; a reference update the remote refuses in its report fails too, as "git_error"
// "push rejected: {ref}: {the remote's reason}".
PushResult<void> push_branch(const git::Repository& work_clone, const std::string& branch,
                             const std::optional<std::string>& tag,
                             const std::optional<git::remote::GitRemoteAuth>& auth,
                             const std::optional<std::string>& proxy_url, bool force);

}  // namespace vnkn_serve::publish::push
