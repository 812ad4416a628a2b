#include "vantle_publish/storage/fs_sync/walk.hpp"

#include <system_error>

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
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return out;
        // The entry's type as the listing gave it, without a call per entry where the file system
        // reports types; a link is neither followed nor listed.
        if (it->is_symlink(ec) || ec) continue;
        if (it->is_directory(ec)) {
            out.push_back({it->path(), true});
        } else if (!ec && it->is_regular_file(ec) && !ec && !ignored_in_content(content_root, it->path())) {
            out.push_back({it->path(), false});
        }
    }
    return out;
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
