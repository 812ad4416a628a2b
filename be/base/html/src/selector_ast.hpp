#pragma once
// The compiled form of a selector list.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/err/error.hpp"

namespace base::html::detail {

struct SelectorList;

enum class AttrOp : std::uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };

enum class Structural : std::uint8_t { Empty, Root, Link, Checked, Disabled, Enabled, Never };

struct SimpleSelector {
    enum class Kind : std::uint8_t { Id, Class, Attr, Nth, Only, Structural, Not, Is };
    Kind kind = Kind::Id;
    // Id, Class: the name; Attr: the attribute name as written and in ASCII lower case.
    std::string name;
    std::string name_lower;
    // Attr
    AttrOp op = AttrOp::Exists;
    std::string value;
    bool ignore_case = false;
    // Nth: a·n + b, counted among siblings (of the same type for Nth and Only) and/or from the end.
    std::int64_t a = 0;
    std::int64_t b = 0;
    bool of_type = false;
    bool from_end = false;
    Structural structural = Structural::Never;
    // Not, Is
    std::shared_ptr<const SelectorList> inner;
};

struct Compound {
    // Empty for the universal selector.
    std::string type;
    std::string type_lower;
    std::vector<SimpleSelector> tests;
};

enum class Combinator : std::uint8_t { Descendant, Child, NextSibling, LaterSibling };

// Compounds left to right; combinators[i] joins compounds[i] and compounds[i + 1].
struct Complex {
    std::vector<Compound> compounds;
    std::vector<Combinator> combinators;
};

struct SelectorList {
    std::vector<Complex> items;
};

Result<std::shared_ptr<const SelectorList>> parse_selector_list(std::string_view text);

}  // namespace base::html::detail
