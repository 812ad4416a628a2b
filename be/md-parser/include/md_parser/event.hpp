#pragma once
// The parser's events: container starts and ends, and leaves, each with its source byte range.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "md_parser/cow_str.hpp"

namespace md_parser {

// Byte offsets into the UTF-8 source, end exclusive.
struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// md_ast::ContainerKind lists these in the same order; add new tags at the end of both.
enum class TagKind : std::uint8_t {
    Paragraph,
    Heading,
    BlockQuote,
    CodeBlock,
    HtmlBlock,
    List,
    Item,
    FootnoteDefinition,
    DefinitionList,
    DefinitionListTitle,
    DefinitionListDefinition,
    Table,
    TableHead,
    TableRow,
    TableCell,
    Emphasis,
    Strong,
    Strikethrough,
    Superscript,
    Subscript,
    Link,
    Image,
    MetadataBlock,
};

enum class EventKind : std::uint8_t {
    Start,
    End,
    Text,
    Code,
    InlineMath,
    DisplayMath,
    Html,
    InlineHtml,
    FootnoteReference,
    SoftBreak,
    HardBreak,
    Rule,
    TaskListMarker,
};

enum class LinkType : std::uint8_t {
    Inline,            // [text](dest "title")
    Reference,         // [text][label]
    ReferenceUnknown,  // [text][label], label supplied by the broken-link callback
    Collapsed,         // [label][]
    CollapsedUnknown,
    Shortcut,          // [label]
    ShortcutUnknown,
    Autolink,          // <scheme:...>
    Email,             // <user@host>
    WikiLink,          // [[target]]
    WikiLinkWithText,  // [[target|text]]
};

enum class Alignment : std::uint8_t { None, Left, Center, Right };
enum class AlertKind : std::uint8_t { Note, Tip, Important, Warning, Caution };
enum class CodeBlockKind : std::uint8_t { Indented, Fenced };
enum class MetadataKind : std::uint8_t { Yaml, Plus };

struct HeadingAttribute {
    CowStr key;
    std::optional<CowStr> value;
};

// Heading attributes and table alignments: rare, so kept out of line and shared.
struct TagExtras {
    std::optional<CowStr> heading_id;
    std::vector<CowStr> classes;
    std::vector<HeadingAttribute> attributes;
    std::vector<Alignment> alignments;
};

// What a start event carries; only the members of its kind are meaningful.
struct Tag {
    TagKind kind = TagKind::Paragraph;
    std::uint8_t level = 0;                     // Heading: 1..6
    LinkType link_type = LinkType::Inline;      // Link, Image
    CodeBlockKind code_block_kind = CodeBlockKind::Indented;
    MetadataKind metadata_kind = MetadataKind::Yaml;
    std::optional<AlertKind> alert;             // BlockQuote
    std::optional<std::uint64_t> start_number;  // List: ordered lists only
    CowStr dest_url;                            // Link, Image
    CowStr title;                               // Link, Image
    CowStr id;                                  // Link, Image: reference label or wiki target
    CowStr info;                                // fenced CodeBlock
    CowStr label;                               // FootnoteDefinition
    std::shared_ptr<const TagExtras> extras;    // Heading attributes, Table alignments

    bool ordered() const noexcept { return start_number.has_value(); }
    const std::optional<CowStr>& heading_id() const noexcept { return extras_or_empty().heading_id; }
    const std::vector<CowStr>& classes() const noexcept { return extras_or_empty().classes; }
    const std::vector<HeadingAttribute>& attributes() const noexcept { return extras_or_empty().attributes; }
    const std::vector<Alignment>& alignments() const noexcept { return extras_or_empty().alignments; }

private:
    const TagExtras& extras_or_empty() const noexcept {
        static const TagExtras kEmpty;
        return extras ? *extras : kEmpty;
    }
};

struct Event {
    EventKind kind = EventKind::Text;
    bool checked = false;  // TaskListMarker
    Range range;
    Tag tag;      // Start; End carries the kind (and heading level) only
    CowStr text;  // Text, Code, InlineMath, DisplayMath, Html, InlineHtml; FootnoteReference label

    bool is_start(TagKind k) const noexcept { return kind == EventKind::Start && tag.kind == k; }
    bool is_end(TagKind k) const noexcept { return kind == EventKind::End && tag.kind == k; }
};

// One link reference definition: [label]: destination "title".
struct ReferenceDefinition {
    CowStr label;  // between the brackets, escapes and character references resolved
    CowStr dest;
    CowStr title;
    Range range;
};

}  // namespace md_parser
