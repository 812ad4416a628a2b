#include "base/html/serialize.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/mem/short_copy.hpp"

namespace base::html {

namespace {

// A replacement of known length copied as words.
template <std::size_t N>
char* put_literal(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

// Text escaped from `at`, which has room for five bytes a byte of it (`&` takes five); the end
// of what it wrote. The runs without a byte to escape are found a word at a time and copied as
// words.
char* put_escaped_text(char* at, std::string_view text) {
    for (std::size_t i = 0;;) {
        const std::size_t special = escape_scan::next_special<escape_scan::TextSpecials>(text, i);
        at = base::mem::copy_short(at, std::string_view(text.data() + i, special - i));
        if (special == text.size()) return at;
        i = special + 1;
        switch (text[special]) {
            case '&': at = put_literal(at, "&amp;"); break;
            case '<': at = put_literal(at, "&lt;"); break;
            case '>': at = put_literal(at, "&gt;"); break;
            default:
                if (i < text.size() && text[i] == '\xA0') {
                    at = put_literal(at, "&nbsp;");
                    ++i;
                } else {
                    *at++ = text[special];
                }
                break;
        }
    }
}

// Texts are escaped in pieces of at most this many bytes, each written in one step into room
// for its longest escaping: the room asked of the output stays small for a long text.
constexpr std::size_t escape_piece_size = 4096;

// The text from its first byte that may need escaping, `first`, on: the clean run before it
// copied as it is, the rest escaped in pieces. Out of line: the texts without a byte to escape,
// the most, are copied without saving the registers this loop needs.
[[gnu::noinline]] void escape_text_from(std::string_view text, std::size_t first, std::string& out) {
    out.append(text.substr(0, first));
    text.remove_prefix(first);
    while (!text.empty()) {
        std::size_t piece = std::min(text.size(), escape_piece_size);
        // A no-break space is not split between two pieces: a piece ends in another byte.
        while (piece < text.size() && text[piece - 1] == '\xC2') ++piece;
        const std::size_t start = out.size();
        out.resize_and_overwrite(start + 5 * piece, [&](char* data, std::size_t) {
            return static_cast<std::size_t>(put_escaped_text(data + start, text.substr(0, piece)) - data);
        });
        text.remove_prefix(piece);
    }
}

// Texts of at most this many bytes without a byte to escape are copied without a call where the
// output has the room for them; the longer ones are appended.
constexpr std::size_t short_clean_text = 16;

void escape_text(std::string_view text, std::string& out) {
    const std::size_t first = escape_scan::next_special<escape_scan::TextSpecials>(text, 0);
    if (first != text.size()) return escape_text_from(text, first, out);
    const std::size_t start = out.size();
    const std::size_t end = start + text.size();
    if (text.size() > short_clean_text || end > out.capacity()) {
        out.append(text);
        return;
    }
    // The size is worked out here: the second argument may be the string's new capacity. The
    // output is seen to have the room, so the call saves no registers for its growth.
    out.resize_and_overwrite(end, [&](char* data, std::size_t) {
        base::mem::copy_short(data + start, text);
        return end;
    });
}

}  // namespace

namespace escape_scan {

char* put_escaped_attribute_from(char* at, std::string_view value, std::size_t i) {
    for (;;) {
        const std::size_t special = next_special<AttributeSpecials>(value, i);
        at = base::mem::copy_short(at, std::string_view(value.data() + i, special - i));
        if (special == value.size()) return at;
        const char c = value[special];
        i = special + 1;
        if (c == '&') {
            at = put_literal(at, "&amp;");
        } else if (c == '"') {
            at = put_literal(at, "&quot;");
        } else if (i < value.size() && value[i] == '\xA0') {
            at = put_literal(at, "&nbsp;");
            ++i;
        } else {
            *at++ = c;
        }
    }
}

}  // namespace escape_scan

namespace {

bool is_raw_text_parent(const Dom& dom, NodeId text) {
    const NodeId p = dom.parent(text);
    return dom.is_element(p) && dom.ns(p) == Namespace::Html && is_raw_text_element(dom.name(p));
}

bool is_void(const Dom& dom, NodeId el) { return dom.ns(el) == Namespace::Html && is_void_element(dom.name(el)); }

class Writer {
public:
    Writer(const Dom& dom, std::string& out) : dom_(dom), out_(out) {}

