/*
 * Copies the files of a source folder into a target folder, leaving out those whose modification
 * time already matches. The walk hands every candidate to a per-file step that opens it relative
 * to a descriptor of the source folder, checks it, compares times and copies if needed. Copies
 * keep the source's time, and the next run relies on that to recognise them. Files found just in
 * the target are left alone, and the first failing file ends the run with the earlier copies in
 * place.
 */
#include <sys/stat.h>

#include <filesystem>
#include <source_location>
#include <string>
#include <system_error>
#include <variant>

#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "base/utils/utils.hpp"
#include "serve/source_entry.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/serve/file_copy.hpp"
#include "vantle_publish/serve/folder_copy.hpp"
#include "vantle_publish/serve/log_target.hpp"

namespace vantle_publish::serve {

namespace fs = std::filesystem;

namespace {

// Judges the entry's own name, not the folders above it: `.cache/a.css` is not hidden, since
// `a.css` has no leading dot. A name that is not valid UTF-8 does not count as hidden either.
bool hidden_name(const fs::path& path) {
    const fs::path file_name = path.filename();
    const std::string& name = file_name.native();
    return base::text::is_valid_utf8(name) && name.starts_with('.');
}

// Tests for equality, not for newer or older, so a source with an earlier time than the
// destination is copied too.
bool same_mtime(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Whether the destination already holds this version of the source: a regular file with the
// source's modification time.
bool up_to_date(const struct stat& source, const fs::path& destination) {
    struct stat st{};
    if (::stat(destination.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return same_mtime(source, st);
}

// With source `/t/assets` and target `/out`, the entry `/t/assets/css/a.css` gives the relative
// path `css/a.css` and the destination `/out/css/a.css`.
base::Result<void> sync_entry(int root_fd, const fs::path& source, const fs::path& entry, const fs::path& target) {
    if (!paths::starts_with_components(entry, source))
        return base::err::fail("strip prefix failed for " + paths::path_text(entry));
    const fs::path rel = paths::below_root(entry, source);
    const fs::path destination = target / rel;

    auto opened = source_entry::open_entry(root_fd, rel);
    if (!opened)
        return std::unexpected(std::move(opened.error()).context("read src metadata: " + paths::path_text(entry)));
    if (std::holds_alternative<source_entry::LeadsOut>(*opened)) {
        source_entry::warn_link_out(source, entry);
        return {};
    }
    // Type, time and content are all read through this one descriptor, so they belong to the same
    // file even if the name is replaced meanwhile.
    const auto& fd = std::get<base::os::UniqueFd>(*opened);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(base::err::os_error(errno).context("read src metadata: " + paths::path_text(entry)));
    // A link to a folder inside the source ends up here as well, because the walk does not pass
    // over links to folders; it fails the whole sync.
    if (!S_ISREG(st.st_mode)) return base::err::fail("sync_latest only supports files: " + paths::path_text(entry));
    if (up_to_date(st, destination)) return {};

    if (auto ready = base::utils::ensure_file_path_ready(destination); !ready)
        return std::unexpected(std::move(ready.error()).context("prepare dst file path failed"));
    // Without `keep_mtime` the copy would carry its own time, and the comparison above would copy
    // the file again on the next run.
    if (auto copied = file_copy::copy_open_file(fd.get(), destination, {.keep_mtime = true}); !copied)
        return std::unexpected(
            std::move(copied.error())
                .context("copy file " + paths::path_text(entry) + " -> " + paths::path_text(destination)));
    // Asked first so that the path texts are not built for a message nobody will see.
    if (base::log::enabled({base::log::Level::Debug, kLogTarget, std::source_location::current()}))
        base::log::debug(kLogTarget, "synced file: {} -> {}", paths::path_text(entry), paths::path_text(destination));
    return {};
}

}  // namespace

base::Result<void> sync_dir_latest(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const auto status = fs::status(source, ec);
    if (ec) return base::err::fail("src not exists: " + paths::path_text(source));
    if (!fs::is_directory(status)) return base::err::fail("src is not a directory: " + paths::path_text(source));
    auto root = source_entry::open_source_root(source);
    if (!root) return std::unexpected(std::move(root.error()).context("src not exists: " + paths::path_text(source)));

    fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        // Real folders need no work of their own, as the iterator descends into them anyway; an
        // empty one therefore leaves no trace in the target.
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) continue;
        if (hidden_name(it->path())) continue;
        if (auto synced = sync_entry(root->get(), source, it->path(), target); !synced) return synced;
    }
    return {};
}

}  // namespace vantle_publish::serve
