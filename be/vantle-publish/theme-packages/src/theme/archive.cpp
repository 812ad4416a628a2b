/*
 * Turns one package file into the content of a theme folder. extract_and_install prepares the
 * install cache, unpacks the package into a temporary folder there, finds the folder that holds
 * the theme and renames its entries into the target. A step runs only when the one before it
 * succeeded, so the target is not touched until unpacking and the layout check have passed. The
 * format is judged by the file name alone, and the theme config file is looked for here but not
 * parsed.
 */
#include "vantle_publish_core/theme/archive.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "base/log/log.hpp"
#include "base/os/temp_folder.hpp"
#include "base/text/case.hpp"
#include "base/text/debug_quote.hpp"
#include "base/text/utf8.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "theme/paths.hpp"
#include "vantle_publish_core/unpack/archive_unpack.hpp"

namespace vantle_publish_core::theme::archive {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view target_name = "vantle_publish_core::theme::archive";

// format steers the reader, while label only completes error texts such as "extract tar.gz package
// failed"; .tgz packages share that label.
struct Kind {
    unpack::Format format;
    std::string_view label;  // in messages
};

// Compares the ending of the lower-cased path, so Theme.TAR.GZ is seen as theme.tar.gz and gives
// TarGz. The content is not looked at. nullopt stands for any other ending, which
// extract_and_install reports together with the accepted ones.
std::optional<Kind> package_kind(const fs::path& package) {
    const std::string lower = base::text::ascii_lowercase(base::text::from_utf8_lossy(package.string()));
    if (lower.ends_with(".zip")) {
        return Kind{unpack::Format::Zip, "zip"};
    }
    if (lower.ends_with(".tar.gz") || lower.ends_with(".tgz")) {
        return Kind{unpack::Format::TarGz, "tar.gz"};
    }
    if (lower.ends_with(".tar")) {
        return Kind{unpack::Format::Tar, "tar"};
    }
    return std::nullopt;
}

// Names that macOS adds to folders and archives. Folders named so do not count as a top folder,
// and entries named so at the top of the theme are not moved into the target.
bool is_ignored_name(std::string_view name) { return name == ".DS_Store" || name.starts_with("._"); }

std::string name_text(const fs::path& entry) { return base::text::from_utf8_lossy(entry.filename().string()); }

// Errors count as "no", so a missing or unreadable path simply is not a file.
bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

base::Result<void> unpack_package(const fs::path& package, const Kind& kind, const fs::path& extracted,
                                  const ArchiveLimits& limits) {
    const std::string label(kind.label);
    auto reader = unpack::Reader::open_file(package, kind.format);
    if (!reader) {
        // Only a failure to open the file itself names the package path; failures at a later stage
        // concern the archive's content and are worded by format.
        const auto* stage = reader.error().find<unpack::OpenStage>();
        if (stage && *stage == unpack::OpenStage::File) {
            return std::unexpected(
                std::move(reader.error()).context("open " + label + " package failed: " + package.string()));
        }
        return std::unexpected(std::move(reader.error())
                                   .context(kind.format == unpack::Format::Zip
                                                ? "read zip archive failed"
                                                : "extract " + label + " package failed"));
    }
    const unpack::UnpackRules rules{
        .limits = {.max_unpacked_bytes = limits.max_unpacked_bytes, .max_entries = limits.max_entries},
        .unsafe = unpack::Unsafe::Fail,
    };
    if (auto unpacked = reader->unpack(extracted, rules); !unpacked) {
        return std::unexpected(std::move(unpacked.error()).context("extract " + label + " package failed"));
    }
    return {};
}

// Returns the folder whose direct children are the theme. Only folders are counted, so my-theme/
// beside a loose README.txt passes, while my-theme/ beside docs/ fails even when my-theme/ holds
// the config file. A config file deeper than one folder down is not found.
base::Result<fs::path> normalize_archive_layout(const fs::path& extracted) {
    if (is_file(extracted / theme_config_file)) {
        base::log::debug(target_name, "archive layout: flat-root");
        return extracted;
    }
    std::error_code ec;
    fs::directory_iterator it(extracted, ec);
    if (ec) {
        return std::unexpected(base::Error(ec.message()).context("read extracted dir: " + extracted.string()));
    }
    std::vector<fs::path> folders;
    // When increment fails, it sets ec and makes the iterator equal to the end, which ends the
    // loop; the check after the loop is what catches that case.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return base::err::fail(ec.message());
        }
        std::error_code type_ec;
        if (fs::is_directory(it->path(), type_ec) && !is_ignored_name(name_text(it->path()))) {
            folders.push_back(it->path());
        }
    }
    if (ec) {
        return base::err::fail(ec.message());
    }
    if (folders.size() == 1 && is_file(folders[0] / theme_config_file)) {
        base::log::debug(target_name, "archive layout: single-root ({})",
                         base::text::debug_quote(name_text(folders[0])));
        return folders[0];
    }
    return base::err::fail("invalid archive layout: " + std::string(theme_config_file) + " not found");
}

