/*
 * Builds a note's tree from parser events in one forward pass, then lets the attribute-group pass
 * work on it. Each event goes to the builder, whose stack of open containers decides the parent of
 * the next node; finishing closes what is still open and moves the tree, the text and the
 * collected node lists into the result. The group pass runs at most once per tree, guarded by a
 * flag. Node ranges are byte offsets into the text the tree views, be it the copy or the caller's.
 */
#include "md_ast/ast.hpp"

#include <algorithm>
#include <chrono>

#include "base/log/log.hpp"
#include "md_parser/parser.hpp"
#include "vantle_ext.hpp"

namespace md_ast::ast {

namespace {

constexpr std::string_view kTarget = "md_ast::ast";

// UTF-8 continuation bytes have the form 10xxxxxx: in "é" (C3 A9) the offset of C3 is a boundary
// and that of A9 is not. The end of the text and anything past it count as boundaries, which also
// keeps the index in range.
bool is_char_boundary(std::string_view text, std::size_t i) {
    return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

ByteRange cover(ByteRange a, ByteRange b) { return {std::min(a.start, b.start), std::max(a.end, b.end)}; }

// A paragraph opening a list item covers everything below it.
void widen_if_first_item_paragraph(AstTree& tree, NodeId p) {
    const NodeId item = tree.parent(p);
    // The test for no parent must come before tree[item], since id 0 has no slot.
    if (!tree[p].is(ContainerKind::Paragraph) || item == kNoNode || !tree[item].is(ContainerKind::Item) ||
        tree.first_child(item) != p)
        return;
    // Starts from the paragraph's own range and only grows: 2..5 with a descendant at 4..9 becomes
    // 2..9. The subtree must be complete, or later children would be left out.
    ByteRange range = tree[p].range();
    tree.traverse(p, [&](NodeId id, bool opening) {
        if (opening) range = cover(range, tree[id].range());
    });
    tree[p].set_range(range);
}

// The texts of a code block, footnote definition, link or image; out of line, so that the far
// more common containers without texts are made without its frame.
[[gnu::noinline]] std::unique_ptr<const ContainerTexts> texts_of(const md_parser::Tag& tag) {
    switch (tag.kind) {
        case md_parser::TagKind::CodeBlock: {
            ContainerTexts texts;
            // An indented block leaves info unset, which keeps it distinct from a fence whose info
            // is an empty string.
            if (tag.code_block_kind == md_parser::CodeBlockKind::Fenced) texts.info = tag.info().str();
            return std::make_unique<const ContainerTexts>(std::move(texts));
        }
        case md_parser::TagKind::FootnoteDefinition:
            return std::make_unique<const ContainerTexts>(ContainerTexts{std::nullopt, tag.label().str(), {}});
        // Reached for links and images only, as container_of calls this for just the four kinds
        // with texts.
        default:
            return std::make_unique<const ContainerTexts>(ContainerTexts{
                std::nullopt, {}, LinkPayload{tag.link_type, tag.dest_url().str(), tag.title().str(), tag.id().str()}});
    }
}

// `texts`: whether the container keeps the texts of its kind.
Container container_of(const md_parser::Tag& tag, NodeTexts texts = NodeTexts::Kept) {
    Container c;
    c.kind = container_kind(tag.kind);
    switch (tag.kind) {
        case md_parser::TagKind::Heading: c.level = tag.level; break;
        case md_parser::TagKind::CodeBlock:
        case md_parser::TagKind::FootnoteDefinition:
        case md_parser::TagKind::Link:
        case md_parser::TagKind::Image:
            // When texts are dropped the pointer stays null, and the accessors fall back to one
            // shared empty value.
            if (texts == NodeTexts::Kept) c.texts = texts_of(tag);
            break;
        case md_parser::TagKind::MetadataBlock: c.metadata_kind = tag.metadata_kind; break;
        default: break;
    }
    return c;
}

// The leaf a leaf event is (not for start and end events).
Leaf leaf_of(const md_parser::Event& event, NodeTexts texts = NodeTexts::Kept) {
    using md_parser::EventKind;
    auto leaf = [](LeafKind kind) { return Leaf{kind, false, nullptr}; };
    switch (event.kind) {
        case EventKind::Code: return leaf(LeafKind::Code);
        case EventKind::InlineMath: return leaf(LeafKind::InlineMath);
        case EventKind::DisplayMath: return leaf(LeafKind::DisplayMath);
        case EventKind::Html: return leaf(LeafKind::Html);
        case EventKind::InlineHtml: return leaf(LeafKind::InlineHtml);
        case EventKind::FootnoteReference:
            if (texts == NodeTexts::Dropped) return leaf(LeafKind::FootnoteReference);
            return Leaf{LeafKind::FootnoteReference, false, std::make_unique<const std::string>(event.text.str())};
        case EventKind::SoftBreak: return leaf(LeafKind::SoftBreak);
        case EventKind::HardBreak: return leaf(LeafKind::HardBreak);
        case EventKind::Rule: return leaf(LeafKind::Rule);
        case EventKind::TaskListMarker: return Leaf{LeafKind::TaskListMarker, event.checked, nullptr};
        // Start and end events would also land here as Text, so callers must sort them out first.
        default: return leaf(LeafKind::Text);
    }
}

// Code, HTML and metadata blocks: their text holds no groups.
bool is_raw_block(md_parser::TagKind kind) {
    return kind == md_parser::TagKind::CodeBlock || kind == md_parser::TagKind::HtmlBlock ||
           kind == md_parser::TagKind::MetadataBlock;
}

}  // namespace

// A new group gets a new object, so pointers obtained earlier from ext or ext_mut dangle after the
// call.
void AstNode::set_ext(std::optional<ExtAttrs> ext) {
    if (is_marker()) return;
    if (ext)
        ext_ = std::make_unique<ExtAttrs>(std::move(*ext));
    else
        ext_.reset();
}

// Texts are kept here, and the range is the caller's, not event.range.
std::optional<AstNode> event_to_ast_node(const md_parser::Event& event, ByteRange range) {
    switch (event.kind) {
        case md_parser::EventKind::Start: return AstNode(container_of(event.tag), range);
        case md_parser::EventKind::End: return std::nullopt;
        default: return AstNode(leaf_of(event), range);
    }
}

MdAst::MdAst(AstTree t, std::shared_ptr<const std::string> s, std::string_view text, BuiltNodes built)
    : tree(std::move(t)), source(std::move(s)), built_nodes(std::move(built)), text_(text) {}

// source_ is declared before text_ and so is set first, letting text_ view the copy. The string
// sits behind a shared pointer, so even a short one keeps its address when the pointer is moved on
// to the MdAst.
MdAstBuilder::MdAstBuilder(std::string_view text, NodeTexts texts, SourceText source)
    : source_(source == SourceText::Copied ? std::make_shared<const std::string>(text) : nullptr),
      text_(source_ ? std::string_view(*source_) : text),
      tree_(AstNode(Container{}, ByteRange{0, text.size()})),
      texts_(texts) {
    // The root stays at the bottom of the stack: add and finish both stop popping at size 1, so
    // open_.back() is valid for every append.
    open_.push_back(tree_.root());
}

void MdAstBuilder::add(const md_parser::Event& event) {
    using md_parser::TagKind;
    if (event.kind == md_parser::EventKind::End) {
        // An end event with only the root open is ignored.
        if (open_.size() > 1) {
            // The node's subtree is complete here.
            const NodeId closed = open_.back();
            // The cast back holds because container kinds share the values of the parser's tags,
            // and the builder makes no ExtSpan. Only containers are pushed, so container() is not
            // null.
            const auto kind = static_cast<TagKind>(tree_[closed].container()->kind);
            if (kind == TagKind::Paragraph) widen_if_first_item_paragraph(tree_, closed);
            open_.pop_back();
            // Mirrors the increment at the start event; nested raw blocks would be counted, not
            // just flagged.
            if (is_raw_block(kind)) --open_raw_;
        }
        return;
    }
    if (event.kind == md_parser::EventKind::Start) {
        const TagKind kind = event.tag.kind;
        // Nodes are appended in event order, so ids pushed to the lists below come out in tree
        // order without sorting.
        const NodeId id = tree_.append(open_.back(), container_of(event.tag, texts_), event.range);
        open_.push_back(id);
        if (is_raw_block(kind)) {
            ++open_raw_;
        } else if (kind == TagKind::Link || kind == TagKind::Image) {
            built_.links.push_back(id);
        } else if (kind == TagKind::Paragraph || kind == TagKind::Heading) {
            built_.blocks.push_back(id);
        }
        return;
    }
    Leaf leaf = leaf_of(event, texts_);
    const bool text = leaf.kind == LeafKind::Text;
    const NodeId id = tree_.append(open_.back(), std::move(leaf), event.range);
    // Inside a code block, for instance, open_raw_ is 1 and the text goes to raw_texts.
    if (text) (open_raw_ == 0 ? built_.texts : built_.raw_texts).push_back(id);
}

MdAst MdAstBuilder::finish() {
    // Containers the events never closed get the same widening as closed ones, innermost first.
    while (open_.size() > 1) {
        widen_if_first_item_paragraph(tree_, open_.back());
        open_.pop_back();
    }
    // Must be read before the tree is moved out on the next line. The builder is spent afterwards.
    built_.tree_capacity = tree_.capacity();
    return MdAst(std::move(tree_), std::move(source_), text_, std::move(built_));
}

MdAst MdAst::new_with_options(std::string_view text, md_parser::Options options) {
    auto started = std::chrono::steady_clock::now();
    // The default settings copy the note, so the caller's text need not outlive the returned tree.
    MdAstBuilder builder(text);
    md_parser::Parser parser(text, options);
    while (md_parser::Event* event = parser.next_event()) builder.add(*event);
    MdAst ast = builder.finish();

    if (base::log::enabled({base::log::Level::Trace, kTarget, std::source_location::current()})) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        base::log::trace(kTarget, "MdAst::new: elapsed: {} us, str_len: {}", us.count(), ast.text().size());
    }
    return ast;
}

// Clamping end first and start against it makes a reversed or far-off range empty instead of
// letting substr throw. Both ends then move outwards to whole characters: in "aéb", 2..3 gives
// "é", and so does the empty range 2..2, which lies inside that character.
std::string_view MdAst::text_at(ByteRange range) const {
    std::string_view text = text_;
    std::size_t end = std::min(range.end, text.size());
    std::size_t start = std::min(range.start, end);
    while (start > 0 && !is_char_boundary(text, start)) --start;
    while (end < text.size() && !is_char_boundary(text, end)) ++end;
    return text.substr(start, end - start);
}

ext_attrs::ParseExtReport MdAst::parse_vantle_ext() {
    auto started = std::chrono::steady_clock::now();
    ext_attrs::ParseExtReport report;
    // A repeated call reports only the hidden ranges of the first; its skipped list is empty and
    // its counts are zero.
    if (ext_parsed) {
        report.hidden_ranges = hidden_ranges;
    } else {
        report = vantle_ext::parse_vantle_ext(*this, text_);
        hidden_ranges = report.hidden_ranges;
        ext_parsed = true;
    }
    if (base::log::enabled({base::log::Level::Trace, kTarget, std::source_location::current()})) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        base::log::trace(kTarget, "MdAst::parse_vantle_ext: elapsed: {} us", us.count());
    }
    return report;
}

}  // namespace md_ast::ast
