#include "find/search.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "base/async/processors.hpp"
#include "base/log/log.hpp"
#include "base/os/read_to_end.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "find/folder_walk.hpp"
#include "find/hits.hpp"
#include "find/ordered_ahead.hpp"
#include "find/readable.hpp"
#include "find/text_file.hpp"
#include "quillo_utils/fs_ignore.hpp"
#include "quillo_utils/guarded_open.hpp"
#include "quillo_utils/newlines.hpp"
#include "quillo_utils/rel_path.hpp"
#include "quillo_utils/safe_join.hpp"

namespace vnkn_serve::find {

namespace sfs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "vnkn_serve::find";

// Whether `tail` is names joined by single slashes, none of them "." or "..".
bool plain_names(std::string_view tail) {
    for (std::size_t at = 0; at <= tail.size();) {
        auto slash = tail.find('/', at);
        if (slash == std::string_view::npos) slash = tail.size();
        const std::string_view name = tail.substr(at, slash - at);
        if (name.empty() || name == "." || name == "..") return false;
        at = slash + 1;
    }
    return true;
}

// `file` relative to `root`, as lexically_relative gives it; a path that is the root's text
// followed by plain names (as the walk and the path guard make them) is cut without parsing.
sfs::path relative_to(const sfs::path& root, const sfs::path& file) {
    const std::string& r = root.native();
    const std::string& f = file.native();
    if (!r.empty() && r.back() != '/' && f.size() > r.size() + 1 && f[r.size()] == '/' && f.starts_with(r) &&
        plain_names(std::string_view(f).substr(r.size() + 1)))
        return sfs::path(f.substr(r.size() + 1));
    return file.lexically_relative(root);
}

// The answer's name of `file`, whose path relative to the root is `rel`.
std::string rel_text(const sfs::path& file, sfs::path rel) {
    if (rel.empty() || *rel.begin() == "..") rel = file;
    return rel_path::normalize_rel_path(base::text::from_utf8_lossy(rel.native()));
}

std::optional<sfs::path> guarded(const sfs::path& root, std::string_view entry) {
    auto joined = fs::safe_join(root, rel_path::without_leading_slashes(entry));
    if (!joined) return std::nullopt;
    return std::move(*joined);
}

// The hits of one file read beneath the root; none when it cannot be read or has none.
using FileResult = fs::FsResult<std::optional<FoundedItem>>;

FileResult find_in_file(int root_fd, const sfs::path& root, const sfs::path& file, const Search& search) {
    sfs::path rel = relative_to(root, file);
    auto fd = fs::open_inside(root_fd, rel, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!fd) return std::nullopt;
    struct stat st{};
    if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    auto bytes = base::os::read_to_end(fd->get(), static_cast<std::uint64_t>(st.st_size));
    if (!bytes || !base::text::is_valid_utf8(*bytes)) return std::nullopt;
    const std::string text = newlines::normalize_newlines(std::move(*bytes));
    auto hits = search.readable
                    ? find_in_str_readable(text, load_visible_document(file, text), *search.pattern, search.hit_limit)
                    : find_in_checked_str(text, *search.pattern, search.hit_limit);
    if (!hits) return std::unexpected(std::move(hits.error()));
    if (hits->empty()) return std::nullopt;
    return FoundedItem{rel_text(file, std::move(rel)), std::move(*hits)};
}

// The files of a search in their order, read and searched ahead in runs of a few files, so the
// hand-offs between threads stay few. A run stops taking files once it holds kRunHitBytes of hits
// and its other files are queued again as runs of as many files as it searched, to be taken
// next, so the runs held ahead never hold much more than that each, however many hits the files
// have; the runs that follow are as short, and twice as long again after a run of few hits.
class AheadSearch {
public:
    AheadSearch(const SearchScope& scope, const Search& search, const HandOver& hand_over)
        : root_(scope.root),
          search_(search),
          hand_over_(hand_over),
          root_fd_(::open(scope.root.c_str(), fs::kFolderFlags | O_CLOEXEC)),
          ahead_(search.pool, 2 * base::async::available_processors()) {}

    // Queues `file`, a path's text; false once the search has stopped.
    bool add(std::string file) {
        if (stopped_) return false;
        pending_.push_back(std::move(file));
        if (pending_.size() >= run_length_) submit();
        return !stopped_;
    }

    void finish() {
        if (!pending_.empty()) submit();
        while (!stopped_ && !ahead_.empty()) hand_over(ahead_.take());
    }

private:
    static constexpr std::size_t kRun = 16;

    struct Failed {
        sfs::path file;
        std::string message;
    };
    // What a run of files gave: the files whose search failed, in order, the others' hits, and
    // the files it left unsearched.
    struct RunFound {
        std::vector<Failed> failed;
        WrittenHits hits;
        std::size_t searched = 0;
        std::vector<std::string> rest;
    };

    void add_found(RunFound& run, sfs::path file) const {
        auto result = find_in_file(root_fd_.get(), root_, file, search_);
        if (!result) {
            run.failed.push_back({std::move(file), std::move(result.error().message)});
            return;
        }
        if (!*result) return;
        if (run.hits.hits > 0) run.hits.text += search_.separator;
        run.hits.hits += (*result)->matched.size();
        search_.write(run.hits.text, **result);
    }

