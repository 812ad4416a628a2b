/*
 * Keeps a JSON file of the pages whose push failed, with one entry per page URL. Recording a
 * failure reads the whole file, replaces or appends the entry and writes everything back, all
 * under one process-wide mutex. Reading and writing on their own take no lock, so a caller that
 * combines them to change the file has no protection against a concurrent record.
 */
#include "push_failed_cache.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/embed/read_file.hpp"
#include "base/err/os_error.hpp"
#include "base/json/form.hpp"
#include "base/json/writer.hpp"
#include "base/text/white_space.hpp"
#include "base/time/time.hpp"
#include "quillo_utils/atomic_file.hpp"

namespace vnkp_algolia::push_failed_cache {

namespace form = base::json::form;

// All four keys are required: one entry that lacks a key makes the whole cache fail to parse.
const form::Record<AlgoliaPushFailedEntry>& form_record(std::type_identity<AlgoliaPushFailedEntry>) {
    static const form::Record<AlgoliaPushFailedEntry> record{
        "AlgoliaPushFailedEntry",
        {
            form::required<&AlgoliaPushFailedEntry::page_url>("page_url"),
            form::required<&AlgoliaPushFailedEntry::file_path>("file_path"),
            form::required<&AlgoliaPushFailedEntry::error>("error"),
            form::required<&AlgoliaPushFailedEntry::failed_at>("failed_at"),
        }};
    return record;
}

const form::Record<AlgoliaPushFailedCache>& form_record(std::type_identity<AlgoliaPushFailedCache>) {
    static const form::Record<AlgoliaPushFailedCache> record{
        "AlgoliaPushFailedCache",
        {
            form::required<&AlgoliaPushFailedCache::version>("version"),
            form::required<&AlgoliaPushFailedCache::entries>("entries"),
        }};
    return record;
}

namespace {

// Serialises the read, change and write of the cache across page tasks.
std::mutex cache_update;

// UTC with three decimals and a "Z", as in "08:30:00.120Z", so that the stored texts sort in order
// of time.
std::string now_text() {
    const auto utc = base::time::with_offset(base::time::now(), 0);
    return base::time::format_rfc3339(*utc, {.fraction = base::time::Fraction::Millis, .utc_as_z = true});
}

}  // namespace

base::Result<AlgoliaPushFailedCache> read_cache(const std::string& path) {
    struct stat info {};
    // Before the first failure there is no file, which counts as an empty cache and not as an
    // error. A blank file is treated alike below.
    if (::stat(path.c_str(), &info) != 0) return AlgoliaPushFailedCache{};
    auto text = base::embed::read_regular_file(path);
    if (!text) return std::unexpected(std::move(text.error()).context("read algolia push failed cache: " + path));
    if (base::text::trim(*text).empty()) return AlgoliaPushFailedCache{};
    auto cache = form::read<AlgoliaPushFailedCache>(*text);
    if (!cache) {
        return std::unexpected(base::Error(form::failure_text(*text, cache.error()))
                                   .context("parse algolia push failed cache: " + path));
    }
    // Version 0 is raised to 1 in memory; the file changes only when the cache is next written.
    if (cache->version == 0) cache->version = 1;
    return std::move(*cache);
}

base::Result<void> write_cache(const std::string& path, const AlgoliaPushFailedCache& cache) {
    const std::filesystem::path target(path);
    // A bare file name has no parent and needs no directory. Directories that already exist are
    // not an error for create_directories.
    if (target.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return std::unexpected(base::err::os_error(ec).context("create cache dir: " + target.parent_path().string()));
    }
    // The full text is built before the file is touched, and the file is then replaced as a whole.
    std::string text;
    base::json::Writer w(text, base::json::Style::Pretty);
    form::write(w, cache);
    if (auto ec = vnkn_serve::fs::replace_file(target, text)) {
        return std::unexpected(base::err::os_error(ec).context("write algolia push failed cache: " + path));
    }
    return {};
}

base::Result<void> record_push_failure(const std::string& cache_path, std::string_view page_url,
                                       std::string_view file_path, std::string_view error) {
    // Held until the write has returned. Otherwise two page tasks could read the same state, and
    // the later write would drop the other's entry.
    std::lock_guard lock(cache_update);
    auto cache = read_cache(cache_path);
    // A cache that cannot be read or parsed ends the call here, so its file is left as it is and
    // not overwritten with a single entry.
    if (!cache) return std::unexpected(std::move(cache.error()));
    AlgoliaPushFailedEntry entry{std::string(page_url), std::string(file_path), std::string(error), now_text()};
    // A page that fails again keeps its place in the list and takes the new path, error and time;
    // two failures of one URL leave one entry.
    auto same = std::ranges::find(cache->entries, page_url, &AlgoliaPushFailedEntry::page_url);
    if (same != cache->entries.end()) {
        *same = std::move(entry);
    } else {
        cache->entries.push_back(std::move(entry));
    }
    return write_cache(cache_path, *cache);
}

}  // namespace vnkp_algolia::push_failed_cache
