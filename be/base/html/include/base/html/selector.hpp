#pragma once
// CSS selectors, compiled once and matched against a Dom.
//
// Supported: type and `*`, `#id`, `.class`, `[attr]`, `[attr=v]` and the operators
// `~=`, `|=`, `^=`, `$=`, `*=` (with the `i` and `s` flags), the combinators descendant,
// `>`, `+` and `~`, selector lists, `:not()`, `:is()`, `:where()`, `:first-child`,
// `:last-child`, `:only-child`, the `-of-type` forms, `:nth-child()`, `:nth-last-child()`,
// `:nth-of-type()`, `:nth-last-of-type()`, `:empty`, `:root`, `:link`, `:any-link`,
// `:checked`, `:disabled`, `:enabled`; the user-action pseudo-classes (`:hover`, `:focus`,
// ...) parse and never match. Type and attribute names match HTML elements ASCII
// case-insensitively.

#include <memory>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "base/html/dom.hpp"

namespace base::html {

namespace detail {
struct SelectorList;
}

class Selector {
public:
    // The reason of a failure names what was expected and the byte offset, for example
    // "unexpected `)` at offset 3".
    static Result<Selector> parse(std::string_view text);
    // For selectors written in code: a text that does not parse stops the process.
    static Selector fixed(std::string_view text);

    bool matches(const Dom& dom, NodeId element) const;
    // Matching elements below `scope` (the scope itself excluded), in document order.
    std::vector<NodeId> select(const Dom& dom, NodeId scope) const;
    // The first of those, or no_node.
    NodeId select_first(const Dom& dom, NodeId scope) const;

private:
    explicit Selector(std::shared_ptr<const detail::SelectorList> list) : list_(std::move(list)) {}
    std::shared_ptr<const detail::SelectorList> list_;
};

}  // namespace base::html
