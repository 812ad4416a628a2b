#include "fenced_meta.hpp"

#include <algorithm>
#include <array>

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"

namespace vantle_markdown::fenced_meta {
namespace {

// What a byte tells of the character it starts: ASCII bytes are told by a table, as most info
// texts are ASCII; the others are decoded.
enum class ByteKind : unsigned char { Word, Slash, Space, NonAscii };
constexpr std::array<ByteKind, 256> byte_kinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (int c = 0; c < 256; ++c) {
        const bool space = c == ' ' || (c >= '\t' && c <= '\r');
        kinds[static_cast<std::size_t>(c)] = c >= 0x80  ? ByteKind::NonAscii
                                             : space    ? ByteKind::Space
                                             : c == '/' ? ByteKind::Slash
                                                        : ByteKind::Word;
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

// The next word at or after `pos`: its start, end and first slash (npos without one), `pos`
// moved past it; start == end at the end.
struct Word {
    std::size_t start, end, slash;
};
Word next_word(std::string_view text, std::size_t& pos) {
    while (pos < text.size()) {
        const ByteKind kind = byte_kind(text, pos);
        if (kind == ByteKind::Word || kind == ByteKind::Slash) break;
        if (kind == ByteKind::Space) {
            ++pos;
            continue;
        }
        const WideChar c = wide_char_at(text, pos);
        if (!c.space) break;
        pos += c.length;
    }
    Word word{pos, pos, std::string_view::npos};
    while (pos < text.size()) {
        const ByteKind kind = byte_kind(text, pos);
        if (kind == ByteKind::Word) {
            ++pos;
            continue;
        }
        if (kind == ByteKind::Slash) {
            if (word.slash == std::string_view::npos) word.slash = pos;
            ++pos;
            continue;
        }
        if (kind == ByteKind::Space) break;
        const WideChar c = wide_char_at(text, pos);
        if (c.space) break;
        pos += c.length;
    }
    word.end = pos;
    return word;
}

}  // namespace

void ParsedFencedMeta::append_data_meta(std::string& out) const {
    out += kind;
    out += '/';
    out += name;
}

void ParsedFencedMeta::append_lang(std::string& out) const {
    // Mostly one ASCII word, appended as it is.
    if (std::all_of(lang.begin(), lang.end(), [](char c) {
            const ByteKind kind = byte_kinds[static_cast<unsigned char>(c)];
            return kind == ByteKind::Word || kind == ByteKind::Slash;
        })) {
        out += lang;
        return;
    }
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
        if (w.slash == std::string_view::npos) {
            if (lang_start == std::string_view::npos) lang_start = w.start;
            lang_end = w.end;
            continue;
        }
        if (w.slash == w.start || w.slash + 1 == w.end) return std::nullopt;
        const std::string_view lang =
            lang_start == std::string_view::npos ? std::string_view() : info.substr(lang_start, lang_end - lang_start);
        return ParsedFencedMeta{info.substr(w.start, w.slash - w.start), info.substr(w.slash + 1, w.end - w.slash - 1),
                                lang};
    }
    return std::nullopt;
}

}  // namespace vantle_markdown::fenced_meta
