/*
 * Turns two absolute site paths into a relative reference: both are parsed as URLs under one base,
 * split into folders and a file name, and their folders compared from the left. make_relative_path
 * settles the simple inputs first, then climbs with ".." out of the folders that are not shared
 * and descends to the target. The split parts are views into the two path strings, which must
 * outlive them.
 */
#include "export/path.hpp"

#include <vector>

#include "base/url/url.hpp"

namespace vantle_publish_core::export_::path {

namespace {

// Both paths are read as URL paths under one base that never shows in the result.
constexpr std::string_view kDummyBase = "http://export.invalid/";

struct SplitPath {
    std::vector<std::string_view> folders;
    std::string_view file;
};

// For "/a/b/c.html" this gives folders "a" and "b" and file "c.html". Without a slash, npos + 1
// wraps to 0, so the whole text becomes the file and there are no folders.
SplitPath split_at_last_slash(std::string_view path) {
    SplitPath out;
    const std::size_t slash = path.rfind('/');
    out.file = path.substr(slash + 1);
    std::string_view folder = path.substr(0, slash);
    if (folder.starts_with('/')) folder.remove_prefix(1);
    if (slash == 0 || slash == std::string_view::npos) return out;
    while (true) {
        const std::size_t next = folder.find('/');
        out.folders.push_back(folder.substr(0, next));
        if (next == std::string_view::npos) break;
        folder.remove_prefix(next + 1);
    }
    return out;
}

}  // namespace

bool is_absolute_http_url(std::string_view text) { return text.starts_with("https://") || text.starts_with("http://"); }

std::optional<std::string> make_relative_path(std::string_view from, std::string_view to) {
    if (to.empty()) return std::string();
    if (!to.starts_with('/')) return std::string(to);
    if (from.empty() || !from.starts_with('/')) return std::nullopt;
    static const base::url::Url base = base::url::Url::parse(kDummyBase).value();
    auto from_url = base::url::Url::parse(from, base);
    auto to_url = base::url::Url::parse(to, base);
    if (!from_url || !to_url) return std::nullopt;
    const std::string from_path = from_url->path();
    const std::string to_path = to_url->path();
    const SplitPath source = split_at_last_slash(from_path);
    const SplitPath target = split_at_last_slash(to_path);

    std::size_t common = 0;
    while (common < source.folders.size() && common < target.folders.size() &&
           source.folders[common] == target.folders[common])
        ++common;
    std::string out;
    auto append_segment = [&out](std::string_view segment) {
        if (!out.empty()) out += '/';
        out += segment;
    };
    // From /a/b.html to /c/d.html no folder is shared, so one ".." is followed by "c", and the
    // file name then completes "../c/d.html".
    for (std::size_t i = common; i < source.folders.size(); ++i) append_segment("..");
    for (std::size_t i = common; i < target.folders.size(); ++i) append_segment(target.folders[i]);
    // Same folder and same file leaves the result empty, which refers to the page itself.
    if (!out.empty() || source.file != target.file) {
        if (target.file.empty()) {
            out += '/';
        } else {
            if (!out.empty()) out += '/';
            out += target.file;
        }
    }
    // A bare "/" would point at the site root instead of the page's own folder.
    if (out == "/") return std::string("./");
    // A first segment holding a colon reads as a scheme ("https:" of a folder named so): "./" keeps
    // the reference a path.
    if (std::string_view(out).substr(0, out.find('/')).find(':') != std::string_view::npos) out.insert(0, "./");
    return out;
}

}  // namespace vantle_publish_core::export_::path
