#pragma once
// The failure cache of the search push: one entry per page URL that failed, in order of first
// failure, with the latest error and time. Written pretty (two spaces, no final line break)
// through a temporary file and a rename; updates are serialised within the process.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"

namespace vnkp_algolia::push_failed_cache {

struct AlgoliaPushFailedEntry {
    std::string page_url;
    // Relative to the export folder, after the index.html and hashed-folder rules ("posts/a/").
    std::string file_path;
    // The page's error with its whole cause chain.
    std::string error;
    // RFC 3339 in UTC with milliseconds and "Z".
    std::string failed_at;
};

struct AlgoliaPushFailedCache {
    std::uint32_t version = 1;
    std::vector<AlgoliaPushFailedEntry> entries;
};

// A missing file, or one holding only white space, is an empty cache; a version of 0 reads as 1.
// Errors: "read algolia push failed cache: {}", "parse algolia push failed cache: {}" (the path).
base::Result<AlgoliaPushFailedCache> read_cache(const std::string& path);
// Creates the missing folders, then replaces the file whole. Errors: "create cache dir: {}",
// "write algolia push failed cache: {}".
base::Result<void> write_cache(const std::string& path, const AlgoliaPushFailedCache& cache);
// Reads, replaces the entry of `page_url` in place or appends one, writes back; one update at a
// time in the process. A cache that cannot be read is left as it is.
base::Result<void> record_push_failure(const std::string& cache_path, std::string_view page_url,
                                       std::string_view file_path, std::string_view error);

}  // namespace vnkp_algolia::push_failed_cache
