#pragma once
// File changes that never leave a half-done state behind: whole-file replacement through a
// flushed temporary file, creation that never touches an existing entry, moves that never
// replace one, and folder creation that can be taken back.

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace vnkn_serve::fs {

// Replaces or creates `target` with `bytes`: a temporary file in the same folder is written,
// flushed to disk and renamed over the target, so a reader sees the old or the new content,
// never a mix. An existing file keeps its permission bits; a new one gets 0666 before the umask.
std::error_code replace_file(const std::filesystem::path& target, std::string_view bytes);

// Creates `target` holding `bytes`, complete when it appears; `errc::file_exists` when any
// entry (a dangling link too) is already there, which is left untouched.
std::error_code create_new_file(const std::filesystem::path& target, std::string_view bytes);

// Moves the entry `from` (a link itself, not its target) to `to` in one step of the file
// system; `errc::file_exists` when `to` exists, which is left untouched. Where the file
// system cannot refuse replacement itself, a file is hard-linked then unlinked and a folder
// is renamed after a check (rename never replaces a folder that holds anything).
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The folders made to create a path: unless `keep` is called they are removed again, innermost
// first, when this goes away (only while they are still empty, so nothing placed in them by
// someone else is lost).
class MadeDirs {
public:
    MadeDirs() = default;
    MadeDirs(MadeDirs&& other) noexcept : made_(std::move(other.made_)) { other.made_.clear(); }
    MadeDirs& operator=(MadeDirs&&) = delete;
    MadeDirs(const MadeDirs&) = delete;
    MadeDirs& operator=(const MadeDirs&) = delete;
    ~MadeDirs();

    // Creates `dir` and its missing ancestors (0777 before the umask); an existing folder is
    // fine. On failure the folders made so far are removed again.
    std::error_code create(const std::filesystem::path& dir);
    void keep() { made_.clear(); }
    const std::vector<std::filesystem::path>& made() const { return made_; }

private:
    std::vector<std::filesystem::path> made_;  // outermost first
};

}  // namespace vnkn_serve::fs
