#pragma once
// The syntax tree of one note: containers, leaves and markers with source byte ranges into one
// shared copy of the text. Text-bearing leaves keep only their range; read text with text_at.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "md_ast/ext_attrs.hpp"
#include "md_ast/tree.hpp"
#include "md_parser/event.hpp"
#include "md_parser/options.hpp"

namespace md_ast::ast {

using md_ast::ext_attrs::ExtAttrs;

// The parser's 23 elements in its order, then the inline section made by the attribute pass.
enum class ContainerKind : std::uint8_t {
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
    ExtSpan,
};

// Tags become containers by value, so both lists must agree on every one of them.
constexpr bool same(ContainerKind c, md_parser::TagKind t) { return static_cast<int>(c) == static_cast<int>(t); }
static_assert(same(ContainerKind::Paragraph, md_parser::TagKind::Paragraph) &&
                  same(ContainerKind::Heading, md_parser::TagKind::Heading) &&
                  same(ContainerKind::BlockQuote, md_parser::TagKind::BlockQuote) &&
                  same(ContainerKind::CodeBlock, md_parser::TagKind::CodeBlock) &&
                  same(ContainerKind::HtmlBlock, md_parser::TagKind::HtmlBlock) &&
                  same(ContainerKind::List, md_parser::TagKind::List) &&
                  same(ContainerKind::Item, md_parser::TagKind::Item) &&
                  same(ContainerKind::FootnoteDefinition, md_parser::TagKind::FootnoteDefinition) &&
                  same(ContainerKind::DefinitionList, md_parser::TagKind::DefinitionList) &&
                  same(ContainerKind::DefinitionListTitle, md_parser::TagKind::DefinitionListTitle) &&
                  same(ContainerKind::DefinitionListDefinition, md_parser::TagKind::DefinitionListDefinition) &&
                  same(ContainerKind::Table, md_parser::TagKind::Table) &&
                  same(ContainerKind::TableHead, md_parser::TagKind::TableHead) &&
                  same(ContainerKind::TableRow, md_parser::TagKind::TableRow) &&
                  same(ContainerKind::TableCell, md_parser::TagKind::TableCell) &&
                  same(ContainerKind::Emphasis, md_parser::TagKind::Emphasis) &&
                  same(ContainerKind::Strong, md_parser::TagKind::Strong) &&
                  same(ContainerKind::Strikethrough, md_parser::TagKind::Strikethrough) &&
                  same(ContainerKind::Superscript, md_parser::TagKind::Superscript) &&
                  same(ContainerKind::Subscript, md_parser::TagKind::Subscript) &&
                  same(ContainerKind::Link, md_parser::TagKind::Link) &&
                  same(ContainerKind::Image, md_parser::TagKind::Image) &&
                  same(ContainerKind::MetadataBlock, md_parser::TagKind::MetadataBlock) &&
                  static_cast<int>(ContainerKind::ExtSpan) == static_cast<int>(md_parser::TagKind::MetadataBlock) + 1,
              "md_ast::ContainerKind must list md_parser::TagKind in its order");

enum class LeafKind : std::uint8_t {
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

// A piece of attribute-group syntax in the source.
enum class MarkerKind : std::uint8_t { Brace, Key, Equals, Value, SectionMark, Tag, Class };

// Destination, title and label of a Link or Image.
struct LinkPayload {
    md_parser::LinkType link_type = md_parser::LinkType::Inline;
    std::string dest_url;
    std::string title;
    std::string id;
    friend bool operator==(const LinkPayload&, const LinkPayload&) = default;
};

// The texts a few container kinds carry, kept out of line.
struct ContainerTexts {
    std::optional<std::string> info;  // CodeBlock: fence info; absent when indented
    std::string label;                // FootnoteDefinition
    LinkPayload link;                 // Link, Image
};

struct Container {
    ContainerKind kind = ContainerKind::Paragraph;
    std::uint8_t level = 0;                                                 // Heading: 1..6
    md_parser::MetadataKind metadata_kind = md_parser::MetadataKind::Yaml;  // MetadataBlock
    std::shared_ptr<const ContainerTexts> texts;  // CodeBlock, FootnoteDefinition, Link, Image

