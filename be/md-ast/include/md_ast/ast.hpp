#pragma once
// The syntax tree of one note: containers, leaves and markers with source byte ranges into the
// note's text, a shared copy or the caller's own. Text-bearing leaves keep only their range; read
// text with text_at.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "md_ast/ext_attrs.hpp"
#include "md_ast/tree.hpp"
#include "md_parser/event.hpp"
#include "md_parser/options.hpp"

namespace md_ast::ast {

using md_ast::ext_attrs::ExtAttrs;

// A container's kind: each of the parser's elements, with the value of its md_parser::TagKind, then
// the inline section made by the attribute pass.
// clang-format off
enum class ContainerKind : std::uint8_t {
#define MD_AST_TAG_CONTAINER_KIND(name) name = std::to_underlying(md_parser::TagKind::name),
    MD_PARSER_TAG_KINDS(MD_AST_TAG_CONTAINER_KIND)
#undef MD_AST_TAG_CONTAINER_KIND
    ExtSpan,
};
// clang-format on

// The container kind of a parser element.
constexpr ContainerKind container_kind(md_parser::TagKind tag) noexcept {
    return static_cast<ContainerKind>(std::to_underlying(tag));
}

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
    std::unique_ptr<const ContainerTexts> texts;  // CodeBlock, FootnoteDefinition, Link, Image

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
    std::unique_ptr<const std::string> label_text;  // FootnoteReference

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

// The nodes the attribute-group pass visits, each list in tree order, as the builder made them:
// text leaves outside and inside code, HTML and metadata blocks, links and images, paragraphs and
// headings. The pass then needs no walk of the whole tree to find them.
struct BuiltNodes {
    std::vector<NodeId> texts;
    std::vector<NodeId> raw_texts;
    std::vector<NodeId> links;
    std::vector<NodeId> blocks;
    std::size_t tree_capacity = 0;  // the tree's slots when built: more mean the lists may miss nodes
};

// Whether nodes keep the parser's texts of their kind: link and image destinations, titles and
// labels, fence infos, footnote labels. A tree read only for its shape, ranges and groups can
// drop them (the accessors then give empty texts).
enum class NodeTexts : std::uint8_t { Kept, Dropped };

// Whether the tree keeps its own copy of the note, or reads the caller's text, which must then
// outlive it.
enum class SourceText : std::uint8_t { Copied, Borrowed };

// The tree built from a parser's events as they are read, for a caller that reads them anyway.
class MdAstBuilder {
public:
    explicit MdAstBuilder(std::string_view text, NodeTexts texts = NodeTexts::Kept,
                          SourceText source = SourceText::Copied);
    // Events in the parser's order, before anything changes them.
    void add(const md_parser::Event& event);
    MdAst finish();

private:
    std::shared_ptr<const std::string> source_;  // none when borrowed
    std::string_view text_;
    AstTree tree_;
    std::vector<NodeId> open_;
    std::size_t open_raw_ = 0;  // open code, HTML and metadata blocks
    BuiltNodes built_;
    NodeTexts texts_;
};

class MdAst {
public:
    // Parses `text` with the given parser switches (no callback for undefined references).
    static MdAst new_with_options(std::string_view text, md_parser::Options options);

    AstTree tree;
    std::vector<ByteRange> hidden_ranges;       // group-only paragraphs removed by the attribute pass
    std::shared_ptr<const std::string> source;  // the tree's copy of the note; none when borrowed
    bool ext_parsed = false;
    // The builder's lists for the attribute-group pass, which takes them; a tree changed before
    // the pass must drop them (a tree with more slots than built has them ignored).
    std::optional<BuiltNodes> built_nodes;
    // The nodes the attribute-group pass gave a group, each once, when it ran over the builder's
    // lists (the tree then held no group before it): no walk is needed to find them.
    std::optional<std::vector<NodeId>> grouped_nodes;

    // The source text of a range; a range outside the text or off a character boundary is
    // clamped to the text and to whole characters.
    std::string_view text_at(ByteRange range) const;
    std::string_view text() const noexcept { return text_; }

    // Runs the attribute-group pass once; later calls change nothing.
    ext_attrs::ParseExtReport parse_vantle_ext();

    MdAst(MdAst&&) noexcept = default;
    MdAst& operator=(MdAst&&) noexcept = default;

private:
    friend class MdAstBuilder;
    MdAst(AstTree tree, std::shared_ptr<const std::string> source, std::string_view text, BuiltNodes built);

    std::string_view text_;  // the copy's or the caller's
};

}  // namespace md_ast::ast
