// Fuzzes a note (valid UTF-8, as the reader of notes hands it over) into a post: front matter, the fields and dates taken from it, and the one walk of
// the syntax tree for summary, title heading and media. The input is the note's text; the post must
// be the same when parsed twice, its id twelve lower-case hexadecimal digits and its text fields
// valid UTF-8, and the scan's summary must keep to its limit. A broken rule aborts the run like a
// crash does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text/utf8.hpp"
#include "fuzz_rules.hpp"
#include "vantle_publish_core/md_utils.hpp"
#include "vantle_publish_core/post_parse.hpp"

namespace {

using fuzz_rules::broken;
using fuzz_rules::lower_hex;

constexpr std::size_t kMaxText = 16 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) return 0;
    namespace pp = vantle_publish_core::post_parse;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The reader of notes refuses any other text before it gets here.
    if (!base::text::is_valid_utf8(text)) return 0;
    static const base::time::Zone east = base::time::Zone::fixed(8 * 3600);
    pp::MarkdownPostInput input;
    input.source = std::string(text);
    input.logical_path = "notes/fuzzed.md";
    input.default_title = "fuzzed";
    input.default_created_at = 1'700'000'000;
    input.default_updated_at = 1'700'000'001;
    input.time_zone = east;
    auto post = pp::parse_markdown_post(input);
    auto again = pp::parse_markdown_post(input);
    if (post.has_value() != again.has_value()) broken("a note parses once and fails once", text);
    if (post) {
        if (!(*post == *again)) broken("a note parses to two posts", text);
        if (!lower_hex(post->id, 12)) broken("post id is not twelve hexadecimal digits", post->id);
        for (const std::string* field : {&post->title, &post->slug, &post->summary, &post->dir})
            if (!base::text::is_valid_utf8(*field)) broken("post field is not UTF-8", *field);
    }

    const vantle_publish_core::md_utils::ScanOptions options{.summary_limit = 40};
    const auto scan = vantle_publish_core::md_utils::scan_markdown_ast(text, options, {"private"});
    if (scan.summary) {
        if (!base::text::is_valid_utf8(*scan.summary)) broken("summary is not UTF-8", *scan.summary);
        std::size_t characters = 0;
        for (unsigned char c : *scan.summary) characters += (c & 0xC0) != 0x80;
        // The limit counts characters; an ellipsis may follow the cut.
        if (characters > options.summary_limit + 3) broken("summary longer than its limit", *scan.summary);
    }
    return 0;
}