    const std::optional<std::string>& info() const noexcept { return texts_or_empty().info; }
    const std::string& label() const noexcept { return texts_or_empty().label; }
    const LinkPayload& link() const noexcept { return texts_or_empty().link; }

private:
    const ContainerTexts& texts_or_empty() const noexcept {
        static const ContainerTexts kEmpty;
        return texts ? *texts : kEmpty;
    }
};

struct Leaf {
    LeafKind kind = LeafKind::Text;
    bool checked = false;                           // TaskListMarker
    std::shared_ptr<const std::string> label_text;  // FootnoteReference

    const std::string& label() const noexcept {
        static const std::string kEmpty;
        return label_text ? *label_text : kEmpty;
    }
};

struct Marker {
    MarkerKind kind = MarkerKind::Brace;
};

class AstNode {
public:
    using Shape = std::variant<Container, Leaf, Marker>;

    AstNode(Container c, ByteRange range) : shape_(std::in_place_type<Container>, std::move(c)), range_(range) {}
    AstNode(Leaf l, ByteRange range) : shape_(std::in_place_type<Leaf>, std::move(l)), range_(range) {}
    AstNode(Marker m, ByteRange range) : shape_(std::in_place_type<Marker>, m), range_(range) {}
    AstNode(AstNode&&) noexcept = default;
    AstNode& operator=(AstNode&&) noexcept = default;

    const Shape& shape() const noexcept { return shape_; }
    ByteRange range() const noexcept { return range_; }
    void set_range(ByteRange range) noexcept { range_ = range; }

    const Container* container() const noexcept { return std::get_if<Container>(&shape_); }
    const Leaf* leaf() const noexcept { return std::get_if<Leaf>(&shape_); }
    const Marker* marker() const noexcept { return std::get_if<Marker>(&shape_); }
    bool is(ContainerKind kind) const noexcept { return container() && container()->kind == kind; }
    bool is(LeafKind kind) const noexcept { return leaf() && leaf()->kind == kind; }
    bool is_marker() const noexcept { return marker() != nullptr; }

    const ExtAttrs* ext() const noexcept { return ext_.get(); }
    ExtAttrs* ext_mut() noexcept { return ext_.get(); }
    // Replaces the group (nothing clears it); markers never carry one.
    void set_ext(std::optional<ExtAttrs> ext);

private:
    Shape shape_;
    ByteRange range_;
    std::unique_ptr<ExtAttrs> ext_;
};

// The node an event starts or is, or nothing for an end event.
std::optional<AstNode> event_to_ast_node(const md_parser::Event& event, ByteRange range);

using AstTree = ArenaTree<AstNode>;

class MdAst;

// The tree built from a parser's events as they are read, for a caller that reads them anyway.
class MdAstBuilder {
public:
    explicit MdAstBuilder(std::string_view text);
    // Events in the parser's order, before anything changes them.
    void add(const md_parser::Event& event);
    MdAst finish();

private:
    std::shared_ptr<const std::string> source_;
    AstTree tree_;
    std::vector<NodeId> open_;
};

class MdAst {
public:
    // Parses `text` with the given parser switches (no callback for undefined references).
    static MdAst new_with_options(std::string_view text, md_parser::Options options);

    AstTree tree;
    std::vector<ByteRange> hidden_ranges;  // group-only paragraphs removed by the attribute pass
    std::shared_ptr<const std::string> source;
    bool ext_parsed = false;

    // The source text of a range; a range outside the text or off a character boundary is
    // clamped to the text and to whole characters.
    std::string_view text_at(ByteRange range) const;
    std::string_view text() const noexcept { return *source; }

    // Runs the attribute-group pass once; later calls change nothing.
    ext_attrs::ParseExtReport parse_vantle_ext();

    MdAst(MdAst&&) noexcept = default;
    MdAst& operator=(MdAst&&) noexcept = default;

private:
    friend class MdAstBuilder;
    MdAst(AstTree tree, std::shared_ptr<const std::string> source);
};

}  // namespace md_ast::ast