    // Writes the node's start (or the whole node for a leaf); true when its children and
    // end tag follow.
    bool open(NodeId id) {
        switch (dom_.kind(id)) {
            case NodeKind::Element:
                out_.push_back('<');
                out_.append(dom_.name(id));
                for (const Attribute& a : dom_.attrs(id)) {
                    out_.push_back(' ');
                    const std::string_view prefix = a.prefix();
                    if (!prefix.empty()) {
                        out_.append(prefix);
                        out_.push_back(':');
                    }
                    out_.append(a.name);
                    out_.append("=\"");
                    append_escaped_attribute(a.value, out_);
                    out_.push_back('"');
                }
                out_.push_back('>');
                return !is_void(dom_, id);
            case NodeKind::Text:
                if (is_raw_text_parent(dom_, id))
                    out_.append(dom_.text(id));
                else
                    escape_text(dom_.text(id), out_);
                return false;
            case NodeKind::Comment:
                out_.append("<!--");
                out_.append(dom_.text(id));
                out_.append("-->");
                return false;
            case NodeKind::Doctype:
                out_.append("<!DOCTYPE ");
                out_.append(dom_.name(id));
                out_.push_back('>');
                return false;
            case NodeKind::ProcessingInstruction:
                out_.append("<?");
                out_.append(dom_.name(id));
                out_.push_back(' ');
                out_.append(dom_.text(id));
                out_.push_back('>');
                return false;
            case NodeKind::Document:
            case NodeKind::Fragment: return true;
            case NodeKind::None: return false;
        }
        return false;
    }

    void close(NodeId id) {
        if (!dom_.is_element(id)) return;
        out_.append("</");
        out_.append(dom_.name(id));
        out_.push_back('>');
    }

    // The children of `top`, in document order, without recursion.
    void children(NodeId top) {
        NodeId cur = dom_.first_child(top);
        while (cur != no_node) {
            const bool descend = open(cur);
            if (descend) {
                if (const NodeId child = dom_.first_child(cur)) {
                    cur = child;
                    continue;
                }
                close(cur);
            }
            while (true) {
                if (const NodeId next = dom_.next_sibling(cur)) {
                    cur = next;
                    break;
                }
                cur = dom_.parent(cur);
                if (cur == top || cur == no_node) {
                    cur = no_node;
                    break;
                }
                close(cur);
            }
        }
    }

private:
    const Dom& dom_;
    std::string& out_;
};

}  // namespace

bool is_void_element(std::string_view n) {
    switch (n.size()) {
        case 2: return n == "br" || n == "hr";
        case 3: return n == "col" || n == "img" || n == "wbr";
        case 4: return n == "area" || n == "base" || n == "link" || n == "meta";
        case 5: return n == "embed" || n == "frame" || n == "input" || n == "param" || n == "track";
        case 6: return n == "keygen" || n == "source";
        case 7: return n == "bgsound";
        case 8: return n == "basefont";
        default: return false;
    }
}

// Scripting is off, as in the parser, so noscript content is ordinary markup.
bool is_raw_text_element(std::string_view n) {
    switch (n.size()) {
        case 3: return n == "xmp";
        case 5: return n == "style";
        case 6: return n == "iframe" || n == "script";
        case 7: return n == "noembed";
        case 8: return n == "noframes";
        case 9: return n == "plaintext";
        default: return false;
    }
}

void append_escaped_text(std::string_view text, std::string& out) { escape_text(text, out); }

void append_escaped_attribute(std::string_view value, std::string& out) {
    const std::size_t start = out.size();
    out.resize_and_overwrite(start + max_escaped_attribute_size(value.size()), [&](char* data, std::size_t) {
        return static_cast<std::size_t>(put_escaped_attribute(data + start, value) - data);
    });
}

void append_inner_html(const Dom& dom, NodeId node, std::string& out) {
    // Void elements have no content to write, even when children were attached to them.
    if (dom.is_element(node) && is_void(dom, node)) return;
    Writer(dom, out).children(node);
}

void append_outer_html(const Dom& dom, NodeId node, std::string& out) {
    Writer w(dom, out);
    const NodeKind kind = dom.kind(node);
    if (kind == NodeKind::Document || kind == NodeKind::Fragment) {
        w.children(node);
        return;
    }
    if (!w.open(node)) return;
    w.children(node);
    w.close(node);
}

std::string inner_html(const Dom& dom, NodeId node) {
    std::string out;
    append_inner_html(dom, node, out);
    return out;
}

std::string outer_html(const Dom& dom, NodeId node) {
    std::string out;
    append_outer_html(dom, node, out);
    return out;
}

}  // namespace base::html
