#include "theme/lookup.hpp"

#include <system_error>

#include "base/text/utf8.hpp"
#include "quillo_utils/rel_path.hpp"

namespace vnkn_serve::theme {
namespace {

namespace sfs = std::filesystem;

constexpr std::array<std::string_view, 2> kThemeFolders = {"__vantle/theme", "theme"};

// Absolute, with a ".." component, or holding a NUL (where the system would end the name early).
bool escapes(const sfs::path& name) {
    if (name.native().find('\0') != std::string::npos) return true;
    if (name.is_absolute() || name.has_root_directory()) return true;
    for (const sfs::path& component : name)
        if (component == "..") return true;
    return false;
}

// A folder whose listing opens and yields an entry (one that reports an error counts).
bool holds_an_entry(const sfs::path& dir) {
    std::error_code ec;
    if (!sfs::is_directory(dir, ec)) return false;
    sfs::directory_iterator entries(dir, ec);
    return !ec && entries != sfs::directory_iterator();
}

// The folder and the name as a work-dir relative path, without empty and "." components.
std::string relative_text(std::string_view folder, const sfs::path& name) {
    std::string rel(folder);
    for (const sfs::path& component : name) {
        if (component.empty() || component == ".") continue;
        rel += '/';
        rel += component.native();
    }
    return rel_path::normalize_rel_path(base::text::from_utf8_lossy(rel));
}

}  // namespace

std::array<sfs::path, 2> theme_dir_candidates(const sfs::path& work_dir, std::string_view name) {
    return {work_dir / kThemeFolders[0] / name, work_dir / kThemeFolders[1] / name};
}

std::optional<std::string> local_theme_rel_path(const sfs::path& work_dir, std::string_view name) {
    const sfs::path name_path(name);
    if (escapes(name_path)) return std::nullopt;
    const auto candidates = theme_dir_candidates(work_dir, name);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (holds_an_entry(candidates[i])) return relative_text(kThemeFolders[i], name_path);
    }
    return std::nullopt;
}

}  // namespace vnkn_serve::theme
