/*
 * starts_with_components and below_root share one walk over components, after_root.
 * plain_text_below_root reaches the same rest from the text alone and declines where it cannot
 * read it off directly.
 */
#include "vantle_publish/paths/lexical.hpp"

#include <vector>

#include "base/text/utf8.hpp"
#include "base/utils/utils.hpp"

namespace vantle_publish::paths {

namespace fs = std::filesystem;

fs::path normalize_lexically(const fs::path& path) {
    fs::path root = path.root_path();
    std::vector<fs::path> names;
    for (const auto& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // With no name left, ".." is simply dropped: "/a/../../b" gives "/b" and "../a" gives
            // "a".
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(part);
    }
    for (const auto& name : names) root /= name;
    return root;
}

namespace {

// Where the components of `path` after those of `root` begin; `path.end()` + false when `path`
// does not start with them.
std::pair<fs::path::iterator, bool> after_root(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (const auto& part : root) {
        if (part.empty()) continue;  // a trailing separator of the root
        while (p != path.end() && p->empty()) ++p;
        // Whole components are compared, so "/w/contents" does not start with "/w/content".
        if (p == path.end() || *p != part) return {path.end(), false};
        ++p;
    }
    return {p, true};
}

}  // namespace

bool starts_with_components(const fs::path& path, const fs::path& root) { return after_root(path, root).second; }

fs::path below_root(const fs::path& path, const fs::path& root) {
    // Stays empty both when the paths are equal and when `path` is not below `root`. Empty
    // components are skipped because appending one would add a trailing separator.
    fs::path rest;
    for (auto p = after_root(path, root).first; p != path.end(); ++p)
        if (!p->empty()) rest /= *p;
    return rest;
}

std::optional<std::string_view> plain_text_below_root(const fs::path& path, const fs::path& root) {
    const std::string_view text = path.native();
    const std::string_view top = root.native();
    // Requiring two characters beyond the root, a separator and one more, keeps text[top.size()]
    // and rest.front() in range.
    if (top.empty() || top.back() == '/' || text.size() <= top.size() + 1 || !text.starts_with(top) ||
        text[top.size()] != '/')
        return std::nullopt;
    const std::string_view rest = text.substr(top.size() + 1);
    if (rest.front() == '/' || rest.back() == '/' || rest.find("//") != std::string_view::npos) return std::nullopt;
    return rest;
}

std::optional<fs::path> join_inside(const fs::path& folder, const fs::path& path) {
    const fs::path relative = base::utils::make_relative_path(path);
    // Components are compared whole, so a name such as "a..b" passes.
    for (const auto& part : relative)
        if (part == "..") return std::nullopt;
    return folder / relative;
}

std::string path_text(const fs::path& path) { return base::text::from_utf8_lossy(path.native()); }

}  // namespace vantle_publish::paths
