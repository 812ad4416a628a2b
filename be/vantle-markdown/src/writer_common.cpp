/*
 * Turns parts of a document into values that writers can put in their output: code block classes,
 * escaped URLs, image alternative text and held footnote definitions. URL escaping alternates
 * between copying a run of safe bytes and replacing the one byte that ended it. Holding a
 * definition and gathering alternative text both pull events from the writer's stream, consuming
 * them, and both draw on the same kind of footnote numbering. The order in which they meet new
 * labels therefore decides the numbers.
 */
#include "writer_common.hpp"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text/white_space.hpp"
#include "fenced_meta.hpp"
#include "md_parser/escape.hpp"
#include "raw_tag.hpp"
#include "vantle_markdown/html_writer.hpp"

namespace vantle_markdown::writer {
namespace {

// Letters, digits and the punctuation a URL keeps as it is.
constexpr std::array<bool, 256> url_safe = [] {
    // The ampersand and apostrophe are left out so that `escape_url` gets to replace them. "%" is
    // kept, so escapes already present pass unchanged: "%20" does not become "%2520".
    std::array<bool, 256> safe{};
    for (int c = 'a'; c <= 'z'; ++c) safe[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) safe[c] = true;
    for (int c = '0'; c <= '9'; ++c) safe[c] = true;
    for (unsigned char c : std::string_view("!#$%()*+,-./:;=?@^_~")) safe[c] = true;
    return safe;
}();

bool is_url_safe(unsigned char c) { return url_safe[c]; }

// The end of the run of safe bytes from `i`. Where the processor has SSE2, sixteen bytes at a
// time, the last step overlapping the one before: the unsafe ones are the bytes below '!' and
// past DEL (below '!' as signed bytes), '"', '&', '\'', '<', '>', '[' to ']', '`', '{' to '}'
// and DEL.
std::size_t safe_run_end(std::string_view url, std::size_t i) {
#if defined(__SSE2__)
    auto set = [](char c) { return _mm_set1_epi8(c); };
    // One bit for each unsafe byte of the sixteen at `at`.
    auto unsafe_at = [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(url.data() + at));
        auto eq = [&](char c) { return _mm_cmpeq_epi8(v, set(c)); };
        auto within = [&](char lo, char hi) {
            // Both comparisons are strict, so the bounds are widened by one: '[' to ']' is tested
            // as above 'Z' and below '^'.
            return _mm_and_si128(_mm_cmpgt_epi8(v, set(static_cast<char>(lo - 1))),
                                 _mm_cmplt_epi8(v, set(static_cast<char>(hi + 1))));
        };
        // These tests must mark exactly the bytes `url_safe` holds as false: URLs under sixteen
        // bytes are judged by the table, longer ones here, and the two must agree.
        __m128i bad = _mm_cmplt_epi8(v, set('!'));
        bad = _mm_or_si128(bad, _mm_or_si128(eq('"'), eq('&')));
        bad = _mm_or_si128(bad, _mm_or_si128(eq('\''), eq('<')));
        bad = _mm_or_si128(bad, _mm_or_si128(eq('>'), eq('`')));
        bad = _mm_or_si128(bad, _mm_or_si128(within('[', ']'), within('{', '}')));
        bad = _mm_or_si128(bad, eq('\x7F'));
        return static_cast<unsigned>(_mm_movemask_epi8(bad));
    };
    if (url.size() >= 16) {
        for (; i + 16 <= url.size(); i += 16) {
            if (const unsigned mask = unsafe_at(i); mask != 0)
                return i + static_cast<std::size_t>(std::countr_zero(mask));
        }
        if (i == url.size()) return i;
        const std::size_t last = url.size() - 16;
        // The shift drops bytes already passed. With 20 bytes and `i` at 16, the load starts at 4
        // and the low 12 bits go, so bit 0 stands for byte 16.
        const unsigned mask = unsafe_at(last) >> (i - last);
        return mask != 0 ? i + static_cast<std::size_t>(std::countr_zero(mask)) : url.size();
    }
#endif
    while (i < url.size() && is_url_safe(static_cast<unsigned char>(url[i]))) ++i;
    return i;
}

}  // namespace

std::optional<std::string> inject_data_sp(const DomWriterOptions& options, std::string_view html,
                                          std::optional<Range>& html_block_range, Range own) {
    if (!options.sync_span || options.span_mapper == nullptr) return std::nullopt;
    if (!starts_with_open_tag(html) || !find_tag_end(html, 2)) return std::nullopt;
    const Range asked = html_block_range.value_or(own);
    auto sp = options.span_mapper->data_sp_range(asked.start, asked.end);
    if (!sp) return std::nullopt;
    auto injected = html_writer::with_data_sp_on_open_tag(html, sp->first, sp->second);
    // Cleared only once the attribute is in place: a line that could not take it leaves the
    // block's range for a later one.
    if (injected) html_block_range.reset();
    return injected;
}

