/*
 * Maps a page to a file name under the dist folder and writes it through open folder descriptors.
 * A write opens the dist folder if it is not open yet, takes the page's folder from the kept ones
 * or opens it, then tries to create the file and falls back to replacing it when the name is
 * taken. The write does not check its path itself, so the path must have passed
 * `is_safe_page_path` before.
 */
#include "export/page_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "base/os/unique_fd.hpp"
#include "base/os/write_all.hpp"
#include "base/text/utf8.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/guarded_open.hpp"

namespace vantle_publish_core::export_::page_file {

namespace {

constexpr std::string_view kTarget = "vantle_publish_core::export::download";

// For error messages: a path that is not valid UTF-8 is replaced by a fixed text, so its raw bytes
// stay out of them.
std::string shown_path(const std::filesystem::path& file) {
    const std::string text = file.string();
    return base::text::is_valid_utf8(text) ? text : std::string("[invalid utf-8 path]");
}

// The folder `folder` (relative, safe) beneath `dist`, made where it is missing; no link is followed.
std::expected<base::os::UniqueFd, std::error_code> open_folder(int dist, std::string_view folder,
                                                               vnkn_serve::fs::MadeDirs& made) {
    // The usual case is one call for the whole path. Only a missing folder leads on to the walk
    // below; another error, such as a link in the way, is returned as it is.
    auto existing = vnkn_serve::fs::open_beneath(dist, std::filesystem::path(folder), vnkn_serve::fs::kFolderFlags);
    if (existing || existing.error() != std::errc::no_such_file_or_directory) return existing;
    // The walk replaces `at` at each step, so it starts from a duplicate and leaves the caller's
    // `dist` descriptor open.
    base::os::UniqueFd at(::fcntl(dist, F_DUPFD_CLOEXEC, 0));
    if (!at) return std::unexpected(base::err::errno_code(errno));
    // One segment a round: "a/b" descends into "a", then into "b" from there. At the last segment
    // no "/" is found, which empties `folder` and ends the loop.
    while (!folder.empty()) {
        const std::size_t slash = folder.find('/');
        auto next = made.descend(at.get(), std::string(folder.substr(0, slash)));
        if (!next) return next;
        at = std::move(*next);
        folder = slash == std::string_view::npos ? std::string_view() : folder.substr(slash + 1);
    }
    return at;
}

// A page file that is not there yet, written in place: it is nobody's until it has been written,
// and a write that fails takes it away again. `file_exists` when the name is taken (a page
// written before, a file or a link of something else), which is then replaced whole instead.
std::error_code write_new_file(int at, const std::string& name, std::string_view html) {
    // O_EXCL makes the test for an existing name and the creation one step, and it fails on a link
    // too, even a dangling one.
    base::os::UniqueFd file(::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) return base::err::errno_code(errno);
    auto written = base::os::write_all(file.get(), html);
    std::error_code failed = written ? std::error_code() : written.error();
    // Some file systems report a failed write only on close, so the close counts as part of the
    // write. An earlier write error is kept over a close error.
    if (const int err = file.close_checked(); err && !failed) failed = base::err::errno_code(err);
    // The exclusive open succeeded, so the name removed here was created by this call and not an
    // older page.
    if (failed) ::unlinkat(at, name.c_str(), 0);
    return failed;
}

// The dist folder, made with its missing ancestors when it is not there.
std::expected<base::os::UniqueFd, std::error_code> open_dist(const std::string& dist_dir,
                                                             vnkn_serve::fs::MadeDirs& made) {
    constexpr int kFlags = vnkn_serve::fs::kFolderFlags | O_CLOEXEC;
    base::os::UniqueFd dist(::open(dist_dir.c_str(), kFlags));
    if (!dist && errno == ENOENT) {
        if (auto ec = made.create(dist_dir)) return std::unexpected(ec);
        dist.reset(::open(dist_dir.c_str(), kFlags));
    }
    // Reached with a failure when the first open failed for a reason other than a missing folder,
    // or when the second open failed.
    if (!dist) return std::unexpected(base::err::errno_code(errno));
    return dist;
}

}  // namespace

std::string page_file_path(const link_meta::LinkMeta& meta) {
    std::string path = meta.url_hash_path.value_or(meta.url_path);
    // This has to come before the leading "/" is cut: "/" becomes "/index.html" and then
    // "index.html", while cutting first would leave an empty path.
    if (path.ends_with('/')) path += "index.html";
    const std::size_t start = path.find_first_not_of('/');
    // An empty path stays empty, and `is_safe_page_path` then refuses it.
    return start == std::string::npos ? std::string() : path.substr(start);
}

bool is_safe_page_path(std::string_view path) {
    // A NUL would end the name early once it is passed to the system as a C string.
    if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
    while (true) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        // The test for empty segments also refuses an empty path, a leading "/", a trailing "/"
        // and "a//b".
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

PageFiles::PageFiles(std::string dist_dir) : dist_dir_(std::move(dist_dir)) {}

base::Result<void> PageFiles::write(std::string_view path, std::string_view html) {
    const std::filesystem::path file = std::filesystem::path(dist_dir_) / std::filesystem::path(path);
    base::log::debug(kTarget, "ensure file path ready: {}", file.string());
    const std::size_t slash = path.rfind('/');
    // "docs/a/b.html" splits into "docs/a" and "b.html". A path without "/" has an empty folder
    // and is written in the dist folder itself.
    const std::string folder(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
    const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));

    vnkn_serve::fs::MadeDirs made;
    if (!dist_) {
        auto dist = open_dist(dist_dir_, made);
        if (!dist) return std::unexpected(base::err::os_error(dist.error()).context("ensure directory ready failed"));
        // Set only after a successful open, so a later write tries again when this one fails.
        dist_ = std::move(*dist);
    }
    int at = dist_.get();
    if (!folder.empty()) {
        auto kept = folders_.find(folder);
        if (kept == folders_.end()) {
            auto opened = open_folder(dist_.get(), folder, made);
            if (!opened)
                return std::unexpected(base::err::os_error(opened.error()).context("ensure directory ready failed"));
            // The kept folders are dropped before the new one is added, so the descriptor used
            // below is not among those closed. With 64 kept, the next new folder leaves just
            // itself in the map.
            if (folders_.size() >= kKeptFolders) folders_.clear();
            kept = folders_.emplace(folder, std::move(*opened)).first;
        }
        // Borrowed from the map, which keeps ownership; it is used only within this call.
        at = kept->second.get();
    }
    std::error_code ec = write_new_file(at, name, html);
    if (ec == std::errc::file_exists)
        ec = vnkn_serve::fs::replace_file_at(at, name, html, -1, vnkn_serve::fs::Flush::cached);
    if (ec)
        return std::unexpected(
            base::err::os_error(ec).context(fmt::format("create file failed: {}", shown_path(file))));
    // Reached only when the page has been written; the error returns above leave without it.
    made.keep();
    return {};
}

}  // namespace vantle_publish_core::export_::page_file
