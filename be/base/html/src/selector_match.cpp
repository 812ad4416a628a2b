// Matching compiled selectors against elements, right to left.

#include <cstdio>
#include <cstdlib>

#include "ascii_blank.hpp"
#include "base/html/selector.hpp"
#include "base/text/case.hpp"
#include "selector_ast.hpp"

namespace base::html {

namespace {

using detail::any_token;
using detail::AttrOp;
using detail::Combinator;
using detail::Complex;
using detail::Compound;
using detail::is_ascii_blank;
using detail::SelectorList;
using detail::SimpleSelector;
using detail::Structural;

// Tests one element at a time against a compiled list. A list passes when one of its complex
// selectors does; a complex selector starts at its rightmost compound and works back through
// parents or earlier siblings, and a compound needs every one of its tests to pass. Lists nested
// in :not() and :is() lead from simple_matches back into this function, which is why it is
// declared ahead. The public methods check that a node is an element before they enter here.
bool list_matches(const SelectorList& list, const Dom& dom, NodeId el);

bool equal(std::string_view a, std::string_view b, bool ignore_case) {
    return ignore_case ? base::text::eq_ignore_ascii_case(a, b) : a == b;
}

// Expects the attribute to be present already; only its value is judged here. Ignoring ASCII case
// never changes a length, so slices of want.size() bytes are right for both kinds of comparison.
bool attr_value_matches(const SimpleSelector& s, std::string_view v) {
    const std::string_view want = s.value;
    const bool ci = s.ignore_case;
    switch (s.op) {
        case AttrOp::Exists: return true;
        case AttrOp::Equals: return equal(v, want, ci);
        case AttrOp::Includes: {
            if (want.empty()) return false;
            // A value holding a blank can never equal a single blank-separated word, so it fails
            // before the tokens are looked at.
            for (char c : want) {
                if (is_ascii_blank(c)) return false;
            }
            return any_token(v, [&](std::string_view t) { return equal(t, want, ci); });
        }
        case AttrOp::DashMatch:
            // With want "en", both "en" and "en-US" pass, while "english" fails because v[2] is
            // 'g' and not '-'. The size test must come before v[want.size()] is read.
            return equal(v, want, ci) ||
                   (v.size() > want.size() && v[want.size()] == '-' && equal(v.substr(0, want.size()), want, ci));
        case AttrOp::Prefix:
            // An empty wanted value matches nothing for the prefix, suffix and substring
            // operators, although each string trivially starts with the empty string.
            return !want.empty() && v.size() >= want.size() && equal(v.substr(0, want.size()), want, ci);
        case AttrOp::Suffix:
            return !want.empty() && v.size() >= want.size() && equal(v.substr(v.size() - want.size()), want, ci);
        case AttrOp::Substring: {
            if (want.empty() || v.size() < want.size()) return false;
            if (!ci) return v.find(want) != std::string_view::npos;
            // The size test above guarantees at least one window; the bound lets the last one end
            // exactly at the end of v.
            for (std::size_t i = 0; i + want.size() <= v.size(); ++i) {
                if (equal(v.substr(i, want.size()), want, true)) return true;
            }
            return false;
        }
    }
    return false;
}

bool attr_matches(const SimpleSelector& s, const Dom& dom, NodeId el) {
    const bool html = dom.ns(el) == Namespace::Html;
    // On HTML elements the lower-cased name is compared, so [HREF] finds href; elsewhere, as in
    // SVG, the name must agree exactly as written, so that viewBox keeps its capital.
    const std::string_view name = html ? s.name_lower : s.name;
    for (const Attribute& a : dom.attrs(el)) {
        // Attributes in a namespace are passed over, and the first one with the right name decides
        // the result.
        if (a.ns == AttrNamespace::None && a.name == name) return attr_value_matches(s, a.value);
    }
    return false;
}

bool same_type(const Dom& dom, NodeId a, NodeId b) { return dom.ns(a) == dom.ns(b) && dom.name(a) == dom.name(b); }

// 1-based position among the element siblings (of the same type when asked), counted
// from the start or the end.
std::int64_t position(const Dom& dom, NodeId el, bool of_type, bool from_end) {
    std::int64_t index = 1;
    // Each call walks the siblings on one side of el, so its cost grows with their number.
    for (NodeId n = from_end ? dom.next_element_sibling(el) : dom.prev_element_sibling(el); n != no_node;
         n = from_end ? dom.next_element_sibling(n) : dom.prev_element_sibling(n)) {
        if (!of_type || same_type(dom, n, el)) ++index;
    }
    return index;
}

bool nth_matches(std::int64_t a, std::int64_t b, std::int64_t index) {
    // Handled apart because the modulo below would divide by zero.
    if (a == 0) return index == b;
    const std::int64_t diff = index - b;
    // True when index = a·n + b for some n >= 0. For -n+3, index 1 gives diff -2 and quotient 2, a
    // match; index 4 gives diff 1 and quotient -1, so only the first three positions pass.
    return diff % a == 0 && diff / a >= 0;
}

bool is_form_control(const Dom& dom, NodeId el) {
    if (dom.ns(el) != Namespace::Html) return false;
    const std::string_view n = dom.name(el);
    return n == "button" || n == "input" || n == "select" || n == "textarea" || n == "optgroup" || n == "option" ||
           n == "fieldset";
}

bool structural_matches(Structural s, const Dom& dom, NodeId el) {
    switch (s) {
        case Structural::Empty:
            for (NodeId c : dom.children(el)) {
                // Comments and zero-length text nodes do not count as content, but text made only
                // of blanks does.
                if (dom.is_element(c) || (dom.is_text(c) && !dom.text(c).empty())) return false;
            }
            return true;
        case Structural::Root: {
            // A top element of a fragment counts as root too, so a fragment can have several.
            const NodeKind k = dom.kind(dom.parent(el));
            return k == NodeKind::Document || k == NodeKind::Fragment;
        }
        case Structural::Link:
            return (dom.is_html_element(el, "a") || dom.is_html_element(el, "area")) && dom.has_attr(el, "href");
        case Structural::Checked:
            if (dom.is_html_element(el, "input")) {
                const auto type = dom.attr(el, "type");
                return type &&
                       (base::text::eq_ignore_ascii_case(*type, "checkbox") ||
                        base::text::eq_ignore_ascii_case(*type, "radio")) &&
                       dom.has_attr(el, "checked");
            }
            return dom.is_html_element(el, "option") && dom.has_attr(el, "selected");
        case Structural::Disabled: return is_form_control(dom, el) && dom.has_attr(el, "disabled");
        // Not the plain opposite of Disabled: an element that is no form control, such as a div,
        // matches neither.
        case Structural::Enabled: return is_form_control(dom, el) && !dom.has_attr(el, "disabled");
        case Structural::Never: return false;
    }
    return false;
}

bool simple_matches(const SimpleSelector& s, const Dom& dom, NodeId el) {
    switch (s.kind) {
        case SimpleSelector::Kind::Id: {
            const auto id = dom.attr(el, "id");
            return id && *id == s.name;
        }
        case SimpleSelector::Kind::Class: return dom.has_class(el, s.name);
        case SimpleSelector::Kind::Attr: return attr_matches(s, dom, el);
        case SimpleSelector::Kind::Nth: return nth_matches(s.a, s.b, position(dom, el, s.of_type, s.from_end));
        case SimpleSelector::Kind::Only:
            // First from both ends means there is no other sibling, or none of the same type.
            return position(dom, el, s.of_type, false) == 1 && position(dom, el, s.of_type, true) == 1;
        case SimpleSelector::Kind::Structural: return structural_matches(s.structural, dom, el);
        // inner is dereferenced unchecked; the parser sets it for each Not and Is it produces.
        case SimpleSelector::Kind::Not: return !list_matches(*s.inner, dom, el);
        case SimpleSelector::Kind::Is: return list_matches(*s.inner, dom, el);
    }
    return false;
}

bool compound_matches(const Compound& c, const Dom& dom, NodeId el) {
    if (!c.type.empty()) {
        const bool html = dom.ns(el) == Namespace::Html;
        // An HTML element is compared with the lower-cased type, others with the type as written.
        if (dom.name(el) != (html ? c.type_lower : c.type)) return false;
    }
    for (const SimpleSelector& s : c.tests) {
        if (!simple_matches(s, dom, el)) return false;
    }
    return true;
}

// Gives no_node when the parent is not an element, such as the document, which ends the ancestor
// walks.
NodeId parent_element(const Dom& dom, NodeId el) {
    const NodeId p = dom.parent(el);
    return dom.is_element(p) ? p : no_node;
}

// Whether compounds[0..=k] match with compounds[k] on `el`.
bool complex_matches(const Complex& c, std::size_t k, const Dom& dom, NodeId el) {
    if (!compound_matches(c.compounds[k], dom, el)) return false;
    // The leftmost compound has no combinator before it, so this return must precede the k - 1
    // index.
    if (k == 0) return true;
    switch (c.combinators[k - 1]) {
        case Combinator::Child: {
            const NodeId p = parent_element(dom, el);
            return p != no_node && complex_matches(c, k - 1, dom, p);
        }
        case Combinator::Descendant:
            for (NodeId p = parent_element(dom, el); p != no_node; p = parent_element(dom, p)) {
                // A failure further left moves on to the next ancestor instead of giving up. For
                // ".x > .y .z" the nearest .y may lack an .x parent while an outer .y has one.
                if (complex_matches(c, k - 1, dom, p)) return true;
            }
            return false;
        case Combinator::NextSibling: {
            const NodeId s = dom.prev_element_sibling(el);
            return s != no_node && complex_matches(c, k - 1, dom, s);
        }
        case Combinator::LaterSibling:
            for (NodeId s = dom.prev_element_sibling(el); s != no_node; s = dom.prev_element_sibling(s)) {
                if (complex_matches(c, k - 1, dom, s)) return true;
            }
            return false;
    }
    return false;
}

bool list_matches(const SelectorList& list, const Dom& dom, NodeId el) {
    for (const Complex& c : list.items) {
        // The parser puts at least one compound in each Complex, so the subtraction cannot wrap.
        if (complex_matches(c, c.compounds.size() - 1, dom, el)) return true;
    }
    return false;
}

}  // namespace

Result<Selector> Selector::parse(std::string_view text) {
    auto list = detail::parse_selector_list(text);
    if (!list) return std::unexpected(std::move(list.error()));
    return Selector(std::move(*list));
}

// For selectors written into the program: a syntax error prints the reason and aborts, so callers
// get no error to handle.
Selector Selector::fixed(std::string_view text) {
    auto parsed = parse(text);
    if (!parsed) {
        std::fprintf(stderr, "invalid built-in selector \"%.*s\": %s\n", static_cast<int>(text.size()), text.data(),
                     parsed.error().message().c_str());
        std::abort();
    }
    return std::move(*parsed);
}

bool Selector::matches(const Dom& dom, NodeId element) const {
    return dom.is_element(element) && list_matches(*list_, dom, element);
}

std::vector<NodeId> Selector::select(const Dom& dom, NodeId scope) const {
    std::vector<NodeId> out;
    for (NodeId n : dom.descendants(scope)) {
        // scope limits only which nodes are tested. Ancestors and siblings are followed without
        // regard to it, so the left part of a selector may match outside scope.
        if (dom.is_element(n) && list_matches(*list_, dom, n)) out.push_back(n);
    }
    return out;
}

// Stops at the first hit, giving the same node as the front of select() without testing the rest.
NodeId Selector::select_first(const Dom& dom, NodeId scope) const {
    for (NodeId n : dom.descendants(scope)) {
        if (dom.is_element(n) && list_matches(*list_, dom, n)) return n;
    }
    return no_node;
}

}  // namespace base::html
