#include "base/html/parse.hpp"

#include <gumbo.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ascii_blank.hpp"
#include "base/mem/arena.hpp"
#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "nesting_limit.hpp"

namespace base::html {

// Appends nodes under a known parent without the checks of the public linking calls:
// the tree being converted cannot form cycles.
class DomBuilder {
public:
    explicit DomBuilder(Dom& dom) : dom_(dom) {}

    NodeId append(NodeId parent, Dom::Node node) {
        const NodeId id = dom_.push(std::move(node));
        dom_.link_before(parent, no_node, id);
        return id;
    }

    static Dom::Node element(std::string name, Namespace ns, std::vector<Attribute> attrs) {
        Dom::Node n;
        n.kind = NodeKind::Element;
        n.ns = ns;
        n.name = std::move(name);
        n.attrs = std::move(attrs);
        return n;
    }

    static Dom::Node leaf(NodeKind kind, std::string text) {
        Dom::Node n;
        n.kind = kind;
        if (kind == NodeKind::Doctype)
            n.name = std::move(text);
        else
            n.text = std::move(text);
        return n;
    }

private:
    Dom& dom_;
};

namespace {

Namespace namespace_of(GumboNamespaceEnum ns) {
    switch (ns) {
        case GUMBO_NAMESPACE_SVG: return Namespace::Svg;
        case GUMBO_NAMESPACE_MATHML: return Namespace::MathMl;
        default: return Namespace::Html;
    }
}

// A tag name as the tokenizer reads it: ASCII lower-cased, NUL and invalid UTF-8 as U+FFFD.
std::string raw_tag_name(std::string_view raw) {
    std::string name = base::text::ascii_lowercase(raw);
    if (name.find('\0') == std::string::npos && base::text::is_valid_utf8(name)) return name;
    std::string out;
    for (char c : base::text::from_utf8_lossy(name)) {
        if (c == '\0')
            base::text::append_utf8(out, base::text::replacement_character);
        else
            out.push_back(c);
    }
    return out;
}

std::string element_name(const GumboElement& el) {
    GumboStringPiece piece = el.original_tag;
    if (piece.length != 0) {
        gumbo_tag_from_original_text(&piece);
        if (el.tag_namespace == GUMBO_NAMESPACE_SVG) {
            if (const char* fixed = gumbo_normalize_svg_tagname(&piece)) return fixed;
        }
        if (el.tag == GUMBO_TAG_UNKNOWN || el.tag_namespace != GUMBO_NAMESPACE_HTML) {
            // The raw name ends at white space or "/" (a self-closing mark).
            std::size_t n = 0;
            while (n < piece.length) {
                const char c = piece.data[n];
                if (detail::is_ascii_blank(c) || c == '/' || c == '>') break;
                ++n;
            }
            if (n != 0) return raw_tag_name(std::string_view(piece.data, n));
        }
    }
    return gumbo_normalized_tagname(el.tag);
}

std::vector<Attribute> element_attributes(const GumboElement& el) {
    std::vector<Attribute> out;
    out.reserve(el.attributes.length);
    for (unsigned i = 0; i < el.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
        Attribute attr;
        std::string_view name = a->name;
        switch (a->attr_namespace) {
            case GUMBO_ATTR_NAMESPACE_XLINK: attr.ns = AttrNamespace::XLink; break;
            case GUMBO_ATTR_NAMESPACE_XML: attr.ns = AttrNamespace::Xml; break;
            case GUMBO_ATTR_NAMESPACE_XMLNS: attr.ns = AttrNamespace::Xmlns; break;
            default: attr.ns = AttrNamespace::None; break;
        }
        if (attr.ns != AttrNamespace::None) {
            if (const auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
        }
        attr.name = name;
        attr.value = a->value;
        out.push_back(std::move(attr));
    }
    // The tokenizer has already dropped repeated names.
    std::stable_sort(out.begin(), out.end(), attribute_less);
    return out;
}

// Converts the children of `from` under `to`, depth first without recursion.
void convert_children(DomBuilder& builder, const GumboNode* from, NodeId to) {
    struct Frame {
        const GumboVector* children;
        unsigned next;
        NodeId parent;
    };
    auto children_of = [](const GumboNode* n) -> const GumboVector* {
        if (n->type == GUMBO_NODE_DOCUMENT) return &n->v.document.children;
        if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) return &n->v.element.children;
        return nullptr;
    };
    std::vector<Frame> stack;
    stack.push_back({children_of(from), 0, to});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.children == nullptr || top.next >= top.children->length) {
            stack.pop_back();
            continue;
        }
        const auto* node = static_cast<const GumboNode*>(top.children->data[top.next++]);
        const NodeId parent = top.parent;
        switch (node->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboElement& el = node->v.element;
                const NodeId id = builder.append(
                    parent,
                    DomBuilder::element(element_name(el), namespace_of(el.tag_namespace), element_attributes(el)));
                stack.push_back({&el.children, 0, id});
                break;
            }
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                builder.append(parent, DomBuilder::leaf(NodeKind::Text, node->v.text.text));
                break;
            case GUMBO_NODE_COMMENT:
                builder.append(parent, DomBuilder::leaf(NodeKind::Comment, node->v.text.text));
                break;
            case GUMBO_NODE_DOCUMENT: break;
        }
    }
}

// The parser's allocator and deallocator over the arena `arena` points to. What the parser frees
// during the parse stays taken until the arena ends: a parse of a page of rendered notes holds
// about twenty times its input. A request of no bytes gets one, so that every piece has an address
// of its own, as from malloc.
void* allocate_in_arena(void* arena, std::size_t bytes) {
    return static_cast<base::mem::Arena*>(arena)->allocate(std::max<std::size_t>(bytes, 1), alignof(std::max_align_t));
}
void free_in_arena(void*, void*) {}

Dom parse(std::string_view html, GumboTag context, NodeKind root_kind) {
    const std::optional<std::string> shallower = without_too_deep_start_tags(html);
    if (shallower) html = *shallower;
    // The parser's output lives in the arena, and goes with it once the DOM is built.
    base::mem::Arena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &allocate_in_arena;
    options.deallocator = &free_in_arena;
    options.userdata = &arena;
    options.max_errors = 0;  // parse errors are not reported; do not collect them
    options.fragment_context = context;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    const GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    Dom dom = root_kind == NodeKind::Document ? Dom::document() : Dom::fragment();
    if (!output) return dom;
    DomBuilder builder(dom);
    const GumboDocument& doc = output->document->v.document;
    if (root_kind == NodeKind::Document && doc.has_doctype) {
        builder.append(dom.root(), DomBuilder::leaf(NodeKind::Doctype, doc.name ? doc.name : ""));
    }
    convert_children(builder, output->document, dom.root());
    return dom;
}

}  // namespace

Dom parse_document(std::string_view html) { return parse(html, GUMBO_TAG_LAST, NodeKind::Document); }

Dom parse_fragment(std::string_view html, std::string_view context) {
    const std::string name = base::text::ascii_lowercase(context);
    GumboTag tag = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
    if (tag == GUMBO_TAG_LAST) tag = GUMBO_TAG_UNKNOWN;
    return parse(html, tag, NodeKind::Fragment);
}

}  // namespace base::html
