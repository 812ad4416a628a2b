#pragma once
// Helpers shared by the LFS store, the smudge walk and the batch transfer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::lfs {

std::optional<std::string> read_whole(const std::filesystem::path& p);
bool is_regular(const std::filesystem::path& p);
// "lfs_store" with the operating system's text.
FsError store_err(const std::error_code& ec);
// 64 lower-case hexadecimal digits: the only pending entries that name a store file.
bool is_object_id(std::string_view s);
// The pending ids, trimmed, blank lines skipped; a missing or unreadable list is empty.
std::vector<std::string> read_pending(const Repository& repo);

// A temporary name beside `target`; removed unless `commit` renamed it onto the target.
class TempBeside {
public:
    explicit TempBeside(const std::filesystem::path& target);
    ~TempBeside();
    TempBeside(const TempBeside&) = delete;
    TempBeside& operator=(const TempBeside&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::error_code commit();

private:
    std::filesystem::path target_;
    std::filesystem::path path_;
};

}  // namespace vnkn_serve::git::lfs
