/*
 * Works on paths as text alone, without asking the file system, so links are not resolved and the
 * path need not exist.
 */
#include "paths/lexical.hpp"

#include <vector>

#include "base/text/utf8.hpp"

namespace vantle_publish::paths {

namespace fs = std::filesystem;

fs::path normalize_lexically(const fs::path& path) {
    fs::path root = path.root_path();
    std::vector<fs::path> names;
    for (const auto& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." with no name left to remove is dropped: "/a/../../b" gives "/b", and the
            // relative "../b" gives "b".
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(part);
    }
    for (const auto& name : names) root /= name;
    return root;
}

// Compares whole names, so "/a/bc" does not start with "/a/b".
bool starts_with_components(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (const auto& part : root) {
        if (part.empty()) continue;  // a trailing separator of the root
        while (p != path.end() && p->empty()) ++p;
        if (p == path.end() || *p != part) return false;
        ++p;
    }
    return true;
}

std::string path_text(const fs::path& path) { return base::text::from_utf8_lossy(path.native()); }

}  // namespace vantle_publish::paths
