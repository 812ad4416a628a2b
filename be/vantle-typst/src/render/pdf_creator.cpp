/*
 * Replaces the creator text in a finished PDF without parsing it as a whole. It first searches the
 * untouched bytes and collects the replacements as edits in original offsets, then works out the
 * new cross-reference offsets, and changes the bytes only at the end. Each search checks the
 * layout it relies on and gives an error when that does not hold. New code must keep to this
 * order, because every stored position refers to the bytes before the first change.
 */
#include "render/pdf_creator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "md_parser/escape.hpp"

namespace vantle_typst::render {

namespace {

struct Edit {
    std::size_t at;  // offset in the original
    std::size_t length;
    std::string text;
};

// Backslash and parentheses have a meaning inside a PDF literal string, so "a(b)" becomes
// "a\(b\)".
std::string pdf_string_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '(' || c == ')') out += '\\';
        out += c;
    }
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Sets `end` just past the last digit, also on failure. No digit at `at`, or a value too large for
// size_t, gives none.
std::optional<std::size_t> number_at(std::string_view text, std::size_t at, std::size_t& end) {
    end = at;
    while (end < text.size() && is_digit(text[end])) ++end;
    std::size_t value = 0;
    if (end == at || std::from_chars(text.data() + at, text.data() + end, value).ec != std::errc()) return std::nullopt;
    return value;
}

base::Error layout_error(std::string what) { return base::Error("unexpected PDF layout: " + std::move(what)); }

}  // namespace

