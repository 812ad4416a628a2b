#pragma once
// The blocking HTTP side of syntax packages: GETs with fallback URLs, and the thread that keeps
// network waits off the async runtime's I/O threads.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "vantle_publish_core/render/code_highlight/packages.hpp"

namespace vantle_publish_core::render::code_highlight::packages {

// The log target of the syntax packages.
inline constexpr std::string_view log_target = "vantle_publish_core::render::code_highlight::packages";

struct Fetched {
    std::string body;
    std::string url;
};

// The first URL that answers with a success status, in order; the texts of the index fetch.
Result<Fetched> fetch_text_with_fallback(const std::vector<std::string>& urls, std::string_view label,
                                         std::uint64_t max_bytes, std::chrono::milliseconds timeout);
// The same for a package archive, blank URLs skipped.
Result<Fetched> download_bytes_with_fallback(const std::vector<std::string>& urls, std::string_view language,
                                             std::uint64_t max_bytes, std::chrono::milliseconds timeout);

// Runs the work on a new thread and waits for it; a thread that cannot start is an error.
Result<void> run_on_http_thread(const std::function<Result<void>()>& work);

}  // namespace vantle_publish_core::render::code_highlight::packages
