#pragma once
// Repository access and set-up: the one door through which the git operations open a work dir.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::repo {

// True when the folder itself holds an entry named ".git" (links followed; no upward search).
bool is_repo(const std::filesystem::path& dir);

// The canonical absolute form of an existing path; "io_error" otherwise.
Result<std::filesystem::path> canonical_dir(const std::filesystem::path& dir);

// Opens the repository whose work tree is exactly `dir`.
Result<Repository> open_repo(const std::filesystem::path& dir);

// Puts `dir` under git: through the `git` program when `engine` is exactly "shell", else libgit2.
Status init_repo(const std::filesystem::path& dir, const std::optional<std::string>& engine);

Status write_default_gitignore(const std::filesystem::path& dir);
Status ensure_default_gitattributes(const std::filesystem::path& dir);

// The bytes written into a work dir that lacks the file.
extern const std::string_view DEFAULT_GITIGNORE;
extern const std::string_view DEFAULT_GITATTRIBUTES;

// Name and e-mail used when the configuration has no user.
inline constexpr std::string_view FALLBACK_SIGNATURE_NAME = "VantleNote";
inline constexpr std::string_view FALLBACK_SIGNATURE_EMAIL = "notes@vantlenote.invalid";

// HEAD's short name ("HEAD" when detached); none when HEAD cannot be read.
std::optional<std::string> current_branch(const Repository& repo);

// One diagnostic line about the repository into the support log.
void log_repo_probe(const Repository& repo, std::string_view reason, const std::optional<std::string>& err);

}  // namespace vnkn_serve::git::repo
