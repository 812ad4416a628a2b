#pragma once
// Attribute groups in braces ({#tag .class key=value}) and inline sections ({...}#text#):
// a small grammar over located text that yields raw items with their byte offsets.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace md_ext_attr::extend_attr {

// A slice of the parsed input that knows its byte offset from the start of the parsed
// string and its line number (1-based).
struct Located {
    std::string_view text;
    std::size_t offset = 0;
    std::uint32_t line = 1;

    std::size_t end_offset() const noexcept { return offset + text.size(); }
    // The part from byte `pos` on (pos <= text.size()), with offset and line carried along.
    Located advance(std::size_t pos) const noexcept;
    // The part [pos, pos + len).
    Located slice(std::size_t pos, std::size_t len) const noexcept;
};

// One entry of a group. Tag items ("#name") and class items (".name") keep their marker
// character in the key and have no value; a quoted value is the text between its quotes,
// escapes left as written.
struct Item {
    Located key;
    std::optional<Located> value;
};

// One inline section: its items and the text between "}#" and the closing "#".
struct InlineToken {
    std::vector<Item> items;
    Located inner;
};

enum class AttrTokenKind : std::uint8_t { Brace, Key, Equals, Value, Tag, Class, Other };

// A highlighting token of a whole group text; offsets into that text.
struct AttrToken {
    AttrTokenKind kind = AttrTokenKind::Other;
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const AttrToken&, const AttrToken&) = default;
};

// One entry of a failure trail: where, and what was expected there.
struct TrailEntry {
    enum class Kind : std::uint8_t { Label, Char, Primitive };
    Kind kind = Kind::Label;
    std::size_t offset = 0;
    std::string_view what;  // rule label or primitive name; for Char the expected character
};

struct ParseError {
    std::vector<TrailEntry> trail;
};

template <class T>
struct Parsed {
    T value;
    Located rest;
};

template <class T>
using ParseResult = std::expected<Parsed<T>, ParseError>;

// The items of a group without its braces. The whole input need not be used: check `rest`.
ParseResult<std::vector<Item>> parse_extend_attrs_inner(Located input);
// The same reading into `items`, which it clears first, for a caller that reads many groups
// into one buffer; returns the part of the input after the items.
Located read_extend_attrs_inner(Located input, std::vector<Item>& items);

// A whole group in braces at the start of `text`; what follows the closing brace is the rest.
ParseResult<std::vector<Item>> parse_extend_attrs_from_str(std::string_view text);

// The first inline section of `input`, with its start and the offset just after its closing
// "#", both relative to `input`.
struct FoundSection {
    InlineToken token;
    std::size_t start = 0;
    std::size_t end = 0;
};
std::expected<FoundSection, ParseError> find_inline_section(Located input);
// The same search for a caller that needs no reason when there is none.
std::optional<FoundSection> next_inline_section(Located input);
// The same search with the section's items read into `items`, which it clears first, for a
// caller that reads many sections into one buffer.
struct SectionPlace {
    Located inner;  // the text between "}#" and the closing "#"
    std::size_t start = 0;
    std::size_t end = 0;
};
std::optional<SectionPlace> next_inline_section(Located input, std::vector<Item>& items);

// The tokens of a whole group text "{...}", or nothing when it is not one valid group.
std::optional<std::vector<AttrToken>> tokenize_extend_attrs_braces(std::string_view group);
// The tokens of a whole group text "{...}" whose items were read with offsets into it.
std::vector<AttrToken> tokens_of_group(std::string_view group, const std::vector<Item>& items);

}  // namespace md_ext_attr::extend_attr
