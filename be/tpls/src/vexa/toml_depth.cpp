#include "toml_depth.hpp"

#include <algorithm>
#include <vector>

namespace tpls::vexa {
namespace {

bool is_bare_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

class DepthScan {
public:
    DepthScan(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

    std::optional<TomlPosition> run() {
        while (pos_ < text_.size()) {
            skip_blank();
            if (pos_ >= text_.size()) break;
            const char c = text_[pos_];
            if (c == '\n' || c == '\r') {
                ++pos_;
                continue;
            }
            if (c == '#') {
                skip_comment();
                continue;
            }
            if (c == '[') {
                ++pos_;
                if (at('[')) ++pos_;
                const std::size_t start = pos_;
                header_ = key_parts();
                if (header_ > limit_) return position(start);
                skip_line();
                continue;
            }
            const std::size_t start = pos_;
            const std::size_t depth = header_ + key_parts();
            if (depth > limit_) return position(start);
            if (at('=')) ++pos_;
            if (auto deep = value(depth)) return deep;
        }
        return std::nullopt;
    }

private:
    bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

    void skip_blank() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }

    void skip_comment() {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    }

    void skip_line() {
        while (pos_ < text_.size() && text_[pos_] != '\n') {
            if (text_[pos_] == '"' || text_[pos_] == '\'')
                skip_string();
            else
                ++pos_;
        }
    }

    // A string of any of the four kinds, from its opening quote; an unclosed one ends the text
    // (multi-line) or the line.
    void skip_string() {
        const char quote = text_[pos_];
        const bool escapes = quote == '"';
        const std::string_view triple = quote == '"' ? "\"\"\"" : "'''";
        if (text_.substr(pos_, 3) == triple) {
            pos_ += 3;
            while (pos_ < text_.size() && text_.substr(pos_, 3) != triple) pos_ += escapes && text_[pos_] == '\\' ? 2 : 1;
            pos_ = std::min(text_.size(), pos_ + 3);
            while (at(quote)) ++pos_;  // up to two quotes may close the body
            return;
        }
        ++pos_;
        while (pos_ < text_.size() && text_[pos_] != quote && text_[pos_] != '\n')
            pos_ += escapes && text_[pos_] == '\\' ? 2 : 1;
        if (at(quote)) ++pos_;
    }

    // The parts of a (dotted) key: bare or quoted, separated by dots.
    std::size_t key_parts() {
        std::size_t parts = 0;
        for (;;) {
            skip_blank();
            if (at('"') || at('\'')) {
                skip_string();
            } else if (pos_ < text_.size() && is_bare_key_char(text_[pos_])) {
                while (pos_ < text_.size() && is_bare_key_char(text_[pos_])) ++pos_;
            } else {
                return parts;
            }
            ++parts;
            skip_blank();
            if (!at('.')) return parts;
            ++pos_;
        }
    }

    // One value whose level is `depth`, with the inline tables and arrays inside it.
    std::optional<TomlPosition> value(std::size_t depth) {
        std::vector<std::pair<char, std::size_t>> open;  // '[' or '{' and the level it sits at
        std::size_t next = depth;                        // the level of the next value
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n' && open.empty()) return std::nullopt;
            if (c == '#') {
                skip_comment();
                continue;
            }
            if (c == '"' || c == '\'') {
                skip_string();
                continue;
            }
            const std::size_t start = pos_;
            ++pos_;
            if (c == '[' || c == '{') {
                if (next > limit_) return position(start);
                open.emplace_back(c, next);
                next = open.back().second + 1;
                if (c == '{') next = keyed(open.back().second);
                if (next > limit_) return position(start);
            } else if ((c == ']' || c == '}') && !open.empty()) {
                open.pop_back();
                if (open.empty()) next = depth;
            } else if (c == ',' && !open.empty()) {
                next = open.back().first == '{' ? keyed(open.back().second) : open.back().second + 1;
                if (next > limit_) return position(start);
            }
        }
        return std::nullopt;
    }

    // The level of a value after a key inside an inline table at `table`.
    std::size_t keyed(std::size_t table) {
        const std::size_t parts = key_parts();
        skip_blank();
        if (at('=')) ++pos_;
        return table + parts;
    }

    TomlPosition position(std::size_t offset) const {
        TomlPosition p;
        for (std::size_t i = 0; i < offset; ++i) {
            if (text_[i] == '\n') {
                ++p.line;
                p.column = 1;
            } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
                ++p.column;
            }
        }
        return p;
    }

    std::string_view text_;
    std::size_t limit_;
    std::size_t pos_ = 0;
    std::size_t header_ = 0;
};

}  // namespace

std::optional<TomlPosition> toml_too_deep(std::string_view text, std::size_t limit) {
    return DepthScan(text, limit).run();
}

}  // namespace tpls::vexa
