#pragma once
// Git LFS pointers as the local operations see them: whether handling is on for a repository,
// pointer texts, staging a large file as a pointer, and whether a work-tree file is the content
// behind its staged pointer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vnkn_serve/git/fs_error.hpp"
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
Status add_pending(const Repository& repo, std::string_view oid);

// True when the file went into `index` as a pointer; false when the caller stages it normally.
Result<bool> try_stage_file_as_lfs(const Repository& repo, const std::filesystem::path& work_dir,
                                   std::string_view rel_path, git_index* index);

// True when the work-tree file is the content of the object whose pointer the index holds.
bool worktree_matches_lfs_pointer(const Repository& repo, const std::filesystem::path& work_dir,
                                  std::string_view rel_path);

}  // namespace vnkn_serve::git::lfs
