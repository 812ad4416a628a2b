#include "vantle_publish/storage/fs_sync/walk.hpp"

#include <dirent.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/os/entry_type.hpp"
#include "vantle_publish/ignore.hpp"
#include "vantle_publish/paths/lexical.hpp"

namespace vantle_publish::storage::fs_sync {

namespace fs = std::filesystem;

namespace {

void walk_folder(const fs::path& content_root, const fs::path& folder, std::vector<fs::path>& out) {
    for (auto& entry : content_entries(content_root, folder)) {
        if (entry.folder)
            walk_folder(content_root, entry.path, out);
        else
            out.push_back(std::move(entry.path));
    }
}

}  // namespace

std::vector<ContentEntry> content_entries(const fs::path& content_root, const fs::path& folder) {
    std::vector<ContentEntry> out;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), &::closedir);
    if (!listing) return out;
    // Every entry's path is the folder's with one separator and the entry's name, as a path
    // joined with `/` gives it, made once from its text.
    std::string prefix = folder.native();
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    // The ignore rule looks at the path below the root component by component: the folder's
    // components are judged once, each file's name on its own. A folder that does not lie under
    // the root leaves every entry to the rule as a whole.
    const bool under_root = paths::starts_with_components(folder, content_root);
    const bool folder_ignored = under_root && ignore::index_ignore(paths::below_root(folder, content_root));
    for (;;) {
        const dirent* entry = ::readdir(listing.get());
        if (!entry) return out;  // the end, or a listing that fails part way: what was read stays
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // The entry's type as the listing gave it, without a call per entry where the file system
        // reports types; a link is neither followed nor listed.
        const unsigned char type = base::os::entry_type(::dirfd(listing.get()), *entry);
        if (type == DT_DIR) {
            out.push_back({fs::path(prefix + entry->d_name), true});
        } else if (type == DT_REG) {
            fs::path path(prefix + entry->d_name);
            const bool ignored = under_root ? folder_ignored || ignore::index_ignore(fs::path(name))
                                            : ignored_in_content(content_root, path);
            if (!ignored) out.push_back({std::move(path), false});
        }
    }
}

bool ignored_in_content(const fs::path& content_root, const fs::path& path) {
    return paths::starts_with_components(path, content_root) &&
           ignore::index_ignore(paths::below_root(path, content_root));
}

std::vector<fs::path> walk_content_files(const fs::path& content_root, const fs::path& from) {
    std::vector<fs::path> out;
    walk_folder(content_root, from, out);
    return out;
}

}  // namespace vantle_publish::storage::fs_sync
