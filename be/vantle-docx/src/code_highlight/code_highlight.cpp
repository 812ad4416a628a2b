/*
 * Turns a code block into coloured lines: highlight_block picks a grammar from the language word
 * and a theme, then runs the grammar with a SpanCollector as its sink. The collector keeps the
 * stack of open scopes, asks the theme for their style and hands the pieces of text to the
 * HighlightedBlock, which packs them as lengths, looks and break counts. Pieces must arrive in
 * code order, since a record is relative to the end of the one before. LineReader later walks the
 * same numbers from the start and cuts the text out of the caller's code again.
 */
#include "vantle_docx/code_highlight.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <unordered_map>

#include "base/text/case.hpp"
#include "base/text/white_space.hpp"
#include "code_highlight/theme.hpp"
#include "vantle_publish_core/render/code_highlight/code_highlight.hpp"
#include "vantle_publish_core/render/code_highlight/syntax_set.hpp"

namespace vantle_docx::code_highlight {

namespace {

namespace hl = vantle_publish_core::render::code_highlight;

// The grammars and themes, loaded once per process and shared read-only.
struct Engine {
    hl::SyntaxSet syntaxes = hl::SyntaxSet::with_builtin(hl::builtin_grammar_dir());
    std::vector<Theme> themes;

    Engine() {
        for (const auto& data : builtin_themes()) themes.emplace_back(data);
    }
    // The pointer stays valid because the vector is not changed after the constructor; null when
    // no theme has the name.
    const Theme* theme(std::string_view name) const {
        for (const auto& t : themes)
            if (t.name() == name) return &t;
        return nullptr;
    }
};

const Engine& engine() {
    static const Engine instance;
    return instance;
}

// Keeps leading zeros: 0x0086b3 gives 0086B3, and six digits with the ending zero byte fit the
// buffer.
std::string hex6(std::uint32_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buf;
}

std::uint32_t rgb_of(Rgba c) { return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; }

// At each character, trim_start shortens the rest only if white space begins there, which ends the
// word: "rust ignore" gives rust. The inner loop steps over UTF-8 continuation bytes so that the
// test starts on whole characters.
std::string_view first_word(std::string_view text) {
    text = base::text::trim(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (base::text::trim_start(text.substr(i)).size() != text.size() - i) return text.substr(0, i);
        while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
    }
    return text;
}

// Pieces of each line with the theme's style of their scopes.
class SpanCollector : public hl::ScopeSink {
public:
    SpanCollector(const Theme& theme, HighlightedBlock& block) : theme_(theme), block_(block) {}

    void open(std::string_view scope) override { scopes_.emplace_back(scope); }
    void close() override {
        if (!scopes_.empty()) scopes_.pop_back();
    }
    void text(std::string_view text) override {
        bool ends_line = text.ends_with('\n');
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        if (!text.empty()) {
            const Style& style = style_now();
            std::optional<std::uint32_t> rgb;
            if (style.foreground.a > 0) rgb = rgb_of(style.foreground);
            // Once set, the failure stays, and finish reports it.
            failed_ |= !block_.add_span(text, rgb, style.font_style & kBold, style.font_style & kItalic);
            line_has_text_ = true;
        }
        if (ends_line) {
            block_.end_line();
            line_has_text_ = false;
        }
    }

    // Ends the last line unless it is an empty one after a line break; false when a piece could
    // not be kept.
    bool finish() {
        // Empty code becomes one empty line; "a" with a line break after it stays one line, as
        // text() has already ended it.
        if (block_.line_count() == 0 || line_has_text_) block_.end_line();
        return !failed_;
    }

private:
    const Style& style_now() {
        // The space after each scope keeps the stack a, bc apart from ab, c in the cache.
        std::string key;
        for (const auto& s : scopes_) {
            key += s;
            key += ' ';
        }
        auto it = cache_.find(key);
        if (it == cache_.end()) it = cache_.emplace(std::move(key), theme_.style_for(scopes_)).first;
        return it->second;
    }

