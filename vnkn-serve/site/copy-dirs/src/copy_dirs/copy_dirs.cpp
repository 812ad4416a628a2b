/*
 * Runs the configured copies one after another: each line is trimmed, parsed into a CopyEntry,
 * resolved against the work and dist folders, then handed to the folder or file copy. An entry's
 * text is judged before its path is looked up, and the dist check comes before anything is written
 * for it. Parse refusals get their line number in apply_copy_dirs, while apply_entry puts it into
 * its own texts.
 */
#include "copy_dirs/copy_dirs.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/log/log.hpp"
#include "base/text/white_space.hpp"
#include "quillo_utils/safe_join.hpp"

namespace vnkn_serve::copy_dirs {

namespace {

namespace stdfs = std::filesystem;
using fs::fs_fail;

// Whether `inner` is `outer` or lies below it; both canonical.
bool is_within(const stdfs::path& inner, const stdfs::path& outer) {
    // Compares whole path components, so /w/dist-old is not taken to lie below /w/dist as a plain
    // text prefix would suggest. Reaching the end of outer means that all its components matched.
    auto [outer_end, inner_at] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outer_end == outer.end();
}

// The last name of a relative source path, "." segments passed over; the whole path when it
// names no folder of its own (".").
std::string last_name(const std::string& src) {
    std::string_view rest = src;
    std::string_view last;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (!segment.empty() && segment != ".") last = segment;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return last.empty() ? src : std::string(last);
}

std::string dest_rel_of(const CopyEntry& entry) {
    if (!entry.dest) return entry.src;
    if (!entry.into_dir) return *entry.dest;
    // Only the last name is kept: src "assets/img" with dest "static/" gives "static/img", not
    // "static/assets/img".
    return *entry.dest + "/" + last_name(entry.src);
}

// One entry, numbered `n`.
fs::FsResult<void> apply_entry(const stdfs::path& work_dir, const stdfs::path& dist_dir, std::size_t n,
                               const CopyEntry& entry) {
    auto source = fs::safe_join(work_dir, entry.src);
    if (!source) return std::unexpected(std::move(source.error()));
    std::error_code ec;
    const stdfs::file_status status = stdfs::status(*source, ec);
    // A status that cannot be read, say for lack of permission on a parent folder, is answered as
    // not found too.
    if (ec || !stdfs::exists(status)) {
        return fs_fail("copy_dirs_missing", fmt::format("line {}: src not found: {} ({})", n, entry.src, source->string()));
    }
    if (stdfs::is_directory(status)) {
        // weakly_canonical also accepts a dist folder that does not exist yet, and resolves links
        // in the part that does.
        const stdfs::path dist = stdfs::weakly_canonical(dist_dir, ec);
        if (!ec && is_within(dist, *source)) {
            return fs_fail("copy_dirs_path", fmt::format("line {}: src contains the dist folder: {}", n, entry.src));
        }
    }
    const std::string dest_rel = dest_rel_of(entry);
    auto target = fs::safe_join(dist_dir, dest_rel);
    if (!target) return std::unexpected(std::move(target.error()));
    base::log::event(base::log::Level::Info, "export", "copy_dirs", {{"src", entry.src}, {"dest", dest_rel}});
    if (stdfs::is_directory(status)) return copy_dirs::copy_dir_all(*source, *target);
    // The qualifier is needed: with path arguments, a bare copy_file would also find
    // std::filesystem::copy_file and be ambiguous.
    if (stdfs::is_regular_file(status)) return copy_dirs::copy_file(*source, *target);
    return fs_fail("copy_dirs_type", fmt::format("line {}: src is neither file nor directory: {}", n, entry.src));
}

}  // namespace

fs::FsResult<std::size_t> apply_copy_dirs(const stdfs::path& work_dir, const stdfs::path& dist_dir,
                                          const std::vector<std::string>& lines, const std::atomic<bool>* cancelled) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t n = i + 1;
        const std::string_view line = base::text::trim(lines[i]);
        if (line.empty()) continue;
        // Read after the blank check, so a list of blank lines succeeds with 0 even when the flag
        // is set.
        if (cancelled && cancelled->load()) return fs_fail("aborted", "export cancelled during copy_dirs");
        auto entry = parse_copy_line(line);
        if (!entry) return fs_fail(entry.error().code, fmt::format("line {}: {}", n, entry.error().message));
        if (auto applied = apply_entry(work_dir, dist_dir, n, *entry); !applied) {
            return std::unexpected(std::move(applied.error()));
        }
        // Counts entries, not files: a folder of many files adds one.
        ++count;
    }
    return count;
}

}  // namespace vnkn_serve::copy_dirs
