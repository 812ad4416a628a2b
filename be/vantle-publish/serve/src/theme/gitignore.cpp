/*
 * Writes the .gitignore of the vantle folder when nothing stands at that path, and also succeeds
 * when something does, so repeated calls are harmless to an edited file.
 */
#include <string_view>
#include <system_error>

#include "base/err/os_error.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/theme/install.hpp"

namespace vantle_publish::theme {

base::Result<void> write_vantle_gitignore(const std::filesystem::path& vantle_dir) {
    constexpr std::string_view kGitignore = "# Vantle runtime artifacts\ncache/\ndist/\n**/node_modules/\n.dist/\n";
    const std::filesystem::path path = vantle_dir / ".gitignore";
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling link counts as present. A failed
    // lookup counts as absent and leaves the error to the creation below.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};
    // Created only where nothing is: an entry that appeared meanwhile stays as it is.
    ec = vnkn_serve::fs::create_new_file(path, kGitignore);
    if (ec && ec != std::errc::file_exists)
        return std::unexpected(base::err::os_error(ec)
                                   .context("write " + paths::path_text(path))
                                   .context("create __vantle/.gitignore failed"));
    return {};
}

}  // namespace vantle_publish::theme
