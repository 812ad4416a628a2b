// Fuzzes the source positions of a note and the rewriting of its link destinations: the UTF-16
// offset table and the preview's span mapper over any bytes, and the located link and image
// destinations with their rewriting. A UTF-16 offset must grow with the byte offset and agree with
// the foundation's count on valid UTF-8; a hash of the whole range must be the text's hash; a
// located destination must stand in the text between its offsets (in angle brackets, with its
// escapes), inside its link; rewriting every destination to itself must give the text back, and
// to a longer text must change each place's written text once. A broken rule aborts the run like a crash does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/text/utf8.hpp"
#include "fuzz_rules.hpp"
#include "md_links/link_dest.hpp"
#include "render/preview_span_mapper.hpp"
#include "render/utf16_table.hpp"

namespace {

using fuzz_rules::broken;

constexpr std::size_t kMaxText = 16 * 1024;

void check_offsets(std::string_view text) {
    namespace render = vnkn_serve::md::render;
    auto table = render::Utf16OffsetTable::create(std::make_shared<const std::string>(text));
    const bool valid = base::text::is_valid_utf8(text);
    if (valid && table.total_utf16() != base::text::utf16_length(text)) broken("UTF-16 length differs", text);
    if (table.utf16_offset(text.size()) != table.total_utf16()) broken("offset of the end is not the length", text);
    std::uint32_t last = 0;
    for (std::size_t byte = 0; byte <= text.size(); ++byte) {
        const std::uint32_t at = table.utf16_offset(byte);
        if (at < last) broken("UTF-16 offset goes back", text);
        last = at;
        const bool starts = byte == text.size() || (static_cast<unsigned char>(text[byte]) & 0xC0) != 0x80;
        if (valid && starts && at != base::text::utf8_to_utf16_offset(text, byte))
            broken("UTF-16 offset differs from the foundation's", text);
    }
    if (table.hash_partial_contents(0, text.size()) != table.hash_contents()) broken("whole range hash differs", text);
    if (!text.empty() && table.hash_partial_contents(1, 0)) broken("reversed range hashed", text);
    if (table.hash_partial_contents(0, text.size() + 1)) broken("range past the end hashed", text);

    const render::PreviewUtf16SpanMapper mapper(std::move(table));
    for (std::size_t start = 0; start <= text.size(); start += 1 + start / 8) {
        const std::size_t end = text.size() - start / 2;
        const auto range = mapper.data_sp_range(start, end);
        if (!range || range->first > range->second) broken("span range not ascending", text);
        const auto line = mapper.line_pos(start);
        if (!line || *line < 1 || *line > mapper.line_starts().size() + 1) broken("line outside the text", text);
    }
}

// A destination in angle brackets is located with its escapes written.
bool in_angle_brackets(std::string_view text, const vnkn_serve::md::qomx_links::MdLinkDest& d) {
    return d.dest_start > 0 && text[d.dest_start - 1] == '<' && d.dest_end < text.size() && text[d.dest_end] == '>';
}

std::string without_backslashes(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '\\') out.push_back(c);
    return out;
}

void check_link_dests(std::string_view text) {
    namespace links = vnkn_serve::md::qomx_links;
    const auto dests = links::list_md_link_dests(text);
    std::unordered_map<std::string, std::string> same;
    std::unordered_map<std::string, std::string> longer;
    for (const auto& d : dests) {
        if (d.dest_start > d.dest_end || d.dest_end > text.size()) broken("destination outside the text", text);
        const std::string_view written = text.substr(d.dest_start, d.dest_end - d.dest_start);
        if (written != d.dest && !(in_angle_brackets(text, d) && without_backslashes(written) == d.dest))
            broken("destination is not the text between its offsets", text);
        if (d.span.first > d.dest_start || d.dest_end > d.span.second || d.span.second > text.size())
            broken("destination outside its link", text);
        same.emplace(d.dest, d.dest);
        longer.emplace(d.dest, d.dest + "~~");
    }
    if (links::rewrite_md_link_dests(text, same) != text) broken("rewriting to itself changed the text", text);
    // Each place once: two destinations located at one place are one edit of the written text.
    std::map<std::uint64_t, std::int64_t> growth;
    for (const auto& d : dests)
        growth.emplace(d.dest_start, static_cast<std::int64_t>(d.dest.size() + 2) -
                                         static_cast<std::int64_t>(d.dest_end - d.dest_start));
    std::int64_t expected = static_cast<std::int64_t>(text.size());
    for (const auto& [place, added] : growth) expected += added;
    if (static_cast<std::int64_t>(links::rewrite_md_link_dests(text, longer).size()) != expected)
        broken("rewriting lengthened the text by other than its places", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_offsets(text);
    check_link_dests(text);
    return 0;
}
