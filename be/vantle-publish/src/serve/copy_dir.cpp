/*
 * Copies a folder tree in two stages: the calling thread makes all folders under the target and
 * lists everything else, then a pool copies the listed entries side by side. Folders come first so
 * that a file copy finds its parent in place. Each copy opens its entry relative to one descriptor
 * of the source root and notes what it found in a shared CopyRecord. copy_dir logs from that
 * record afterwards, and warns about links even when the copy failed.
 */
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "base/async/parallel.hpp"
#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "serve/source_entry.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/serve/file_copy.hpp"
#include "vantle_publish/serve/folder_copy.hpp"
#include "vantle_publish/serve/log_target.hpp"

namespace vantle_publish::serve {

namespace fs = std::filesystem;

namespace {

base::Error path_error(const std::error_code& ec, const std::string& what, const fs::path& path) {
    return base::err::os_error(ec).context(what + " " + paths::path_text(path));
}

// The set is sorted, so the log lists the names in the same order however the copies were
// scheduled.
std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

// What copies running side by side found: the names of the files that had data and the links
// leading out of the source, logged by the calling thread once they end.
class CopyRecord {
public:
    void add_name(const std::string& name) {
        std::lock_guard lock(mutex_);
        names_.insert(name);
    }
    void add_link_out(const fs::path& path) {
        std::lock_guard lock(mutex_);
        links_out_.insert(path);
    }
    // Neither getter takes the lock, so they may be called only once the copies have ended, as
    // copy_dir does.
    const std::set<std::string>& names() const { return names_; }
    const std::set<fs::path>& links_out() const { return links_out_; }

private:
    std::mutex mutex_;
    // Bare file names, so "a/index.md" and "b/index.md" count as one in the log.
    std::set<std::string> names_;
    std::set<fs::path> links_out_;
};

// Runs on the pool's threads. The path below the source serves twice: to open the entry from
// `root_fd` and to place the copy under `target`.
base::Result<void> copy_file_entry(int root_fd, const fs::path& source, const fs::path& path, const fs::path& target,
                                   CopyRecord& record) {
    const fs::path rel = paths::below_root(path, source);
    auto opened = source_entry::open_entry(root_fd, rel);
    if (!opened) return std::unexpected(std::move(opened.error()).context("open " + paths::path_text(path)));
    // A link leading out of the source is skipped, not an error, so the rest of the tree is still
    // copied.
    if (std::holds_alternative<source_entry::LeadsOut>(*opened)) {
        record.add_link_out(path);
        return {};
    }
    const auto& fd = std::get<base::os::UniqueFd>(*opened);
    struct stat st{};
    // Asks the descriptor, not the path, so the checks below hold for the very file that is then
    // copied.
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(path_error(base::err::errno_code(errno), "read status of", path));
    // The listing leaves real folders out, so a folder here normally means that the entry is a
    // link to one.
    if (S_ISDIR(st.st_mode)) return base::err::fail("link to a folder not copied: " + paths::path_text(path));
    if (!S_ISREG(st.st_mode)) return base::err::fail("not a regular file: " + paths::path_text(path));
    const std::string name = paths::path_text(rel.filename());
    // The name is noted when data arrives, so an empty file is copied but not logged. The repeated
    // calls for a large file add nothing to the set.
    file_copy::CopyOptions options{.keep_mtime = false, .on_chunk = [&] { record.add_name(name); }};
    if (auto copied = file_copy::copy_open_file(fd.get(), target / rel, options); !copied)
        return std::unexpected(std::move(copied.error()).context("copy " + paths::path_text(path)));
    return {};
}

// Makes `target` and every folder below `source` under it, and lists every other entry (files
// and links) to copy.
base::Result<std::vector<fs::path>> make_folders_and_list_files(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return std::unexpected(path_error(ec, "create folder", target));
    std::vector<fs::path> files;
    fs::recursive_directory_iterator it(source, ec);
    if (ec) return std::unexpected(path_error(ec, "list", source));
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Does not follow links, so a link to a folder goes into the list instead of being made as
        // a folder.
        const auto type = it->symlink_status(ec).type();
        if (ec) return std::unexpected(path_error(ec, "read status of", it->path()));
        if (type != fs::file_type::directory) {
            files.push_back(it->path());
            continue;
        }
        const fs::path folder = target / paths::below_root(it->path(), source);
        // The walk gives a folder before its contents, so the parent exists by now. A folder
        // already in the target is not an error, which lets a copy go over an earlier one.
        fs::create_directory(folder, ec);
        if (ec) return std::unexpected(path_error(ec, "create folder", folder));
    }
    // A failed increment turns the iterator into the end one and so leaves the loop; without this
    // check a listing cut short would pass for a complete one.
    if (ec) return std::unexpected(path_error(ec, "list", source));
    return files;
}

// The folders first, then the files side by side on the processors' pool; the copy's answer is
// the failure that came first.
base::Result<void> copy_tree(const fs::path& source, const fs::path& target, CopyRecord& record) {
    // Opened before the target is touched, so a source that cannot be opened leaves no new folder
    // behind.
    auto root = source_entry::open_source_root(source);
    if (!root) return std::unexpected(std::move(root.error()));
    auto files = make_folders_and_list_files(source, target);
    if (!files) return std::unexpected(std::move(files.error()));
    // The tasks hold references to `root`, `files` and `record`, so all of them must have ended
    // when run_parallel returns. Each works on its own index and the list is not changed
    // meanwhile.
    return base::async::run_parallel(files->size(), [&](std::size_t i) {
        return copy_file_entry(root->get(), source, (*files)[i], target, record);
    });
}

}  // namespace

base::Result<void> copy_dir(const fs::path& source, const fs::path& target) {
    CopyRecord record;
    auto copied = copy_tree(source, target, record);
    for (const auto& link : record.links_out()) source_entry::warn_link_out(source, link);
    if (!copied) return std::unexpected(std::move(copied.error()).context("copy dir failed"));
    base::log::info(kLogTarget, "copy {} files: {}", record.names().size(), joined(record.names()));
    return {};
}

}  // namespace vantle_publish::serve
