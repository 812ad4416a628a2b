/*
 * Serves the files below a folder, one at a time by path or as a full listing. A read checks the
 * path text first, then loads the bytes and adds their digest and times. A listing identifies the
 * root, puts it on the branch of folders being walked, and recurses from there.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "base/embed/embed.hpp"
#include "base/embed/read_file.hpp"
#include "base/hash/digest.hpp"
#include "base/text/utf8.hpp"

namespace base::embed {
namespace {

// A relative path that stays below the folder: not absolute, no ".." component.
bool stays_below(std::string_view path) {
    // An empty path would name the folder itself.
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        // Whole components are compared, so "a/../b" is refused at its second component while
        // "..a" passes.
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// Device and inode together identify a folder whatever path or link led to it.
struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId&) const = default;
};

// Depth-first walk with the folders of the current branch remembered against link cycles.
void walk(const std::string& dir, const std::string& prefix, std::vector<FolderId>& branch,
          std::vector<std::string>& out) {
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) return;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(handle)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(handle);
    // All names are read and the handle is closed before the recursion, so a deep tree does not
    // hold a descriptor open per level.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!text::is_valid_utf8(name)) continue;
        std::string path = dir + "/" + name;
        struct stat st{};
        // stat follows links, so a dangling one fails here and is skipped.
        if (::stat(path.c_str(), &st) != 0) continue;
        std::string rel = prefix.empty() ? name : prefix + "/" + name;
        if (S_ISREG(st.st_mode)) {
            out.push_back(std::move(rel));
        } else if (S_ISDIR(st.st_mode)) {
            FolderId id{st.st_dev, st.st_ino};
            // Only the current branch is compared: a folder reached through two sibling links is
            // listed under both, but one inside itself is not entered again.
            if (std::find(branch.begin(), branch.end(), id) != branch.end()) continue;
            branch.push_back(id);
            walk(path, rel, branch, out);
            branch.pop_back();
        }
    }
}

}  // namespace

std::optional<File> Folder::get(std::string_view path) const {
    if (!stays_below(path)) return std::nullopt;
    std::string full = dir_;
    if (!full.empty() && full.back() != '/') full += '/';
    full += path;
    auto data = read_regular_file(full);
    if (!data) return std::nullopt;
    struct statx sx{};
    // A failed call clears the mask, which leaves both times absent and still returns the file.
    if (::statx(AT_FDCWD, full.c_str(), 0, STATX_MTIME | STATX_BTIME, &sx) != 0) sx.stx_mask = 0;
    File file{std::move(*data), {}};
    hash::Digest digest(hash::Algorithm::Sha256);
    digest.update(std::string_view(file.data));
    auto bytes = digest.finish();
    std::copy_n(bytes.begin(), file.metadata.sha256.size(), file.metadata.sha256.begin());
    if ((sx.stx_mask & STATX_MTIME) && sx.stx_mtime.tv_sec >= 0) {
        file.metadata.last_modified = static_cast<std::uint64_t>(sx.stx_mtime.tv_sec);
    }
    // The mask tells whether a creation time was supplied. Seconds before 1970 are negative and do
    // not fit the unsigned field.
    if ((sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec >= 0) {
        file.metadata.created = static_cast<std::uint64_t>(sx.stx_btime.tv_sec);
    }
    return file;
}

std::vector<std::string> Folder::iter() const {
    std::vector<std::string> out;
    std::vector<FolderId> branch;
    struct stat st{};
    std::string root = dir_.empty() ? std::string(".") : dir_;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
    branch.push_back(FolderId{st.st_dev, st.st_ino});
    // The walk puts "/" after the folder name, so an empty name for the root yields "/etc" instead
    // of "//etc".
    walk(root == "/" ? std::string() : root, "", branch, out);
    return out;
}

}  // namespace base::embed
