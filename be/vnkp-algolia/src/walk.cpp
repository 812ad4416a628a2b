/*
 * Turns an export folder into posted search records. The folder is listed on the blocking pool,
 * the page URLs are all built, and then each page runs as its own task that extracts, numbers and
 * posts its records. A semaphore limits how many tasks are under way, and `walk_dist` joins them
 * in start order to add up the summary. Errors have two levels: a page's own failure is recorded,
 * logged and counted, while a failure of the URL base, the listing, a URL join or a task itself
 * ends the walk.
 */
#include "walk.hpp"

#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "base/async/await.hpp"
#include "base/async/runtime.hpp"
#include "base/async/semaphore.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "base/url/url.hpp"
#include "extract.hpp"
#include "push_failed_cache.hpp"

namespace vnkp_algolia::walk {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vnkp_algolia::walk";
// The export log channel.
constexpr std::string_view kExportTarget = "export_serve";
// The number of permits, and so the most page tasks under way at once.
constexpr std::size_t kPageTasks = 10;
constexpr std::uint64_t kProgressEvery = 100;

bool is_hex_pair(std::string_view segment) {
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    return segment.size() == 2 && hex(segment[0]) && hex(segment[1]);
}

// One page of the export folder, found by the walk.
struct Page {
    std::string file_path;
    std::string relative_page_path;
    std::string page_url;
};

// The page files below `dist`, depth first, each folder's entries in listing order; folders that
// cannot be listed and entries that cannot be read are passed over.
std::vector<std::pair<std::string, std::string>> find_pages(const fs::path& dist) {
    std::vector<std::pair<std::string, std::string>> found;  // file path, path relative to dist
    // One open folder of the walk; an explicit stack of these takes the place of recursion.
    // `prefix` is the folder's path below `dist` with a trailing slash, empty at the top.
    struct Level {
        fs::directory_iterator it;
        std::string prefix;
    };
    std::vector<Level> stack;
    std::error_code ec;
    fs::directory_iterator top(dist, ec);
    if (ec) return found;
    stack.push_back({std::move(top), ""});
    while (!stack.empty()) {
        // This reference points into the stack's storage, which the push_back below may move, so
        // `level` must not be used after that push.
        Level& level = stack.back();
        if (level.it == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        // Copied, because advancing the iterator ends the life of what it refers to. Advancing
        // before the entry is handled lets every `continue` below go straight on to the next one.
        const fs::directory_entry entry = *level.it;
        std::string relative = level.prefix + entry.path().filename().string();
        level.it.increment(ec);
        // A listing error ends this folder only: its iterator becomes the end iterator, and the
        // next round pops it.
        if (ec) level.it = fs::directory_iterator();
        std::error_code status_ec;
        // Does not follow links, so a link to a folder is not seen as a folder and a cycle of
        // links cannot trap the walk. A link to a file still passes, because `is_html_file`
        // follows it.
        const fs::file_status status = entry.symlink_status(status_ec);
        if (status_ec) continue;
        if (fs::is_directory(status)) {
            fs::directory_iterator inner(entry.path(), ec);
            if (!ec) stack.push_back({std::move(inner), relative + "/"});
            continue;
        }
        if (is_html_file(entry.path())) found.emplace_back(entry.path().string(), std::move(relative));
    }
    return found;
}

using PageResult = base::Result<std::uint64_t>;

// Runs one page on the blocking pool while it holds its permit.
boost::asio::awaitable<base::Result<PageResult>> page_task(base::async::Runtime& runtime, base::async::Permit permit,
                                                           Page page, std::shared_ptr<const WalkOptions> options,
                                                           std::shared_ptr<const api::Endpoint> endpoint) {
    // The work owns the page and shares the options and the endpoint, so nothing it reads depends
    // on the coroutine's frame.
    auto work = [page = std::move(page), options = std::move(options), endpoint = std::move(endpoint)] {
        return index_file(page.file_path, page.page_url, page.relative_page_path, *options, *endpoint);
    };
    auto done = co_await runtime.spawn_blocking(std::move(work));
    // Held until the blocking work is over, so the limit covers the extraction and posting and not
    // just the start of the task.
    permit.release();
    co_return done;
}

// The page tasks started so far; those still running when it goes are aborted.
class PageTasks {
public:
    explicit PageTasks(std::size_t room) { handles_.reserve(room); }
    PageTasks(const PageTasks&) = delete;
    PageTasks& operator=(const PageTasks&) = delete;
    // Matters for the early returns of `walk_dist`, which would otherwise leave page tasks running
    // with nobody to join them.
    ~PageTasks() {
        for (auto& handle : handles_) handle.abort();
    }
    void add(base::async::TaskHandle<base::Result<PageResult>> handle) { handles_.push_back(std::move(handle)); }
    std::vector<base::async::TaskHandle<base::Result<PageResult>>>& handles() { return handles_; }

private:
    std::vector<base::async::TaskHandle<base::Result<PageResult>>> handles_;
};

}  // namespace

bool is_html_file(const fs::path& path) {
    const std::string& text = path.native();
    // The whole path is checked, folders included, so one folder name that is not UTF-8 excludes
    // the pages below it.
    if (text.size() <= 4 || !text.ends_with(".html") || !base::text::is_valid_utf8(text)) return false;
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string remove_hash_storage_path(std::string_view path) {
    std::vector<std::string_view> segments;
    // Empty segments are kept: "ab/cd/" splits into "ab", "cd" and "", so a trailing slash counts
    // as a segment after the pair.
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        segments.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    const std::size_t n = segments.size();
    if (n <= 2) return std::string(path);
    // Starts at n - 3, so the pair never includes the last segment, and runs to the left so that
    // the right-most pair wins. For docs/3f/a9/intro/ (n = 5) it tries a9/intro at 2, then finds
    // 3f/a9 at 1.
    for (std::size_t i = n - 2; i-- > 0;) {
        if (!is_hex_pair(segments[i]) || !is_hex_pair(segments[i + 1])) continue;
        std::string out;
        for (std::size_t k = 0; k < n; ++k) {
            if (k == i || k == i + 1) continue;
            // A slash goes before every kept segment but the first, which is segment 2 when the
            // pair leads the path and segment 0 otherwise.
            if (k != (i == 0 ? 2 : 0)) out += '/';
            out += segments[k];
        }
        return out;
    }
    return std::string(path);
}

std::string page_path(std::string_view relative) {
    // Only the file name goes, the slash stays: "a/index.html" gives "a/". An "index.html" at the
    // top has no slash before it and is kept.
    if (relative.ends_with("/index.html")) relative.remove_suffix(std::string_view("index.html").size());
    return remove_hash_storage_path(relative);
}

base::Result<std::uint64_t> push_page_from_file(const std::string& file_path, const std::string& page_url,
                                                const WalkOptions& options, const api::Endpoint& endpoint) {
    auto docs = extract::extract_content_from_file(page_url, file_path, options.body_selector, options.title_selector,
                                                   options.channel, options.site);
    if (!docs) return std::unexpected(std::move(docs.error()));
    base::log::info(kTarget, "push index for url: {}", page_url);
    for (auto& doc : *docs) {
        // Set just before posting, since the identifier is part of the JSON that is sent.
        doc.update_id();
        // Records of the page that were posted before a failure are not withdrawn here.
        if (auto posted = api::post_index_doc(endpoint, options.index_name, doc); !posted) {
            return std::unexpected(std::move(posted.error()).context("push page: " + page_url));
        }
    }
    return docs->size();
}

base::Result<std::uint64_t> index_file(const std::string& file_path, const std::string& page_url,
                                       const std::string& relative_page_path, const WalkOptions& options,
                                       const api::Endpoint& endpoint) {
    auto pushed = push_page_from_file(file_path, page_url, options, endpoint);
    if (pushed) return pushed;
    base::Error error = std::move(pushed.error()).context("push page: " + page_url);
    if (options.failed_cache_path) {
        // The error chain is rendered here, before `error` is moved into the return value.
        auto recorded = push_failed_cache::record_push_failure(*options.failed_cache_path, page_url, relative_page_path,
                                                                error.display_chain());
        if (!recorded) {
            base::log::error(kTarget, "failed to record algolia push failure for {}: {}", page_url,
                             recorded.error().display_chain());
        }
    }
    return std::unexpected(std::move(error));
}

boost::asio::awaitable<base::Result<config::PushSummary>> walk_dist(base::async::Runtime& runtime,
                                                                   std::shared_ptr<const WalkOptions> options,
                                                                   std::shared_ptr<const api::Endpoint> endpoint) {
    // Parsed before the listing, so a bad base fails without touching the folder.
    auto url_base = base::url::Url::parse(options->url_base);
    if (!url_base) co_return std::unexpected(std::move(url_base.error()).context("invalid url_base"));
    const auto started_at = std::chrono::steady_clock::now();

    auto find = [dist = options->dist_dir] { return find_pages(dist); };
    auto found = co_await runtime.spawn_blocking(std::move(find));
    if (!found) co_return std::unexpected(std::move(found.error()));
    std::vector<Page> pages;
    pages.reserve(found->size());
    for (auto& [file_path, relative] : *found) {
        std::string relative_page_path = page_path(relative);
        auto page_url = url_base->join(relative_page_path);
        // All URLs are built before the first task starts, so this return leaves nothing half
        // pushed.
        if (!page_url) co_return std::unexpected(std::move(page_url.error()));
        pages.push_back({std::move(file_path), std::move(relative_page_path), page_url->href()});
    }
    const std::uint64_t total = pages.size();
    base::log::info(kExportTarget, "Algolia push: {} pages to index {}", total, options->index_name);

    // Declared before `tasks` and so destroyed after it: on every way out the tasks are aborted
    // while the semaphore still exists.
    base::async::Semaphore permits(kPageTasks);
    PageTasks tasks(std::max<std::size_t>(pages.size(), 1024));
    for (auto& page : pages) {
        // Waiting here and not inside the task means the next task is not even created until a
        // running one gives its permit back.
        auto permit = co_await base::async::acquire(permits);
        if (!permit) co_return std::unexpected(std::move(permit.error()));
        tasks.add(runtime.spawn(page_task(runtime, std::move(*permit), std::move(page), options, endpoint)));
    }

    config::PushSummary summary;
    std::uint64_t done = 0;
    // Joined in start order, so `done` counts joined pages: a slow early page holds the count back
    // even when later ones have finished.
    for (auto& handle : tasks.handles()) {
        auto joined = co_await base::async::join(handle);
        // The result has three layers: the join, the blocking call and the page. A failure of the
        // first two ends the walk; only the innermost is counted.
        if (!joined) co_return std::unexpected(std::move(joined.error()).context("walk index task join"));
        if (!*joined) co_return std::unexpected(std::move(joined->error()).context("walk index task join"));
        const PageResult& page = **joined;
        if (page) {
            // Counts fully pushed pages only: a page that fails on its third record adds nothing
            // for the first two.
            summary.chunks += *page;
        } else {
            ++summary.pages_failed;
            base::log::error(kTarget, "push failed: {}", page.error().display_chain());
        }
        // Silent on the last page, where the closing message follows: 200 pages log progress once,
        // at 100.
        if (++done % kProgressEvery == 0 && done < total) {
            base::log::info(kExportTarget, "Algolia push: {} of {} pages done", done, total);
        }
    }
    // Holds because the loop has joined every page by now; each one either failed or succeeded.
    summary.pages_ok = total - summary.pages_failed;
    // Whole seconds, cut and not rounded (59.9 gives 59), with the folder listing included.
    summary.elapsed_secs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_at).count());
    base::log::info(kTarget, "Page success: {}, failed: {}, Chunks: {}, elapse time: {}s", summary.pages_ok,
                    summary.pages_failed, summary.chunks, summary.elapsed_secs);
    base::log::info(kExportTarget, "Algolia push done: {} records sent, {} pages failed", summary.chunks,
                    summary.pages_failed);
    co_return summary;
}

}  // namespace vnkp_algolia::walk
