#include "fenced_meta.hpp"

#include <array>

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"

namespace vantle_markdown::fenced_meta {
namespace {

// What a byte tells of the character it starts: ASCII bytes are told by a table, as most info
// texts are ASCII; the others are decoded.
enum class ByteKind : unsigned char { Word, Space, NonAscii };
constexpr std::array<ByteKind, 256> byte_kinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (int c = 0; c < 256; ++c) {
        const bool space = c == ' ' || (c >= '\t' && c <= '\r');
        kinds[static_cast<std::size_t>(c)] = c >= 0x80 ? ByteKind::NonAscii : space ? ByteKind::Space : ByteKind::Word;
    }
    return kinds;
}();

ByteKind byte_kind(std::string_view text, std::size_t pos) { return byte_kinds[static_cast<unsigned char>(text[pos])]; }

// The non-ASCII character at `pos`: its byte length and whether it is White_Space.
struct WideChar {
    std::size_t length;
    bool space;
};
[[gnu::noinline]] WideChar wide_char_at(std::string_view text, std::size_t pos) {
    const base::text::Decoded d = base::text::decode_utf8(text, pos);
    return {d.length, base::text::is_white_space(d.code_point)};
}

// The next word at or after `pos`: its start and end, `pos` moved past it; start == end at the end.
struct Word {
    std::size_t start, end;
};
Word next_word(std::string_view text, std::size_t& pos) {
    while (pos < text.size()) {
        const ByteKind kind = byte_kind(text, pos);
        if (kind == ByteKind::Word) break;
        if (kind == ByteKind::Space) {
            ++pos;
            continue;
        }
        const WideChar c = wide_char_at(text, pos);
        if (!c.space) break;
        pos += c.length;
    }
    const std::size_t start = pos;
    while (pos < text.size()) {
        const ByteKind kind = byte_kind(text, pos);
        if (kind == ByteKind::Word) {
            ++pos;
            continue;
        }
        if (kind == ByteKind::Space) break;
        const WideChar c = wide_char_at(text, pos);
        if (c.space) break;
        pos += c.length;
    }
    return {start, pos};
}

}  // namespace

void ParsedFencedMeta::append_data_meta(std::string& out) const {
    out.reserve(out.size() + kind.size() + 1 + name.size());
    out += kind;
    out += '/';
    out += name;
}

void ParsedFencedMeta::append_lang(std::string& out) const {
    std::size_t pos = 0;
    bool first = true;
    for (Word w = next_word(lang, pos); w.start < w.end; w = next_word(lang, pos)) {
        if (!first) out += ' ';
        first = false;
        out += lang.substr(w.start, w.end - w.start);
    }
}

std::optional<ParsedFencedMeta> parse_info_string(std::string_view info) {
    std::size_t pos = 0;
    std::size_t lang_start = std::string_view::npos;
    std::size_t lang_end = 0;
    for (Word w = next_word(info, pos); w.start < w.end; w = next_word(info, pos)) {
        const std::string_view word = info.substr(w.start, w.end - w.start);
        const std::size_t slash = word.find('/');
        if (slash == std::string_view::npos) {
            if (lang_start == std::string_view::npos) lang_start = w.start;
            lang_end = w.end;
            continue;
        }
        if (slash == 0 || slash + 1 == word.size()) return std::nullopt;
        const std::string_view lang =
            lang_start == std::string_view::npos ? std::string_view() : info.substr(lang_start, lang_end - lang_start);
        return ParsedFencedMeta{word.substr(0, slash), word.substr(slash + 1), lang};
    }
    return std::nullopt;
}

}  // namespace vantle_markdown::fenced_meta
