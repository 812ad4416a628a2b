/*
 * Turns an include's source into a file below the content root and returns its text, logical path
 * and folder. A lexical check first yields a path relative to the root; the open then starts from
 * the root's descriptor, so a name that looks inside but links outside is refused there. Type,
 * size and text all come from that one descriptor and so describe the same file even if the name
 * is changed meanwhile. The size is charged to the render's shared budget before the read.
 */
#include "render/macro_ext/resolver.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/embed/read_file.hpp"
#include "base/err/os_error.hpp"
#include "base/os/fd_path.hpp"
#include "base/os/unique_fd.hpp"
#include "quillo_utils/guarded_open.hpp"
#include "render/media_paths.hpp"
#include "vantle_publish_core/path_util.hpp"
#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::render::macro_ext {

namespace {

namespace fs = std::filesystem;

// Keeps a lone slash: "/srv/site//" becomes "/srv/site", but "/" stays.
std::string_view without_trailing_slashes(std::string_view text) {
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    return text;
}

std::string_view without_leading_slashes(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    return text;
}

// `path` below `root`, compared component by component on their lexical forms (".." steps back);
// nothing when it does not lie under it.
std::optional<fs::path> include_path_below(const fs::path& path, const fs::path& root) {
    const fs::path normal = path.lexically_normal(), base = root.lexically_normal();
    // With root /srv/site, the path /srv/site/a/../b.md gives b.md, while /srv/site2/b.md fails at
    // the second name. The root must come without a trailing slash: the slash would add an empty
    // last component that matches no name.
    auto [in_base, in_path] = std::mismatch(base.begin(), base.end(), normal.begin(), normal.end());
    if (in_base != base.end()) return std::nullopt;
    fs::path rel;
    for (; in_path != normal.end(); ++in_path) {
        // Normalising leaves ".." only at the front of a relative path, so this catches a root of
        // ".." with a path of "../../x".
        if (*in_path == "..") return std::nullopt;
        if (!in_path->empty()) rel /= *in_path;
    }
    return rel;
}

}  // namespace

base::Result<ResolvedIncludeSource> resolve_include_source(const MacroRenderCtx& ctx, std::string_view source) {
    const auto& ref_dir = ctx.host_config.fs_ref_dir;
    // Required even for a source that starts with a slash and does not use the folder.
    if (!ref_dir || ref_dir->empty())
        return base::err::fail("macro/include: fs_ref_dir is required for filesystem profile");
    const std::string root(without_trailing_slashes(ctx.engine->site()->content_root));
    // A leading slash picks the root as the base, otherwise the note's folder. The slashes are
    // then stripped so that the second part is joined as a relative path.
    const std::string joined = media_paths::path_join(
        source.starts_with('/') ? std::string_view(root) : std::string_view(*ref_dir), without_leading_slashes(source));

    std::error_code ec;
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec) return base::err::fail("macro/include: invalid content_root `" + root + "`");
    // The folder may be spelt as configured or canonical; the file is opened once, beneath the
    // root, links followed only while they stay inside, and read from that descriptor.
    auto rel = include_path_below(joined, root);
    if (!rel) rel = include_path_below(joined, canonical_root);
    if (!rel) return base::err::fail("macro/include: file must be under content root");
    const base::os::UniqueFd root_fd(::open(canonical_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd) return base::err::fail("macro/include: invalid content_root `" + root + "`");
    auto fd = vnkn_serve::fs::open_inside(root_fd.get(), *rel, base::embed::kReadFlags);
    // These two errors mean the path led out of the root or through a refused link, so they get
    // the message of the lexical check. Other open failures, a denied permission among them, read
    // as not found.
    if (!fd && (fd.error() == std::errc::cross_device_link || fd.error() == std::errc::too_many_symbolic_link_levels))
        return base::err::fail("macro/include: file must be under content root");
    if (!fd) return base::err::fail("macro/include: file not found: " + joined);
    auto named = base::os::fd_path(fd->get());
    const std::string file = named ? std::move(*named) : (canonical_root / *rel).string();

    const std::string read_failed = "macro/include: read failed: " + file;
    struct stat st{};
    if (::fstat(fd->get(), &st) != 0) return std::unexpected(base::err::os_error(errno).context(read_failed));
    // A directory can be opened for reading, so it has to be turned away here.
    if (!S_ISREG(st.st_mode)) return std::unexpected(base::Error("not a regular file").context(read_failed));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (ctx.budget) {
        if (size > ctx.budget->bytes_left) {
            return base::err::fail("macro/include: " + file + " has " + std::to_string(size) +
                                   " bytes, more than the " + std::to_string(ctx.budget->bytes_left) +
                                   " left to this render's includes");
        }
        // Cannot wrap, as a larger size was refused above; a size equal to the rest passes. With
        // 1000 bytes left, a file of 400 leaves 600, and one of 700 is then refused with the 600
        // kept. The bytes stay spent if the read below fails.
        ctx.budget->bytes_left -= size;
    }
    auto text = base::embed::read_text_fd(fd->get(), file);
    if (!text) return std::unexpected(std::move(text.error()).context(read_failed));

    const std::string file_rel = path_util::normalize_work_rel_path(file);
    const std::string root_rel = path_util::normalize_work_rel_path(canonical_root.string());
    // Cuts the root off the front, which relies on both paths having gone through the same
    // normaliser. With root_rel "site" and file_rel "site/docs/a.md" the rest is "/docs/a.md".
    const std::string_view under =
        root_rel.empty() ? std::string_view(file_rel) : std::string_view(file_rel).substr(root_rel.size());
    return ResolvedIncludeSource{std::move(*text), path_util::normalize_logical_path(under),
                                 media_paths::path_parent_str(file)};
}

}  // namespace vantle_publish_core::render::macro_ext
