#include "vantle_docx/code_highlight.hpp"

#include <cstdio>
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

std::string hex6(Rgba c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.r, c.g, c.b);
    return buf;
}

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
    explicit SpanCollector(const Theme& theme) : theme_(theme) { lines_.emplace_back(); }

    void open(std::string_view scope) override { scopes_.emplace_back(scope); }
    void close() override {
        if (!scopes_.empty()) scopes_.pop_back();
    }
    void text(std::string_view text) override {
        bool ends_line = text.ends_with('\n');
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        if (!text.empty()) {
            const Style& style = style_now();
            HighlightedSpan span;
            if (style.foreground.a > 0) span.color = hex6(style.foreground);
            span.bold = style.font_style & kBold;
            span.italic = style.font_style & kItalic;
            // A piece that looks like the one before it joins it: same rendering, fewer runs.
            auto& line = lines_.back();
            if (!line.empty() && line.back().color == span.color && line.back().bold == span.bold &&
                line.back().italic == span.italic) {
                line.back().text += text;
            } else {
                span.text = std::string(text);
                line.push_back(std::move(span));
            }
        }
        if (ends_line) lines_.emplace_back();
    }

    std::vector<std::vector<HighlightedSpan>> lines() && {
        if (lines_.size() > 1 && lines_.back().empty()) lines_.pop_back();
        return std::move(lines_);
    }

private:
    const Style& style_now() {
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
    std::vector<std::string> scopes_;
    std::unordered_map<std::string, Style> cache_;
    std::vector<std::vector<HighlightedSpan>> lines_;
};

}  // namespace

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
    const Engine& e = engine();
    auto id = e.syntaxes.find_by_token(lookup_token(*language));
    if (!id || *id == e.syntaxes.plain_text() || e.syntaxes.name(*id) == "Plain Text") return std::nullopt;
    const Theme* theme = e.theme("InspiredGitHub");
    if (!theme) theme = e.theme("Solarized (light)");
    if (!theme) return std::nullopt;

    HighlightedBlock block;
    const auto& bg = theme->background();
    block.background = bg && bg->a != 0 && !(bg->r >= 246 && bg->g >= 246 && bg->b >= 246) ? hex6(*bg) : "F6F8FA";
    SpanCollector collector(*theme);
    if (!e.syntaxes.highlight_scopes(*id, code, collector)) return std::nullopt;
    block.lines = std::move(collector).lines();
    return block;
}

}  // namespace vantle_docx::code_highlight
