#pragma once
// Git LFS pointers as the local operations see them: whether handling is on for a repository,
// pointer texts, staging a large file as a pointer, and whether a work-tree file is the content
// behind its staged pointer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "vnkn_serve/git/forms.hpp"
#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/lfs_upload.hpp"
#include "vnkn_serve/git/remote.hpp"
#include "vnkn_serve/git/repository.hpp"

struct git_index;

namespace vnkn_serve::git::lfs {

inline constexpr std::uint64_t MIN_POINTER_FILE_SIZE = 2'097'152;   // 2 MiB
inline constexpr std::uint64_t MAX_POINTER_FILE_SIZE = 10'485'760;  // 10 MiB, inclusive
inline constexpr std::uint64_t MAX_POINTER_TEXT_SIZE = 1024;
inline constexpr std::string_view POINTER_VERSION = "https://git-lfs.github.com/spec/v1";

struct Pointer {
    std::string oid;  // 64 lower-case hex digits
    std::uint64_t size = 0;
    friend bool operator==(const Pointer&, const Pointer&) = default;
};

// True when the URL is at or under a cloud git origin (built-in ones and QUILLO_CLOUD_GIT_ORIGIN).
bool is_quillo_git_url(std::string_view url);
// True when the URL of the remote "origin" is a cloud git URL.
bool is_enabled_for_repo(const Repository& repo);

std::string format_pointer(std::string_view oid, std::uint64_t size);
std::optional<Pointer> parse_pointer(std::string_view text);

struct FileHash {
    std::string oid;
    std::uint64_t size = 0;
};
Result<FileHash> hash_file(const std::filesystem::path& path);

std::filesystem::path object_path(const Repository& repo, std::string_view oid);
std::filesystem::path pending_path(const Repository& repo);
Status store_local_object(const Repository& repo, std::string_view oid, const std::filesystem::path& source);
// Adds the id unless listed; the list is rewritten through a temporary file.
Status add_pending(const Repository& repo, std::string_view oid);
// Replaces the whole list (temporary file and rename); an empty list deletes the file.
Status write_pending(const Repository& repo, const std::vector<std::string>& ids);

// True when the file went into `index` as a pointer; false when the caller stages it normally.
Result<bool> try_stage_file_as_lfs(const Repository& repo, const std::filesystem::path& work_dir,
                                   std::string_view rel_path, git_index* index);

// True when the work-tree file is the content of the object whose pointer the index holds.
bool worktree_matches_lfs_pointer(const Repository& repo, const std::filesystem::path& work_dir,
                                  std::string_view rel_path);

// Every exchange below ends when no byte moves for `limits.stall` ("http request timed out: ...")
// and within a tenth of a second of `limits.cancelled` answering true ("http request cancelled:
// ..."), beside the whole-request limits at the end of this header.

// Replaces the pointer files of the work tree by their objects, downloading missing ones; does
// nothing for a remote that is not a cloud origin. Never follows a symbolic link.
Status smudge_workdir(const std::filesystem::path& work_dir, std::string_view remote_url,
                      const forms::GitRemoteAuth& auth, const remote::TransferLimits& limits = {});
Status walk_and_smudge(const std::filesystem::path& root, const std::filesystem::path& folder, const Repository& repo,
                       std::string_view batch_url, const forms::GitRemoteAuth& auth,
                       const remote::TransferLimits& limits = {});

// The batch endpoint of a remote: "{url}.git/info/lfs/objects/batch" (".git" not doubled).
std::string lfs_batch_url(std::string_view remote_url);
// "Basic " and the Base64 of "user:password"; "lfs_auth" without a password.
Result<std::string> basic_auth_header(const forms::GitRemoteAuth& auth);
// Fetches one object into `dest`: hashed and counted while it arrives (a longer body is cut
// off), and renamed onto `dest` only when it is the object.
Status download_one(std::string_view batch_url, const forms::GitRemoteAuth& auth, std::string_view oid,
                    std::uint64_t size, const std::filesystem::path& dest, const remote::TransferLimits& limits = {});

// Time limits of the LFS exchanges.
inline constexpr int LFS_CONNECT_TIMEOUT_MS = 15'000;
inline constexpr int LFS_BATCH_TIMEOUT_MS = 60'000;
inline constexpr int LFS_TRANSFER_TIMEOUT_MS = 600'000;

}  // namespace vnkn_serve::git::lfs