    void submit() {
        ahead_.submit(run_of(std::move(pending_)));
        pending_.clear();
        while (!stopped_ && ahead_.full()) hand_over(ahead_.take());
    }

    std::function<RunFound()> run_of(std::vector<std::string> files) {
        return [this, files = std::move(files)]() mutable {
            RunFound run;
            for (auto file = files.begin(); file != files.end() && root_fd_; ++file) {
                if (run.hits.text.size() >= kRunHitBytes) {
                    run.rest.assign(std::make_move_iterator(file), std::make_move_iterator(files.end()));
                    break;
                }
                add_found(run, sfs::path(std::move(*file)));
                ++run.searched;
            }
            return run;
        };
    }

    void hand_over(RunFound run) {
        for (const auto& f : run.failed) base::log::error(kLogTarget, "find failed {}: {}", f.file.string(), f.message);
        if (!run.rest.empty()) {
            run_length_ = run.searched;
        } else if (run.hits.text.size() < kRunHitBytes / 4 && run.searched == run_length_) {
            run_length_ = std::min(kRun, 2 * run_length_);
        }
        if (run.hits.hits > 0 && !hand_over_(std::move(run.hits))) stopped_ = true;
        // Queued last run first, so they are taken in the files' order.
        for (std::size_t end = run.rest.size(); end > 0 && !stopped_;) {
            const std::size_t begin = end > run.searched ? end - run.searched : 0;
            ahead_.submit_first(run_of({std::make_move_iterator(run.rest.begin() + static_cast<std::ptrdiff_t>(begin)),
                                        std::make_move_iterator(run.rest.begin() + static_cast<std::ptrdiff_t>(end))}));
            end = begin;
        }
    }

    const sfs::path& root_;
    const Search& search_;
    const HandOver& hand_over_;
    base::os::UniqueFd root_fd_;
    std::vector<std::string> pending_;
    std::size_t run_length_ = kRun;
    bool stopped_ = false;
    OrderedAhead<RunFound> ahead_;  // last: its units refer to the members above
};

// Folders the walk does not enter.
bool pruned(const sfs::path& root, const sfs::path& dir) {
    const std::string name = dir.filename().native();
    if (name == "node_modules" || name == ".DS_Store" || name.starts_with('.')) return true;
    auto rel = relative_to(root, dir);
    if (rel.empty() || *rel.begin() == "..") return false;
    return fs_ignore::should_skip_rel_path(rel_text(dir, std::move(rel)), true);
}

}  // namespace

SearchScope prepare_scope(const sfs::path& root, const std::optional<std::vector<std::string>>& files,
                          const std::optional<std::string>& include_dirs) {
    SearchScope scope{root, false, {}};
    if (files) {
        scope.file_list = true;
        for (const auto& file : *files)
            if (auto path = guarded(root, file)) scope.entries.push_back(std::move(*path));
        return scope;
    }
    const std::string_view dirs = include_dirs ? base::text::trim(*include_dirs) : std::string_view();
    bool restricted = false;
    for (std::size_t at = 0; at <= dirs.size();) {
        auto comma = dirs.find(',', at);
        if (comma == std::string_view::npos) comma = dirs.size();
        const std::string_view piece = rel_path::without_leading_slashes(base::text::trim(dirs.substr(at, comma - at)));
        if (!piece.empty()) {
            restricted = true;
            if (auto path = guarded(root, piece)) scope.entries.push_back(std::move(*path));
        }
        at = comma + 1;
    }
    if (!restricted) scope.entries.push_back(root);
    return scope;
}

void find_with_dir(const SearchScope& scope, const Search& search, const HandOver& hand_over) {
    AheadSearch ahead(scope, search, hand_over);
    for (const auto& start : scope.entries) {
        std::error_code ec;
        const auto status = sfs::symlink_status(start, ec);
        if (ec || !sfs::exists(status)) continue;
        if (!sfs::is_directory(status)) {
            if (is_text_file(start) && !ahead.add(start.native())) return;
            continue;
        }
        // The walk on this thread only lists names: paths are taken apart where the files are read.
        const bool walked = walk_folder(
            start.native(),
            {.enter = [&](const std::string& folder) { return !pruned(scope.root, folder); },
             .other = [&](std::string&& path,
                          std::string_view name) { return !is_text_name(name) || ahead.add(std::move(path)); }});
        if (!walked) return;
    }
    ahead.finish();
}

void find_with_files(const SearchScope& scope, const Search& search, const HandOver& hand_over) {
    AheadSearch ahead(scope, search, hand_over);
    for (const auto& file : scope.entries)
        if (is_text_file(file) && !ahead.add(file.native())) return;
    ahead.finish();
}

void run_search(const SearchScope& scope, const Search& search, const HandOver& hand_over) {
    if (scope.file_list)
        find_with_files(scope, search, hand_over);
    else
        find_with_dir(scope, search, hand_over);
}

}  // namespace vnkn_serve::find
