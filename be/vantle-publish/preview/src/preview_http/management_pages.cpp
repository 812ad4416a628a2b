/*
 * Builds the texts of the management routes from plain values, without the engine. The HTML
 * builders assemble a body, escape the post texts they put in it and hand it to page_frame. That
 * function inserts title and body as they are, so callers must pass finished HTML.
 */
#include "preview_http/management_pages.hpp"

#include <fmt/format.h>

#include "base/json/value.hpp"
#include "base/json/writer.hpp"
#include "base/time/time.hpp"
#include "md_parser/escape.hpp"

namespace vantle_publish_core::preview_http::management_pages {

namespace {

constexpr std::string_view kStyle = "a:link,a:visited{color:#2563eb;text-decoration:none}a:hover{text-decoration:underline}";

// `route` is the text shown after "/__vantle"; `link` is the href, relative to "/__vantle/".
struct IndexRow {
    std::string_view route;
    std::string_view link;
    std::string_view description;
};

// Kept by hand beside the routes that mount_vantle_api adds: a new route shows on the index page
// only once it has a row here.
constexpr IndexRow kIndexRows[] = {
    {"/posts", "posts", "HTML post list (path \u2192 url)"},
    {"/api/posts", "api/posts", "JSON post map (path \u2192 url)"},
    {"/api/file/{*file}", "api/file/", "Single file metadata (append file path)"},
    {"/state/ping", "state/ping", "Health check"},
    {"/state/version", "state/version", "Publish version"},
    {"/state/build-info", "state/build-info", "Build info"},
};

// "&", "<" and ">"; with `attribute`, the double quote too.
std::string escaped(std::string_view text, bool attribute = false) {
    std::string out;
    out.reserve(text.size());
    if (attribute) {
        md_parser::escape_html(out, text);
    } else {
        md_parser::escape_html_body_text(out, text);
    }
    return out;
}

}  // namespace

std::string page_frame(std::string_view title, std::string_view body) {
    return fmt::format(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>{} | Vantle Publish</title><meta name=\"viewport\" "
        "content=\"width=device-width,initial-scale=1.0\" /><style>{}</style></head><body>{}</body></html>",
        title, kStyle, body);
}

std::string vantle_index_html() {
    std::string body = "<h1>Vantle Preview API</h1><ul>\n";
    for (const IndexRow& row : kIndexRows) {
        // The relative links need the page to be served with its trailing slash: "posts" resolves
        // to "/__vantle/posts" from "/__vantle/", but to "/posts" from "/__vantle".
        body += fmt::format("<li><code><a href=\"{}\">{}</a></code> \u2014 {}</li>\n", row.link,
                            escaped("/__vantle" + std::string(row.route)), escaped(row.description));
    }
    body += "</ul>";
    return page_frame("Vantle Preview API", body);
}

std::string post_list_html(const PostPairs& pairs) {
    std::string body = "<ol>";
    for (const auto& [path, url] : pairs) {
        // A logical path brings its own leading slash, so "/a.md" gives "api/file/a.md". Inside an
        // attribute the double quote is escaped as well, since it would end the href.
        body += fmt::format(
            "<li><code><a href=\"api/file{}\" target=\"_blank\">{}</a></code> \u2192 <a target=\"_blank\" "
            "href=\"{}\">{}</a></li>\n",
            escaped(path, true), escaped(path), escaped(url, true), escaped(url));
    }
    body += "</ol>";
    return page_frame("Posts", body);
}

std::string post_map_json(const PostPairs& pairs) {
    base::json::Object map;
    // Should a path occur twice, the later URL replaces the earlier one.
    for (const auto& [path, url] : pairs) map.insert_or_assign(path, base::json::Value(url));
    return base::json::to_string(base::json::Value(std::move(map)));
}

std::string build_info_text(std::string_view version, std::string_view commit, std::int64_t timestamp) {
    // The timestamp counts seconds since 1970: 1700000000 gives "2023-11-14", while INT64_MAX has
    // no civil date and gives "unknown".
    const auto civil = base::time::civil_utc(base::time::Instant{timestamp, 0});
    const std::string date =
        civil ? fmt::format("{:04}-{:02}-{:02}", civil->year, civil->month, civil->day) : std::string("unknown");
    return fmt::format("version: {}\ncommit-hash: {}\nbuild-date: {}", version, commit, date);
}

}  // namespace vantle_publish_core::preview_http::management_pages
