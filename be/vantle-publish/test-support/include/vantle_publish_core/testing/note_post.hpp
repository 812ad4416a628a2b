#pragma once
// Posts parsed from small notes, for tests and fuzzers of the index.

#include <string>

#include "vantle_publish_core/post_parse.hpp"

namespace vantle_publish_core::test {

// The note at `path` with the given front matter lines (none when empty) and body; an empty post
// where the front matter is no YAML mapping.
inline domain::PostItem note(const std::string& path, const std::string& front = "",
                             const std::string& body = "text\n") {
    post_parse::MarkdownPostInput in;
    in.source = front.empty() ? body : "---\n" + front + "\n---\n" + body;
    in.logical_path = path;
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    in.default_title =
        path.substr(slash + 1, dot == std::string::npos || dot < slash ? std::string::npos : dot - slash - 1);
    in.time_zone = base::time::Zone::utc();
    auto post = post_parse::parse_markdown_post(in);
    return post ? *post : domain::PostItem{};
}

}  // namespace vantle_publish_core::test
