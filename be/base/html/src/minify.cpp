/*
 * Shrinks HTML and CSS text. HTML is parsed into a tree, walked to drop comments, drop or collapse
 * blanks and shrink style sheets, then written out again. CSS goes through a single left-to-right
 * pass without a parser, which the walk also uses for the content of style elements.
 */
#include "base/html/minify.hpp"

#include <array>
#include <vector>

#include "ascii_blank.hpp"
#include "base/html/dom.hpp"
#include "base/html/parse.hpp"
#include "base/html/serialize.hpp"

namespace base::html {

namespace {

using detail::is_ascii_blank;

// The walk does not go below these elements, so blanks and comments inside them stay; style is
// caught by an earlier branch, which rewrites its text.
constexpr std::array<std::string_view, 4> kVerbatim{"pre", "textarea", "script", "style"};
constexpr std::array<std::string_view, 36> kBlock{
    "address", "article", "aside",    "blockquote", "body",    "dd",     "details", "dialog", "div",
    "dl",      "dt",      "fieldset", "figcaption", "figure",  "footer", "form",    "h1",     "h2",
    "h3",      "h4",      "h5",       "h6",         "head",    "header", "hr",      "html",   "li",
    "main",    "nav",     "ol",       "p",          "section", "table",  "tbody",   "td",     "ul"};

bool is_one_of(std::string_view name, auto const& names) {
    for (std::string_view n : names) {
        if (n == name) return true;
    }
    return false;
}

// A missing sibling counts as a block, so blank text that comes first or last in its parent is
// dropped. Text and comment nodes do not count.
bool is_block(const Dom& dom, NodeId id) {
    if (id == no_node) return true;
    if (!dom.is_element(id)) return false;
    const std::string_view name = dom.name(id);
    return is_one_of(name, kBlock) || name == "tr" || name == "th" || name == "thead" || name == "tfoot";
}

// A run at either end also leaves one space, since it may separate words from a neighbouring
// inline element: "\n a \t b" gives " a b".
std::string collapse_blanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_blank = false;
    for (char c : text) {
        if (is_ascii_blank(c)) {
            if (!in_blank) out.push_back(' ');
            in_blank = true;
        } else {
            out.push_back(c);
            in_blank = false;
        }
    }
    return out;
}

bool all_blank(std::string_view text) {
    for (char c : text) {
        if (!is_ascii_blank(c)) return false;
    }
    return true;
}

// Walks with an explicit stack so deep trees cannot exhaust the thread's stack.
void minify_tree(Dom& dom, NodeId root) {
    std::vector<NodeId> stack{root};
    // Detached only after the walk, because the loop still needs the sibling links to step on and
    // to judge the blanks beside a node.
    std::vector<NodeId> removed;
    while (!stack.empty()) {
        const NodeId node = stack.back();
        stack.pop_back();
        for (NodeId child = dom.first_child(node); child != no_node; child = dom.next_sibling(child)) {
            switch (dom.kind(child)) {
                case NodeKind::Comment: removed.push_back(child); break;
                case NodeKind::Text:
                    if (all_blank(dom.text(child)) &&
                        (is_block(dom, dom.prev_sibling(child)) || is_block(dom, dom.next_sibling(child)))) {
                        removed.push_back(child);
                    } else {
                        dom.set_text(child, collapse_blanks(dom.text(child)));
                    }
                    break;
                case NodeKind::Element:
                    if (dom.name(child) == "style") {
                        std::string css = dom.text_content(child);
                        dom.set_text_content(child, minify_css(css));
                    } else if (!is_one_of(dom.name(child), kVerbatim)) {
                        stack.push_back(child);
                    }
                    break;
                default: break;
            }
        }
    }
    for (NodeId id : removed) dom.detach(id);
}

}  // namespace

std::string minify_css(std::string_view css) {
    std::string out;
    out.reserve(css.size());
    auto drop_trailing_blank = [&] {
        if (!out.empty() && out.back() == ' ') out.pop_back();
    };
    for (std::size_t i = 0; i < css.size(); ++i) {
        const char c = css[i];
        if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            const auto end = css.find("*/", i + 2);
            // Lands on the closing slash, which the loop's increment then passes; an unclosed
            // comment swallows the rest.
            i = end == std::string_view::npos ? css.size() : end + 1;
            continue;
        }
        if (c == '"' || c == '\'') {
            std::size_t j = i + 1;
            while (j < css.size() && css[j] != c) j += css[j] == '\\' ? 2 : 1;
            // Quoted text keeps its blanks. A backslash at the very end carries j past the input,
            // hence the clamp.
            out.append(css.substr(i, std::min(j + 1, css.size()) - i));
            i = j;
            continue;
        }
        if (is_ascii_blank(c)) {
            if (!out.empty() && out.back() != ' ' && !std::string_view("{};,:>").contains(out.back()))
                out.push_back(' ');
            continue;
        }
        // The colon is left out because the blank in "a :hover" is a descendant combinator. So "a
        // { color : red ; }" becomes "a{color :red}".
        if (std::string_view("{};,>").contains(c)) drop_trailing_blank();
        if (c == '}' && !out.empty() && out.back() == ';') out.pop_back();
        out.push_back(c);
    }
    drop_trailing_blank();
    return out;
}

std::string minify_html(std::string_view html) {
    Dom dom = parse_fragment(html, "body");
    // Both the walk and the output start from this element, whose own tags are not written.
    const NodeId top = dom.first_child(dom.root());
    minify_tree(dom, top);
    return inner_html(dom, top);
}

}  // namespace base::html