    const Theme& theme_;
    HighlightedBlock& block_;
    std::vector<std::string> scopes_;
    std::unordered_map<std::string, Style> cache_;
    bool line_has_text_ = false;
    bool failed_ = false;
};

}  // namespace

bool HighlightedBlock::add_span(std::string_view text, std::optional<std::uint32_t> rgb, bool bold, bool italic) {
    if (!follows_last_span(text)) return false;
    const Look look{rgb.value_or(0), rgb.has_value(), bold, italic};
    auto known = std::find(looks_.begin(), looks_.end(), look);
    if (known == looks_.end()) {
        // Indexes are 16 bits wide, so the last look that fits gets 65,535.
        if (looks_.size() > std::numeric_limits<std::uint16_t>::max()) return false;
        known = looks_.insert(known, look);
    }
    const auto look_index = static_cast<std::uint16_t>(known - looks_.begin());
    const auto start = static_cast<std::uint32_t>(text.data() - code_.data());
    const auto end = static_cast<std::uint32_t>(start + text.size());
    // end_line writes the open span out, so a join never crosses a line.
    if (open_span_ && open_span_->end == start && open_span_->look == look_index) {
        open_span_->end = end;
        return true;
    }
    write_open_span();
    open_span_ = Span{start, end, look_index};
    return true;
}

bool HighlightedBlock::follows_last_span(std::string_view text) const {
    if (text.empty() || text.ends_with('\n') || text.ends_with('\r')) return false;
    // As addresses, so that text elsewhere compares as out of range instead of unordered.
    const std::size_t start =
        reinterpret_cast<std::uintptr_t>(text.data()) - reinterpret_cast<std::uintptr_t>(code_.data());
    const std::uint32_t last_end = open_span_ ? open_span_->end : written_end_;
    // An address before the code wraps to a huge start and fails the second test, which also keeps
    // the subtraction in the third from wrapping.
    if (start < last_end || start > code_.size() || text.size() > code_.size() - start) return false;
    return code_.substr(last_end, start - last_end).find_first_not_of("\r\n") == std::string_view::npos;
}

void HighlightedBlock::end_line() {
    write_open_span();
    // A span's length is never zero, as add_span refuses empty text, so a zero in the place of a
    // length can only mean the end of the line.
    write_number(0);
    ++line_count_;
}

void HighlightedBlock::write_open_span() {
    if (!open_span_) return;
    // Only line breaks lie between two spans, so their count is enough to find the gap again. For
    // a, a line break and b, both in look 0, the records are 1 0 0 for the first line and 1 1 1 0
    // for the second.
    const std::uint32_t breaks = open_span_->start - written_end_;
    write_number(open_span_->end - open_span_->start);
    write_number(std::uint32_t{open_span_->look} << 1 | (breaks > 0 ? 1 : 0));
    if (breaks > 0) write_number(breaks);
    written_end_ = open_span_->end;
    open_span_.reset();
}

// 300 is written as 0xAC, its low seven bits with the high bit set, then 0x02; read_number joins
// 44 and 2 << 7 to get 300 back.
void HighlightedBlock::write_number(std::uint32_t number) {
    for (; number >= 0x80; number >>= 7) records_.push_back(static_cast<std::uint8_t>(number | 0x80));
    records_.push_back(static_cast<std::uint8_t>(number));
}

std::uint32_t HighlightedBlock::LineReader::read_number() noexcept {
    std::uint32_t number = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = block_.records_[record_++];
        number |= std::uint32_t{byte & 0x7Fu} << shift;
        if (byte < 0x80) return number;
    }
}

std::optional<std::vector<HighlightedSpan>> HighlightedBlock::LineReader::next() {
    if (lines_read_ == block_.line_count_) return std::nullopt;
    ++lines_read_;
    std::vector<HighlightedSpan> spans;
    std::uint32_t last_look = 0;
    while (const std::uint32_t length = read_number()) {
        const std::uint32_t look_and_breaks = read_number();
        // Skips the breaks before the span, which the line ends leave uncounted, so at_ lands on
        // its first byte.
        if (look_and_breaks & 1) at_ += read_number();
        const auto text = block_.code_.substr(at_, length);
        at_ += length;
        // Spans of one look apart only by a carriage return dropped between them read as one.
        const std::uint32_t look_index = look_and_breaks >> 1;
        if (!spans.empty() && look_index == last_look) {
            spans.back().text += text;
            continue;
        }
        last_look = look_index;
        const Look& look = block_.looks_[look_index];
        HighlightedSpan& span = spans.emplace_back();
        span.text = text;
        if (look.has_colour) span.color = hex6(look.rgb);
        span.bold = look.bold;
        span.italic = look.italic;
    }
    return spans;
}

std::string lookup_token(std::string_view language) {
    static const std::map<std::string, std::string, std::less<>> aliases{
        {"js", "javascript"},  {"jsx", "javascript"}, {"ts", "typescript"}, {"tsx", "typescript"}, {"py", "python"},
        {"sh", "shell"},       {"zsh", "shell"},      {"bash", "shell"},    {"shell", "shell"},    {"md", "markdown"},
        {"rs", "rust"},        {"yml", "yaml"},       {"htm", "html"},      {"txt", "text"},       {"text", "text"},
        {"plaintext", "text"}, {"golang", "go"},
    };
    auto word = base::text::ascii_lowercase(first_word(language));
    auto it = aliases.find(word);
    return it == aliases.end() ? word : it->second;
}

std::optional<HighlightedBlock> highlight_block(std::optional<std::string_view> language, std::string_view code) {
    // Without a language word the answer is known before the engine is loaded.
    if (!language || base::text::trim(*language).empty()) return std::nullopt;
    // Offsets and lengths in the block are 32 bits wide.
    if (code.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    const Engine& e = engine();
    auto id = e.syntaxes.find_by_token(lookup_token(*language));
    if (!id || *id == e.syntaxes.plain_text() || e.syntaxes.name(*id) == "Plain Text") return std::nullopt;
    const Theme* theme = e.theme("InspiredGitHub");
    if (!theme) theme = e.theme("Solarized (light)");
    if (!theme) return std::nullopt;

    HighlightedBlock block(code);
    const auto& bg = theme->background();
    // A missing, transparent or nearly white background is replaced by a light grey: FFFFFF gives
    // F6F8FA, while F5FFFF is kept since its red is 245.
    block.background =
        bg && bg->a != 0 && !(bg->r >= 246 && bg->g >= 246 && bg->b >= 246) ? hex6(rgb_of(*bg)) : "F6F8FA";
    SpanCollector collector(*theme, block);
    if (!e.syntaxes.highlight_scopes(*id, code, collector)) return std::nullopt;
    // finish must run before the block is returned, as it writes the span still open.
    if (!collector.finish()) return std::nullopt;
    return block;
}

}  // namespace vantle_docx::code_highlight
