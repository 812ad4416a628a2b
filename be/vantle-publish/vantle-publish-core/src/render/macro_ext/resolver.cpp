/*
 * Turns an include's source into a real file path, checks where it lies, charges its size to the
 * budget and reads it. File and root are compared as canonical paths normalised in the same way,
 * so the check sees where a path ends up and not how it was written. The budget in the context is
 * shared: each include that is charged leaves less for those after it.
 */
#include "render/macro_ext/resolver.hpp"

#include <filesystem>
#include <system_error>

#include "base/embed/read_file.hpp"
#include "render/media_paths.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/path_util.hpp"

namespace vantle_publish_core::render::macro_ext {

namespace {

namespace fs = std::filesystem;

// A lone "/" is kept, so the filesystem root does not turn into an empty path.
std::string_view without_trailing_slashes(std::string_view text) {
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    return text;
}

std::string_view without_leading_slashes(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    return text;
}

// The slash after the prefix is required: "site/notes2/a.md" is not under "site/notes". An empty
// root holds every file.
bool is_under(std::string_view file, std::string_view root) {
    if (root.empty() || file == root) return true;
    return file.size() > root.size() && file.starts_with(root) && file[root.size()] == '/';
}

}  // namespace

base::Result<ResolvedIncludeSource> resolve_include_source(const MacroRenderCtx& ctx, std::string_view source) {
    // Needed even for a source that starts with "/", which does not use the folder.
    const auto& ref_dir = ctx.host_config.fs_ref_dir;
    if (!ref_dir || ref_dir->empty())
        return base::err::fail("macro/include: fs_ref_dir is required for filesystem profile");
    const std::string root(without_trailing_slashes(ctx.engine->site()->content_root));
    const std::string joined = media_paths::path_join(
        source.starts_with('/') ? std::string_view(root) : std::string_view(*ref_dir), without_leading_slashes(source));

    std::error_code ec;
    // canonical() fails for a missing path and resolves ".." and links, so "../x.md" is judged by
    // the place it leads to.
    const fs::path file = fs::canonical(joined, ec);
    if (ec) return base::err::fail("macro/include: file not found: " + joined);
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec) return base::err::fail("macro/include: invalid content_root `" + root + "`");
    const std::string file_rel = path_util::normalize_work_rel_path(file.string());
    const std::string root_rel = path_util::normalize_work_rel_path(canonical_root.string());
    if (!is_under(file_rel, root_rel)) return base::err::fail("macro/include: file must be under content root");

    const std::string read_failed = "macro/include: read failed: " + file.string();
    // A folder passes the checks above, so it is turned away here before its size is asked for.
    if (!fs::is_regular_file(file, ec)) return std::unexpected(base::Error("not a regular file").context(read_failed));
    const auto size = fs::file_size(file, ec);
    if (ec) return std::unexpected(base::Error(ec.message()).context(read_failed));
    if (ctx.budget) {
        // With 1000 bytes left, a file of 1200 fails and leaves the budget alone, while one of 400
        // leaves 600. The test also keeps the subtraction from wrapping around.
        if (size > ctx.budget->bytes_left) {
            return base::err::fail("macro/include: " + file.string() + " has " + std::to_string(size) +
                                   " bytes, more than the " + std::to_string(ctx.budget->bytes_left) +
                                   " left to this render's includes");
        }
        // The charge stays even when the read below fails.
        ctx.budget->bytes_left -= size;
    }
    auto text = base::embed::read_text_file(file.string());
    if (!text) return std::unexpected(std::move(text.error()).context(read_failed));

    // For the file "site/notes/a.md" and the root "site" this leaves "/notes/a.md".
    const std::string_view below =
        root_rel.empty() ? std::string_view(file_rel) : std::string_view(file_rel).substr(root_rel.size());
    // The folder is that of the resolved file: for a link, the folder of its target.
    return ResolvedIncludeSource{std::move(*text), path_util::normalize_logical_path(below),
                                 media_paths::path_parent_str(file.string())};
}

}  // namespace vantle_publish_core::render::macro_ext