// Moves the direct children by rename, which carries whole subfolders without copying and
// therefore needs both folders on one file system. A failure midway leaves the entries moved so
// far in target, so the caller should pass a folder it can throw away, as the installer does with
// its staging folder.
base::Result<void> move_content(const fs::path& content_root, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) {
        return std::unexpected(base::Error(ec.message()).context("create theme install dir failed"));
    }
    fs::directory_iterator it(content_root, ec);
    if (ec) {
        return std::unexpected(base::Error(ec.message()).context("read dir: " + content_root.string()));
    }
    // The entries are listed first and renamed afterwards, because it is unspecified what an
    // iterator reports about entries that leave the folder while it is being walked.
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return base::err::fail(ec.message());
        }
        entries.push_back(it->path());
    }
    if (ec) {
        return base::err::fail(ec.message());
    }
    for (const fs::path& entry : entries) {
        if (is_ignored_name(name_text(entry))) {
            continue;
        }
        fs::rename(entry, target / entry.filename(), ec);
        if (ec) {
            return std::unexpected(
                base::Error(ec.message()).context("move " + entry.string() + " -> " + target.string()));
        }
    }
    return {};
}

}  // namespace

base::Result<void> extract_and_install(std::string_view install_name, const fs::path& package,
                                       std::string_view themes_root, const fs::path& target,
                                       const ArchiveLimits& limits) {
    auto cache_root = paths::theme_install_cache_root(themes_root);
    if (!cache_root) {
        return std::unexpected(std::move(cache_root.error()));
    }
    std::error_code ec;
    fs::create_directories(*cache_root, ec);
    if (ec) {
        return std::unexpected(base::Error(ec.message()).context("create theme install cache dir failed"));
    }
    // What installs that were killed while they unpacked left in the cache goes first; this one is
    // held in use while it lives.
    constexpr std::string_view kTempPrefix = "vnkp-theme-install-";
    vnkn_serve::fs::remove_left_over(*cache_root, kTempPrefix);
    // install_name becomes part of the folder's name, so it must be a plain path segment;
    // ThemeInstaller::install validates it before it calls here.
    auto temp = base::os::TempFolder::make(*cache_root, std::string(kTempPrefix) + std::string(install_name) + "-");
    if (!temp) {
        return std::unexpected(base::Error(temp.error().message()).context("create temp install dir failed"));
    }
    const base::os::UniqueFd in_use = vnkn_serve::fs::hold_in_use(temp->path());
    const fs::path extracted = temp->path() / "extracted";
    fs::create_directory(extracted, ec);
    if (ec) {
        return std::unexpected(base::Error(ec.message()).context("create extracted dir failed"));
    }
    const auto kind = package_kind(package);
    if (!kind) {
        return base::err::fail("unsupported theme package format: " + package.string() +
                               "; expected .zip, .tar.gz, .tgz, or .tar");
    }
    if (auto unpacked = unpack_package(package, *kind, extracted, limits); !unpacked) {
        return unpacked;
    }
    auto content_root = normalize_archive_layout(extracted);
    if (!content_root) {
        return std::unexpected(std::move(content_root.error()));
    }
    // Whatever is not moved, such as ignored names or files beside a single top folder, stays
    // under temp.
    return move_content(*content_root, target);
}

}  // namespace vantle_publish_core::theme::archive
