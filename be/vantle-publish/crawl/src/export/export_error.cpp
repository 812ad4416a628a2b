/*
 * Turns the body of a failed page answer into a short, one-line summary with an optional log id,
 * and logs failed pages. The parser splits the body into trimmed lines, scans them once for the id
 * and once for the first telling line, then collapses white space and cuts the result to length.
 * The two log functions write such summaries under one log target: one page at a time, and as a
 * closing list.
 */
#include "vantle_publish_core/export/export_error.hpp"

#include <fmt/format.h>

#include "base/log/log.hpp"
#include "base/text/white_space.hpp"

namespace vantle_publish_core::export_::export_error {

namespace {

constexpr std::string_view kTarget = "export_serve";
constexpr std::size_t kSummaryLimit = 240;

// The body's lines ("\n" separated, a "\r" before it dropped), each trimmed.
std::vector<std::string_view> trimmed_lines(std::string_view body) {
    // The views point into the caller's buffer, which must outlive them. An empty body gives one
    // empty line, and a body ending in a newline gives an empty last one.
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(base::text::trim(line));
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

// The summary one line gives by the rules below, if any.
std::optional<std::string_view> line_summary(std::string_view line) {
    // The longer "Error: JS runtime error, Exception: " must be tried before plain "Error: ",
    // which would match it too and leave "Exception: " in the summary. Repeated prefixes go in
    // turn: "Error: Error: JS runtime error, boom" becomes "boom". A line found by a marker is
    // kept whole.
    constexpr std::string_view exception = "Exception: ";
    constexpr std::string_view js_exception = "Error: JS runtime error, Exception: ";
    constexpr std::string_view error = "Error: ";
    if (line.starts_with(exception)) return line.substr(exception.size());
    if (line.starts_with(js_exception)) return line.substr(js_exception.size());
    if (line.starts_with(error)) return strip_repeated(strip_repeated(line, error), "JS runtime error, ");
    for (std::string_view marker : {"inner link unresolved:", "inner link ambiguous:", "Page ",
                                    "relative link not allowed", "fetch post item failed"})
        if (line.find(marker) != std::string_view::npos) return line;
    return std::nullopt;
}

}  // namespace

std::string normalize_ws(std::string_view text) {
    std::string out;
    for (std::string_view word : base::text::split_white_space(text)) {
        if (word.empty()) continue;
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

std::string truncate_summary(std::string text) {
    // Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
    if (chars <= kSummaryLimit) return text;
    // The cut is a byte offset, in range because more than 240 characters take more than 240
    // bytes. It steps back to the start of a character so that none is split.
    std::size_t cut = kSummaryLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "…";
}

ExportErrorSummary parse_export_error_summary(std::string_view body) {
    const std::vector<std::string_view> lines = trimmed_lines(body);
    ExportErrorSummary out;
    for (std::string_view line : lines) {
        if (!line.starts_with("error_log_id:")) continue;
        std::string_view id = base::text::trim(line.substr(std::string_view("error_log_id:").size()));
        // An id line with nothing after the colon is passed over, so a later one can still supply
        // the id.
        if (id.empty()) continue;
        out.error_log_id = std::string(id);
        break;
    }
    std::optional<std::string_view> summary;
    for (std::string_view line : lines) {
        if (line.empty() || line.starts_with("code:") || line.starts_with("error_log_id:")) continue;
        // The first line that matches a rule wins, even if a later one says more.
        if ((summary = line_summary(line))) break;
    }
    // With no matching line the whole body is summarised, code and id lines included; joining its
    // words with single spaces keeps the log entry on one line.
    out.summary = truncate_summary(normalize_ws(summary.value_or(body)));
    return out;
}

void log_export_page_fail(std::uint16_t status, std::string_view url, std::string_view from,
                          const ExportErrorSummary& summary) {
    base::log::event(base::log::Level::Error, kTarget, "EXPORT_PAGE_FAIL",
                     {{"status", status},
                      {"url", url},
                      {"from", from},
                      {"error", summary.summary},
                      {"error_log_id", summary.error_log_id ? std::string_view(*summary.error_log_id) : "-"}});
}

void log_export_failed_pages_summary(std::size_t pages_downloaded, const std::vector<ExportFailedItem>& failed,
                                     std::uint64_t elapsed_ms) {
    if (failed.empty()) return;
    base::log::event(base::log::Level::Error, kTarget, "EXPORT_FAIL_SUMMARY",
                     {{"failed", failed.size()}, {"pages_downloaded", pages_downloaded}, {"elapsed_ms", elapsed_ms}});
    // The counts go out first as fields, then this block lists the pages for a reader, numbered
    // from 1. Its last newline is trimmed before logging.
    std::string block = fmt::format("# EXPORT_FAILED_PAGES ({})\n", failed.size());
    for (std::size_t i = 0; i < failed.size(); ++i) {
        const ExportFailedItem& item = failed[i];
        block += fmt::format("[{}] status={} url={} from={}\n", i + 1, item.status, item.url, item.from);
        block += fmt::format("    error: {}\n", item.error);
        if (item.error_log_id) block += fmt::format("    error_log_id: {}\n", *item.error_log_id);
    }
    base::log::event(base::log::Level::Error, kTarget, base::text::trim_end(block));
}

}  // namespace vantle_publish_core::export_::export_error
