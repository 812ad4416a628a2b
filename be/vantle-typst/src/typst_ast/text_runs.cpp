// Runs of note text as `#text` calls, with the highlight, superscript and subscript markers.

#include "vantle_typst/typst_ast.hpp"

#include "base/text/utf8.hpp"

#include <vector>

namespace vantle_typst::typst_ast {

namespace {

// The text as code points (invalid bytes as U+FFFD, which never is a marker).
std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_utf8(text, i);
        out += d.code_point;
        i += d.length;
    }
    return out;
}

std::string utf8_of(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) base::text::append_utf8(out, c);
    return out;
}

bool short_word(std::u32string_view inner) {
    if (inner.empty() || inner.size() > 6) return false;
    for (char32_t c : inner)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Where the next closer of each kind stands, from each position on: one backward pass, so
// every search of the scan below is a lookup and a run costs time linear in its length.
struct Closers {
    std::vector<std::size_t> super, tilde, pair, newline;

    explicit Closers(std::u32string_view t) {
        const std::size_t n = t.size();
        super.assign(n + 1, n);
        tilde.assign(n + 1, n);
        pair.assign(n + 1, n);
        newline.assign(n + 1, n);
        for (std::size_t k = n; k-- > 0;) {
            super[k] = super[k + 1];
            tilde[k] = tilde[k + 1];
            pair[k] = pair[k + 1];
            newline[k] = newline[k + 1];
            // A closing "^" or "~" has no "~" on either side.
            const bool free = (k == 0 || t[k - 1] != '~') && (k + 1 == n || t[k + 1] != '~');
            if (t[k] == '^' && free) super[k] = k;
            if (t[k] == '~' && free) tilde[k] = k;
            if (t[k] == '=' && k + 1 < n && t[k + 1] == '=') pair[k] = k;
            if (t[k] == '\n') newline[k] = k;
        }
    }
};

Nodes marked(std::u32string_view t) {
    const Closers closers(t);
    Nodes out;
    std::size_t i = 0, f = 0;
    const auto flush = [&] {
        if (i > f) append(out, str_arg_func("text", utf8_of(t.substr(f, i - f))));
    };
    while (i < t.size()) {
        const char32_t c = t[i];
        if (c == '=' && i + 1 < t.size() && t[i + 1] == '=' && i + 3 < t.size()) {
            // The first closing pair, unless a line ends before it.
            const std::size_t j = closers.pair[i + 2];
            if (j < t.size() && j < closers.newline[i + 2] && j > i + 2) {
                flush();
                append(out, content_func("highlight", marked(t.substr(i + 2, j - i - 2))));
                i = f = j + 2;
                continue;
            }
            ++i;
            continue;
        }
        if (c == '^' || c == '~') {
            const bool skip = i + 1 == t.size() ||
                              (c == '~' && ((i > 0 && t[i - 1] == '~') || (i + 1 < t.size() && t[i + 1] == '~')));
            if (skip) {
                ++i;
                continue;
            }
            const std::size_t j = (c == '^' ? closers.super : closers.tilde)[i + 1];
            if (j == t.size() || j == i + 1) {
                ++i;
                continue;
            }
            flush();
            const std::u32string_view inner = t.substr(i + 1, j - i - 1);
            const std::string_view name = c == '^' ? "super" : short_word(inner) ? "sub" : "strike";
            append(out, content_func(name, marked(inner)));
            i = f = j + 1;
            continue;
        }
        ++i;
    }
    i = t.size();
    flush();
    return out;
}

}  // namespace

Nodes text_nodes(std::string_view text) {
    if (text.empty()) return {};
    if (text.find('~') == std::string_view::npos && text.find('^') == std::string_view::npos &&
        text.find("==") == std::string_view::npos)
        return str_arg_func("text", text);
    return marked(code_points(text));
}

}  // namespace vantle_typst::typst_ast
