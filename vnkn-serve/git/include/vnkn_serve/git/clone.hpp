#pragma once
// Clone into a new or empty folder with progress lines in the git log channel, cancellable
// through a shared flag; and the cancel request.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json/form.hpp"
#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/records_json.hpp"
#include "vnkn_serve/git/remote.hpp"
#include "vnkn_serve/task_cancel.hpp"

namespace vnkn_serve::git::repo {

struct CloneOut {
    std::optional<std::string> branch;  // none after cloning an empty repository
    std::string work_dir;               // canonical target as an API path
    friend bool operator==(const CloneOut&, const CloneOut&) = default;
};

// {"branch": text or null, "workDir"}
const base::json::form::Record<CloneOut>& form_record(std::type_identity<CloneOut>);
using git::write_json;

// Clones `url` into `target_dir`. When the flag is set (now or during the clone) the answer is
// "aborted" and a target folder the clone created or found empty is removed again. A target that
// holds what a clone killed part-way left (its repository marked until the clone has checked out
// its files and resolved its LFS objects) is emptied and counts as empty.
Result<CloneOut> clone_repo_with_flag(const std::string& url, const std::filesystem::path& target_dir,
                                      const std::optional<remote::GitRemoteAuth>& auth,
                                      const std::optional<std::string>& proxy_url,
                                      const task_cancel::CancelFlag& cancelled);

// Whether a clone of `url` (normalised) puts LFS objects in place of the pointer files it checked
// out (the cloud git origin), so that its work tree differs from its index afterwards.
bool clone_replaces_lfs_pointers(std::string_view url);

// Cancels the clone of that folder (as sent and in canonical form); no other clone.
void clone_cancel(const std::string& target_dir);

// The registry kind of clone jobs.
inline constexpr std::string_view CLONE_JOB_KIND = "clone";

}  // namespace vnkn_serve::git::repo
