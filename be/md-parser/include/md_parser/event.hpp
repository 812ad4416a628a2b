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

// The parser's elements, in order, one X(name) each: TagKind is made from this list, and so are
// md_ast's container kinds, which give each of them the value of its tag.
// clang-format off
#define MD_PARSER_TAG_KINDS(X)  \
    X(Paragraph)                \
    X(Heading)                  \
    X(BlockQuote)               \
    X(CodeBlock)                \
    X(HtmlBlock)                \
    X(List)                     \
    X(Item)                     \
    X(FootnoteDefinition)       \
    X(DefinitionList)           \
    X(DefinitionListTitle)      \
    X(DefinitionListDefinition) \
    X(Table)                    \
    X(TableHead)                \
    X(TableRow)                 \
    X(TableCell)                \
    X(Emphasis)                 \
    X(Strong)                   \
    X(Strikethrough)            \
    X(Superscript)              \
    X(Subscript)                \
    X(Link)                     \
    X(Image)                    \
    X(MetadataBlock)
// clang-format on

enum class TagKind : std::uint8_t {
#define MD_PARSER_TAG_ENUMERATOR(name) name,
    MD_PARSER_TAG_KINDS(MD_PARSER_TAG_ENUMERATOR)
#undef MD_PARSER_TAG_ENUMERATOR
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
    Shortcut,  // [label]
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

// What a few start tags carry beyond their kind: link and image targets, fence info, footnote
// labels, heading attributes and table alignments. Kept out of line so events stay small.
struct TagPayload {
    CowStr dest_url;  // Link, Image
    CowStr title;     // Link, Image
    CowStr id;        // Link, Image: reference label or wiki target
    CowStr info;      // fenced CodeBlock
    CowStr label;     // FootnoteDefinition
    std::optional<CowStr> heading_id;
    std::vector<CowStr> classes;
    std::vector<HeadingAttribute> attributes;
    std::vector<Alignment> alignments;  // Table
};

// The plain fields of a tag, kept in one block: a tag's copies and moves copy them as a few words.
struct TagFields {
    TagKind kind = TagKind::Paragraph;
    std::uint8_t level = 0;                 // Heading: 1..6
    LinkType link_type = LinkType::Inline;  // Link, Image
    CodeBlockKind code_block_kind = CodeBlockKind::Indented;
    MetadataKind metadata_kind = MetadataKind::Yaml;
    std::optional<AlertKind> alert;  // BlockQuote
    bool ordered = false;            // List: see Tag::start_number
    std::uint32_t start_number = 0;  // list start numbers have at most nine digits
};

// What a start event carries; only the members of its kind are meaningful.
class Tag : private TagFields {
public:
    using TagFields::alert;
    using TagFields::code_block_kind;
    using TagFields::kind;
    using TagFields::level;
    using TagFields::link_type;
    using TagFields::metadata_kind;

    Tag() = default;
    // A copy owns a copy of the payload, wherever the payload it copies is kept.
    Tag(const Tag& other) : Tag() { *this = other; }
    Tag(Tag&& other) noexcept
        : TagFields(other.fields()),
          payload_lent_(std::exchange(other.payload_lent_, false)),
          payload_(std::exchange(other.payload_, nullptr)) {}
    Tag& operator=(const Tag& other) {
        if (this == &other) return *this;
        fields() = other.fields();
        drop_payload();
        if (other.payload_ != nullptr) payload_ = new TagPayload(*other.payload_);
        return *this;
    }
    Tag& operator=(Tag&& other) noexcept {
        if (this != &other) {
            drop_payload();
            take(other);
        }
        return *this;
    }
    ~Tag() { drop_payload(); }

    // Every member but the payload back to its default value.
    void reset_fields() noexcept { fields() = TagFields(); }

    // List (start and end): the first number of an ordered list, none for a bullet list.
    std::optional<std::uint64_t> start_number() const noexcept {
        return TagFields::ordered ? std::optional<std::uint64_t>(TagFields::start_number) : std::nullopt;
    }
    void set_start_number(std::optional<std::uint64_t> n) noexcept {
        TagFields::ordered = n.has_value();
        TagFields::start_number = n ? static_cast<std::uint32_t>(*n) : 0;
    }
    bool ordered() const noexcept { return TagFields::ordered; }

    const CowStr& dest_url() const noexcept { return payload_or_empty().dest_url; }
    const CowStr& title() const noexcept { return payload_or_empty().title; }
    const CowStr& id() const noexcept { return payload_or_empty().id; }
    const CowStr& info() const noexcept { return payload_or_empty().info; }
    const CowStr& label() const noexcept { return payload_or_empty().label; }
    const std::optional<CowStr>& heading_id() const noexcept { return payload_or_empty().heading_id; }
    const std::vector<CowStr>& classes() const noexcept { return payload_or_empty().classes; }
    const std::vector<HeadingAttribute>& attributes() const noexcept { return payload_or_empty().attributes; }
    const std::vector<Alignment>& alignments() const noexcept { return payload_or_empty().alignments; }

    // The payload to fill, made on first use.
    TagPayload& payload() {
        if (payload_ == nullptr) payload_ = new TagPayload();
        return *payload_;
    }
    bool has_payload() const noexcept { return payload_ != nullptr; }
    void clear_payload() noexcept { drop_payload(); }
    // Whether the tag owns its payload; else the payload is lent by a store that outlives the
    // tag (see `lend_payload`).
    bool owns_payload() const noexcept { return payload_ != nullptr && !payload_lent_; }
    // Hands the owned payload over (the tag is left without one), and takes one in: a caller
    // making many tags can so reuse payloads instead of allocating one per tag.
    std::unique_ptr<TagPayload> release_payload() noexcept {
        return owns_payload() ? std::unique_ptr<TagPayload>(std::exchange(payload_, nullptr)) : nullptr;
    }
    void adopt_payload(std::unique_ptr<TagPayload> payload) noexcept {
        drop_payload();
        payload_ = payload.release();
    }
    // A payload kept by a store that outlives the tag and every tag it is moved into: the tag
    // uses it and never frees it. `forget_payload` gives it back, the tag left without one.
    void lend_payload(TagPayload* payload) noexcept {
        drop_payload();
        payload_ = payload;
        payload_lent_ = true;
    }
    TagPayload* forget_payload() noexcept {
        payload_lent_ = false;
        return std::exchange(payload_, nullptr);
    }

private:
    TagFields& fields() noexcept { return *this; }
    const TagFields& fields() const noexcept { return *this; }
    const TagPayload& payload_or_empty() const noexcept {
        static const TagPayload kEmpty;
        return payload_ ? *payload_ : kEmpty;
    }
    void take(Tag& other) noexcept {
        fields() = other.fields();
        payload_ = std::exchange(other.payload_, nullptr);
        payload_lent_ = std::exchange(other.payload_lent_, false);
    }
    void drop_payload() noexcept {
        if (!payload_lent_) delete payload_;
        payload_ = nullptr;
        payload_lent_ = false;
    }

    bool payload_lent_ = false;  // `payload_` is kept by a store, not owned
    TagPayload* payload_ = nullptr;
};
static_assert(sizeof(Tag) == 24);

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