base::Result<std::string> set_pdf_creator(std::string bytes, std::string_view creator) {
    const std::string_view pdf = bytes;
    std::vector<Edit> edits;

    // The information dictionary.
    constexpr std::string_view INFO_KEY = "/Creator (";
    const auto info = pdf.find(INFO_KEY);
    if (info == std::string_view::npos) return std::unexpected(layout_error("no creator entry"));
    const std::size_t info_value = info + INFO_KEY.size();
    // The first closing parenthesis ends the value only if nothing in it is escaped, hence the
    // refusal of any backslash.
    const auto info_end = pdf.find(')', info_value);
    if (info_end == std::string_view::npos ||
        pdf.substr(info_value, info_end - info_value).find('\\') != std::string_view::npos)
        return std::unexpected(layout_error("creator entry"));
    edits.push_back({info_value, info_end - info_value, pdf_string_escaped(creator)});

    // The XMP packet and the length of the stream that holds it.
    constexpr std::string_view TOOL_OPEN = "<xmp:CreatorTool>", TOOL_CLOSE = "</xmp:CreatorTool>";
    const auto tool = pdf.find(TOOL_OPEN);
    const auto tool_end = tool == std::string_view::npos ? tool : pdf.find(TOOL_CLOSE, tool);
    if (tool_end == std::string_view::npos) return std::unexpected(layout_error("no creator tool in the XMP packet"));
    const std::size_t tool_value = tool + TOOL_OPEN.size();
    std::string escaped_creator;
    md_parser::escape_html(escaped_creator, creator);
    Edit tool_edit{tool_value, tool_end - tool_value, std::move(escaped_creator)};
    // Searches backwards from the XMP text: the nearest stream keyword, the end of the dictionary
    // before it, then the length entry. A "<<" found after that entry would mean that it belongs
    // to an earlier dictionary.
    const auto stream = pdf.rfind("stream", tool);
    const auto dict_end = stream == std::string_view::npos ? stream : pdf.rfind(">>", stream);
    const auto length = dict_end == std::string_view::npos ? dict_end : pdf.rfind("/Length ", dict_end);
    if (length == std::string_view::npos || pdf.rfind("<<", dict_end) > length)
        return std::unexpected(layout_error("no length of the XMP stream"));
    std::size_t digits_end = 0;
    const auto old_length = number_at(pdf, length + 8, digits_end);
    // A second number after the first means an indirect reference such as "12 0 R", where the
    // digits are an object number and not a length.
    std::size_t after = digits_end;
    while (after < pdf.size() && pdf[after] == ' ') ++after;
    if (!old_length || (after < pdf.size() && is_digit(pdf[after])))
        return std::unexpected(layout_error("XMP stream length"));
    // Adding before subtracting keeps the unsigned sum from dipping below zero. A length of 998
    // with 12 bytes replaced by 15 becomes 1001, one digit longer, so the length is itself an edit
    // that moves what follows.
    const std::size_t new_length = *old_length + tool_edit.text.size() - tool_edit.length;
    edits.push_back({length + 8, digits_end - (length + 8), std::to_string(new_length)});
    edits.push_back(std::move(tool_edit));
    // The information dictionary may stand before or after the XMP packet; the check on the last
    // edit and the backward replacement below both need ascending order.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });

    // The cross-reference table.
    const auto startxref = pdf.rfind("startxref");
    if (startxref == std::string_view::npos) return std::unexpected(layout_error("no startxref"));
    std::size_t xref_number_at = startxref + 9;
    while (xref_number_at < pdf.size() &&
           (pdf[xref_number_at] == '\n' || pdf[xref_number_at] == '\r' || pdf[xref_number_at] == ' '))
        ++xref_number_at;
    std::size_t xref_number_end = 0;
    const auto xref = number_at(pdf, xref_number_at, xref_number_end);
    // A cross-reference stream starts with an object header instead of this keyword and is refused
    // here.
    if (!xref || pdf.substr(*xref, 4) != "xref")
        return std::unexpected(layout_error("no classic cross-reference table"));
    if (pdf.find("/Prev", *xref) != std::string_view::npos) return std::unexpected(layout_error("incremental update"));
    if (edits.back().at >= *xref) return std::unexpected(layout_error("metadata after the cross-reference table"));

    // Maps an original offset to its new place by adding the size changes of the edits before it.
    // With edits growing by 3 bytes at 100 and at 500, 300 becomes 303 and 700 becomes 706.
    auto shift = [&](std::size_t offset) {
        std::ptrdiff_t delta = 0;
        for (const auto& e : edits)
            if (e.at < offset)
                delta += static_cast<std::ptrdiff_t>(e.text.size()) - static_cast<std::ptrdiff_t>(e.length);
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + delta);
    };

    // Entries: "oooooooooo ggggg n" and a two-byte line end, in subsections "first count". Their
    // offsets have a fixed width, so they are rewritten where they stand; the edits, all before
    // the table, follow from the back, each moving only what comes after it.
    std::vector<std::pair<std::size_t, std::size_t>> entries;  // (where, new offset)
    std::size_t at = *xref + 4;
    auto skip_space = [&] {
        while (at < pdf.size() && (pdf[at] == '\n' || pdf[at] == '\r' || pdf[at] == ' ')) ++at;
    };
    for (;;) {
        skip_space();
        if (pdf.substr(at, 7) == "trailer") break;
        std::size_t end = 0;
        if (!number_at(pdf, at, end)) return std::unexpected(layout_error("cross-reference subsection"));
        at = end;
        skip_space();
        const auto count = number_at(pdf, at, end);
        if (!count) return std::unexpected(layout_error("cross-reference subsection"));
        at = end;
        while (at < pdf.size() && pdf[at] != '\n') ++at;
        ++at;
        for (std::size_t i = 0; i < *count; ++i, at += 20) {
            if (at + 20 > pdf.size() || pdf[at + 10] != ' ' || pdf[at + 16] != ' ')
                return std::unexpected(layout_error("cross-reference entry"));
            // Free entries hold the number of the next free object in place of a byte offset, so
            // they must not be shifted.
            if (pdf[at + 17] != 'n') continue;
            std::size_t offset_end = 0;
            const auto offset = number_at(pdf, at, offset_end);
            if (!offset || offset_end != at + 10) return std::unexpected(layout_error("cross-reference entry"));
            entries.emplace_back(at, shift(*offset));
        }
    }
    // With all edits before the table, this shift is their total size change.
    const std::string new_xref = std::to_string(shift(*xref));

    std::ptrdiff_t growth =
        static_cast<std::ptrdiff_t>(new_xref.size()) - static_cast<std::ptrdiff_t>(xref_number_end - xref_number_at);
    for (const auto& e : edits)
        growth += static_cast<std::ptrdiff_t>(e.text.size()) - static_cast<std::ptrdiff_t>(e.length);
    // Reserving the final size once spares the replacements a reallocation. It can move the
    // buffer, so `pdf` must not be read from here on.
    if (growth > 0) bytes.reserve(bytes.size() + static_cast<std::size_t>(growth));
    // Ten padded digits cover the old ten exactly, so no position changes yet.
    for (const auto& [where, offset] : entries) fmt::format_to(bytes.data() + where, "{:010d}", offset);
    bytes.replace(xref_number_at, xref_number_end - xref_number_at, new_xref);
    for (auto e = edits.rbegin(); e != edits.rend(); ++e) bytes.replace(e->at, e->length, e->text);
    return bytes;
}

}  // namespace vantle_typst::render
