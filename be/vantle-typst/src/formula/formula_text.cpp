/*
 * Holds the pure text steps on both sides of the math converter and the compiler. LaTeX is
 * normalised first; the converted math is then rewritten, wrapped in an eval statement and placed
 * in a document with a page per formula, and the SVG of a page is finally adapted for embedding.
 * The functions share no state and work on bytes, with escaping done at the point where text
 * enters a string literal or an attribute.
 */
#include "formula/formula_text.hpp"

#include "fonts/fonts.hpp"

#include <fmt/format.h>

#include "base/text/replace.hpp"

namespace vantle_typst::formula {

namespace {

// Applies each to the pieces between separators and puts the separators back, so only the pieces
// can change. Empty text still gives one call with an empty piece. The separator must not be
// empty, or start would never advance.
template <class F>
std::string split_map_join(std::string_view text, std::string_view separator, F each) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        out += each(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        out += separator;
        start = end + separator.size();
    }
    return out;
}

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The math is placed inside a quoted Typst string, where a bare quote would end the literal and a
// backslash would start an escape.
std::string escaped_for_string(std::string_view math) {
    std::string out;
    for (char c : math) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

// Line feeds become character references because an XML parser turns a raw line feed in an
// attribute into a blank.
std::string attribute_escaped(std::string_view latex) {
    std::string out;
    for (char c : latex) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\r': break;
            case '\n': out += "&#10;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

// Only the first equals sign is marked, so "a = b = c" gives "a &= b = c". A line that already
// holds an ampersand is left as it is.
std::string fix_line_alignment_marker(std::string_view line) {
    std::string out(line);
    if (out.find('&') != std::string::npos) return out;
    if (const auto eq = out.find('='); eq != std::string::npos) out.insert(eq, "&");
    return out;
}

std::string fix_segment_alignment_markers(std::string_view row) {
    return split_map_join(row, "\n", [](std::string_view line) { return fix_line_alignment_marker(line); });
}

// For instance \begin{align}a=b\\c=d\end{align} becomes \begin{align}a&=b\\c&=d, a line feed, then
// \end{align}. The search text includes the closing brace, so "align" does not match "aligned" or
// "align*". An environment without its end is left alone.
std::string normalize_latex_for_mitex(std::string_view latex) {
    std::string text = base::text::replace_all(base::text::replace_all(latex, "\\diff", "\\mathrm{d}"), "\\Diff",
                                               "\\mathrm{D}");
    for (std::string_view name : {"aligned", "align", "align*", "alignedat", "gather", "gathered", "split"}) {
        const std::string begin = fmt::format("\\begin{{{}}}", name);
        const std::string end = fmt::format("\\end{{{}}}", name);
        const auto b = text.find(begin);
        if (b == std::string::npos) continue;
        const auto body_start = b + begin.size();
        const auto e = text.find(end, body_start);
        if (e == std::string::npos) continue;
        std::string body = split_map_join(std::string_view(text).substr(body_start, e - body_start), "\\\\",
                                          [](std::string_view row) { return fix_segment_alignment_markers(row); });
        if (body.empty() || body.back() != '\n') body += '\n';
        text = text.substr(0, body_start) + body + text.substr(e);
    }
    return text;
}

// Both neighbours of a match are checked, so "diff x + differ" gives "partial x + differ". The
// search resumes after the four matched bytes, in the input and not in the output.
std::string rewrite_mitex_typst_math(std::string_view math) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const auto found = math.find("diff", at);
        if (found == std::string_view::npos) break;
        const bool left_ok = found == 0 || !is_word_byte(math[found - 1]);
        const bool right_ok = found + 4 >= math.size() || !is_word_byte(math[found + 4]);
        out.append(math.substr(at, found - at));
        out += left_ok && right_ok ? "partial" : "diff";
        at = found + 4;
    }
    out.append(math.substr(at));
    return out;
}

// Takes unescaped math and escapes it here, so callers must not do so first. The statement needs
// mitex-scope to be imported by the document around it.
std::string build_mitex_scope_math_stmt(std::string_view math, bool inline_math, bool spaced) {
    const std::string escaped = escaped_for_string(math);
    if (inline_math) return fmt::format("$#eval(\"$\" + \"{}\" + \"$\", scope: mitex-scope)$", escaped);
    const std::string_view body =
        spaced ? "  block(width: 100%, above: 1.8em, below: 1.8em, math.equation(block: true, m))"
               : "  math.equation(block: true, m)";
    return fmt::format("#{{\n  let m = eval(\"$\" + \"{}\" + \"$\", scope: mitex-scope)\n{}\n}}", escaped, body);
}

// Pages follow the order of the items, which render_formulas_batch relies on to match them by
// index. The automatic height keeps a tall formula on a single page.
std::string build_typst_batch_document(const std::vector<std::pair<std::string, bool>>& items,
                                       std::optional<unsigned> font_size) {
    std::string out = fmt::format("#import \"@preview/mitex:{}\": mitex-scope\n", MITEX_VERSION);
    out += fonts::text_font_set_rule(font_size) + "\n";
    // One page call per item: the engine's time for these grows with their count, for page set
    // rules between page breaks with its square; the pages are the same.
    for (const auto& [math, inline_math] : items) {
        out += inline_math ? "#page(width: auto, height: auto, margin: (x: 2pt, y: 4pt), fill: none)[\n"
                           : "#page(width: auto, height: auto, margin: (x: 4pt, y: 12pt), fill: none)[\n";
        out += build_mitex_scope_math_stmt(math, inline_math, false) + "\n]\n";
    }
    return out;
}

// Copies the input in one forward pass, stopping at whichever comes first, a class attribute or an
// svg start. Inserted LaTeX goes straight to the output and is never scanned for marks.
std::string post_process_svg(std::string_view svg, std::string_view latex, bool embed_latex) {
    constexpr std::string_view CLASS = "class=\"", SPACED_CLASS = " class=\"", SVG_START = "<svg ";
    const std::string data_math = embed_latex ? fmt::format("data-math=\"{}\"", attribute_escaped(latex)) : "";
    std::string out;
    out.reserve(svg.size() + data_math.size());
    std::size_t at = 0;
    // The next of each mark at or after `at`, searched for again only once `at` has passed it.
    std::size_t spaced_next = svg.find(SPACED_CLASS), svg_next = svg.find(SVG_START);
    for (;;) {
        // A mark that was not found stays at npos, which is never below at, so the rest of the
        // text is not searched for it again.
        if (spaced_next < at) spaced_next = svg.find(SPACED_CLASS, at);
        if (svg_next < at) svg_next = svg.find(SVG_START, at);
        // An svg start mark takes the blank after it along, so a class attribute right behind it
        // has no leading blank left to find. In <svg class="a" width="1"> it is met here, directly
        // at the current position.
        std::size_t class_at = svg.substr(at, CLASS.size()) == CLASS ? at : spaced_next;
        const std::size_t svg_at = svg_next;
        if (class_at == std::string_view::npos && svg_at == std::string_view::npos) {
            out.append(svg.substr(at));
            break;
        }
        if (svg_at != std::string_view::npos && (class_at == std::string_view::npos || svg_at < class_at)) {
            out.append(svg.substr(at, svg_at - at));
            out += SVG_START;
            out += data_math;
            at = svg_at + SVG_START.size();
            continue;
        }
        out.append(svg.substr(at, class_at - at));
        std::size_t value = class_at + (svg[class_at] == ' ' ? SPACED_CLASS.size() : CLASS.size());
        const auto close = svg.find('"', value);
        // A value without a closing quote drops the rest of the text.
        at = close == std::string_view::npos ? svg.size() : close + 1;
    }
    // The LaTeX in data-math cannot match these patterns, because its quotes were escaped. With
    // currentColor the formula takes the text colour of the page around it.
    return base::text::replace_all(base::text::replace_all(out, "fill=\"#000000\"", "fill=\"currentColor\""),
                                   "stroke=\"#000000\"", "stroke=\"currentColor\"");
}

// The limit counts bytes before the ellipsis. UTF-8 continuation bytes are stepped over backwards:
// with limit 4, "abcéd" would be cut inside the two-byte é, so the cut moves to 3 and gives
// "abc…".
std::string latex_preview(std::string_view text, std::size_t limit) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            line += ' ';
        else if (c != '\r')
            line += c;
    }
    if (line.size() <= limit) return line;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    return line + "\u2026";
}

}  // namespace vantle_typst::formula