void fenced_code_values(std::string_view info, FencedCodeValues& values) {
    // Cleared before anything else, because the strings are reused and the early returns below
    // must not leave the previous block's values.
    values.data_meta.clear();
    values.class_name.clear();
    const std::string_view trimmed = info.empty() ? info : base::text::trim(info);
    if (trimmed.empty()) return;
    // A kind/name token holds a slash: an info text without one names only the language.
    if (trimmed.find('/') != std::string_view::npos) {
        // A text with a slash that does not parse falls through and is used whole as the language.
        // One that parses without a language leaves the class empty.
        if (auto meta = fenced_meta::parse_info_string(trimmed)) {
            meta->append_data_meta(values.data_meta);
            if (!meta->lang.empty()) {
                values.class_name = "language-";
                meta->append_lang(values.class_name);
            }
            return;
        }
    }
    values.class_name = "language-";
    values.class_name += trimmed;
}

void escape_url(std::string& out, std::string_view url, std::string_view amp, std::string_view apos) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::size_t i = 0;
    while (i < url.size()) {
        // Safe bytes go in runs, most URLs in one.
        const std::size_t safe_end = safe_run_end(url, i);
        out.append(url.substr(i, safe_end - i));
        if (safe_end == url.size()) break;
        i = safe_end + 1;
        const auto c = static_cast<unsigned char>(url[safe_end]);
        if (c == '&') {
            out += amp;
        } else if (c == '\'') {
            out += apos;
        } else {
            // High half of the byte, then the low: a space (0x20) gives "%20", and 0xC3 gives
            // "%C3". Multi-byte characters are thus encoded byte by byte.
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
}

void append_dom_url(std::string& out, std::string_view url) { escape_url(out, url, "&", "%27"); }

std::uint64_t FootnoteNumbers::number(std::string_view label) {
    auto [number, added] = numbers_.try_add(label);
    // The size already counts the label just added, so the first one gets 1.
    if (added) number = numbers_.size();
    return number;
}

// The label is numbered before its event is moved away, so a definition not referenced so far
// takes the next number now. If the stream ends early, what was read is still held.
void DeferredFootnotes::hold(Event& start, EventStream& stream, FootnoteNumbers& numbers) {
    const std::uint64_t number = numbers.number(start.tag.label().view());
    // Room for a few short definitions at once: the list then grows by few steps.
    if (events_.capacity() == 0) events_.reserve(64);
    const std::size_t begin = events_.size();
    events_.push_back(std::move(start));
    std::size_t depth = 1;
    while (Event* e = stream.next()) {
        // Both tests must come before the move below, which may leave the event without its
        // content.
        const bool is_start = e->is_start(md_parser::TagKind::FootnoteDefinition);
        const bool is_end = e->is_end(md_parser::TagKind::FootnoteDefinition);
        events_.push_back(std::move(*e));
        // A definition nested in this one stays inside its range: the depth, 1 for the start
        // already stored, reaches 0 at the outer end.
        if (is_start) ++depth;
        if (is_end && --depth == 0) break;
    }
    // Positions rather than pointers, since the list may move its events as later definitions are
    // added.
    held_.push_back({number, begin, events_.size()});
}

// Markup inside the image is dropped but its text kept: "a *b*" gives "a b". `ends_with_newline`
// is set by text, code and inline HTML; with none of these it keeps the caller's value.
std::string gather_alt_text(EventStream& stream, FootnoteNumbers& numbers, bool& ends_with_newline) {
    using md_parser::EventKind;
    std::string alt;
    auto piece = [&](std::string_view text) { alt += text; };
    std::size_t depth = 0;
    while (Event* e = stream.next()) {
        switch (e->kind) {
            case EventKind::Start: ++depth; break;
            case EventKind::End:
                // An end at depth 0 matches no start seen here, so it is the image's own.
                if (depth == 0) return alt;
                --depth;
                break;
            case EventKind::Text:
            case EventKind::Code:
            case EventKind::InlineHtml:
                piece(e->text.view());
                ends_with_newline = e->text.view().ends_with('\n');
                break;
            case EventKind::InlineMath:
                alt += '$';
                piece(e->text.view());
                alt += '$';
                break;
            case EventKind::DisplayMath:
                alt += "$$";
                piece(e->text.view());
                alt += "$$";
                break;
            case EventKind::Html: break;
            // A label first met here takes its number now, which shifts those of labels met later.
            case EventKind::FootnoteReference: alt += '[' + std::to_string(numbers.number(e->text.view())) + ']'; break;
            case EventKind::SoftBreak:
            case EventKind::HardBreak:
            case EventKind::Rule: alt += ' '; break;
            case EventKind::TaskListMarker: alt += e->checked ? "[x]" : "[ ]"; break;
        }
    }
    return alt;
}

void escape_attr(std::string& out, std::string_view text) { md_parser::escape_html_and_apostrophe(out, text); }

void escape_body(std::string& out, std::string_view text) { md_parser::escape_html_body_text(out, text); }

}  // namespace vantle_markdown::writer
