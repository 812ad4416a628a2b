#pragma once
// Failed pages of a static export: the short reason read from the preview server's error page,
// and the log records that let people and tools find failed pages in the export log channel
// (target `export_serve`, markers "EXPORT_PAGE_FAIL" and "EXPORT_FAIL_SUMMARY"). Nothing here
// fails; the functions may run in any page task at once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_publish_core::export_::export_error {

// The reason derived from one error body.
struct ExportErrorSummary {
    std::string summary;                        // one line, at most 240 characters plus "…"
    std::optional<std::string> error_log_id{};  // the id the error page names, if any
};

// One page of a crawl that the preview server answered with a failure status.
struct ExportFailedItem {
    std::string url;
    std::string from;  // the page that linked to it; "<User Input>" for entry URLs
    std::string error;
    std::optional<std::string> error_log_id{};
    std::uint16_t status = 0;
};

// Runs of Unicode white space as single spaces, none at either end.
std::string normalize_ws(std::string_view text);
// A text of at most 240 characters unchanged; a longer one cut at the last character boundary
// within its first 240 bytes, followed by "…".
std::string truncate_summary(std::string text);
// The error log id (an "error_log_id:" line) and the first line that explains the failure
// ("Exception: …", "Error: …", an unresolved or ambiguous inner link, …), else the whole body;
// the summary is one bounded line.
ExportErrorSummary parse_export_error_summary(std::string_view body);

// The error record "EXPORT_PAGE_FAIL" with the fields status, url, from, error and error_log_id
// ("-" when none).
void log_export_page_fail(std::uint16_t status, std::string_view url, std::string_view from,
                          const ExportErrorSummary& summary);
// With failed pages: the record "EXPORT_FAIL_SUMMARY" (fields failed, pages_downloaded,
// elapsed_ms) and a record whose message lists every failed page under
// "# EXPORT_FAILED_PAGES ({count})". Without any: nothing.
void log_export_failed_pages_summary(std::size_t pages_downloaded, const std::vector<ExportFailedItem>& failed,
                                     std::uint64_t elapsed_ms);

}  // namespace vantle_publish_core::export_::export_error
