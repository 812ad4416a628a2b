/*
 * Reduces a parsed Markdown tree to a length-limited plain-text summary, the title of a sole
 * leading level-one heading, the front matter and a list of linked media without repeats. One walk
 * with an explicit stack visits the nodes in document order, and each visit decides whether and
 * how the children are walked. Headings, code blocks and metadata are not descended into by that
 * walk; they are read by separate traversals of their subtrees, so their text stays out of the
 * summary. When the input is Markdown source, it is parsed and, if tags are to be excluded, pruned
 * before the scan.
 */
#include "vantle_publish_core/md_utils.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "md_ast/ast.hpp"
#include "md_ast/prune.hpp"
#include "md_parser/options.hpp"

namespace vantle_publish_core::md_utils {
namespace {

using content_resources::ContentResourceRef;
using content_resources::ContentResourceVia;
using md_ast::ast::AstNode;
using md_ast::ast::ContainerKind;
using md_ast::ast::LeafKind;
using md_ast::ast::MdAst;
using md_ast::ast::NodeId;

// How the children of a node are walked: as top-level blocks, as the children of a
// container, or as inline content.
enum class Walk : std::uint8_t { Top, Container, Inline };

// Kinds that go to block() when found under a container. Table heads and rows are not among them:
// visit() walks those as inline content.
bool is_block(ContainerKind k) {
    switch (k) {
        case ContainerKind::Paragraph:
        case ContainerKind::Heading:
        case ContainerKind::BlockQuote:
        case ContainerKind::CodeBlock:
        case ContainerKind::HtmlBlock:
        case ContainerKind::List:
        case ContainerKind::Item:
        case ContainerKind::FootnoteDefinition:
        case ContainerKind::DefinitionList:
        case ContainerKind::DefinitionListTitle:
        case ContainerKind::DefinitionListDefinition:
        case ContainerKind::Table:
        case ContainerKind::MetadataBlock: return true;
        default: return false;
    }
}

// Spans add nothing of their own; inside inline content the walk passes through them to the leaves
// and links below.
bool is_span(ContainerKind k) {
    switch (k) {
        case ContainerKind::Emphasis:
        case ContainerKind::Strong:
        case ContainerKind::Strikethrough:
        case ContainerKind::Superscript:
        case ContainerKind::Subscript:
        case ContainerKind::ExtSpan: return true;
        default: return false;
    }
}

bool is_break(const AstNode& n) { return n.is(LeafKind::SoftBreak) || n.is(LeafKind::HardBreak); }

class Scanner {
public:
    // Only references to the tree and the options are kept, so both must outlive the scanner.
    Scanner(const MdAst& ast, const ScanOptions& options) : ast_(ast), tree_(ast.tree), options_(options) {}

    // Good for one call, since the collected results are moved out of the members at the end.
    MarkdownScan run() {
        // Each stack entry is the next sibling still to visit at one depth, so the stack grows
        // with the nesting of the tree and not with its number of nodes.
        std::vector<std::pair<NodeId, Walk>> stack{{tree_.first_child(tree_.root()), Walk::Top}};
        while (!stack.empty()) {
            auto& [id, walk] = stack.back();
            if (id == md_ast::ast::kNoNode) {
                stack.pop_back();
                continue;
            }
            // The entry is copied and moved on to the next sibling before the children are pushed.
            // Pushing may reallocate the stack, after which the references into it would dangle.
            const NodeId node = id;
            const Walk mode = walk;
            id = tree_.next_sibling(node);
            if (auto children = visit(node, mode)) stack.emplace_back(tree_.first_child(node), *children);
        }
        // A second level-one heading anywhere block() reaches, even inside a block quote, leaves
        // the title unset, and so does a paragraph ahead of the only one.
        if (h1_count_ == 1 && first_block_is_h1_) scan_.sole_h1_title = std::move(first_h1_);
        if (!summary_.empty()) scan_.summary = std::move(summary_);
        return std::move(scan_);
    }

private:
    // Handles one node; answers how its children are walked, or nothing when they are not.
    std::optional<Walk> visit(NodeId id, Walk mode) {
        const AstNode& n = tree_[id];
        const auto* c = n.container();
        if (!c) {
            // Leaves directly under the root give no summary text.
            if (mode != Walk::Top) leaf(n);
            return std::nullopt;
        }
        // Front matter does not count as the first block, so a heading right after it can still be
        // the title. Top-level leaves have already returned above and do not count either.
        if (mode == Walk::Top && c->kind != ContainerKind::MetadataBlock && !seen_first_block_) {
            seen_first_block_ = true;
            first_block_is_h1_ = c->kind == ContainerKind::Heading && c->level == 1;
        }
        const bool link = c->kind == ContainerKind::Link || c->kind == ContainerKind::Image;
        if (mode == Walk::Inline) {
            // The link is recorded before its children are walked, so an image inside a link comes
            // after that link in the resources, and link_text() can reuse the walk made for the
            // outer one.
            if (link) record(id);
            if (link || is_span(c->kind)) return Walk::Inline;
            return std::nullopt;
        }
        if (link) {
            record(id);
            return mode == Walk::Top ? Walk::Container : Walk::Inline;
        }
        // A span placed directly in a container, with no paragraph around it, still gives its
        // text; kinds that are neither blocks nor listed here are skipped with all they hold.
        if (mode == Walk::Container && !is_block(c->kind)) {
            const bool inline_parts =
                c->kind == ContainerKind::TableHead || c->kind == ContainerKind::TableRow || is_span(c->kind);
            return inline_parts ? std::optional(Walk::Inline) : std::nullopt;
        }
        return block(id, *c);
    }

    std::optional<Walk> block(NodeId id, const md_ast::ast::Container& c) {
        switch (c.kind) {
            case ContainerKind::Paragraph:
                // Parts paragraphs by a single blank: "one" and "two" become "one two". The blank
                // counts towards the limit.
                if (chars_ < options_.summary_limit && !summary_.empty() && !summary_.ends_with(' ')) add_blank();
                return Walk::Inline;
            case ContainerKind::Heading:
                // The counter moves only for level one, and only the first such heading has its
                // text read.
                if (c.level == 1 && h1_count_++ == 0) first_h1_ = spaced_text(id);
                // The children of a heading are not walked, so its links have to be collected
                // here.
                record_links_below(id);
                return std::nullopt;
            case ContainerKind::CodeBlock:
                if (options_.collect_resources) code_media(id);
                return std::nullopt;
            case ContainerKind::MetadataBlock: {
                std::string text;
                tree_.traverse(id, [&](NodeId d, bool opening) {
                    if (opening && tree_[d].is(LeafKind::Text)) text += ast_.text_at(tree_[d].range());
                });
                // An empty block leaves earlier front matter in place; a later one with text
                // replaces it.
                if (!text.empty()) scan_.front_matter = std::move(text);
                return std::nullopt;
            }
            default: return Walk::Container;
        }
    }

    // The quoted media names of a code block; a block of one text leaf is read in place.
    void code_media(NodeId id) {
        const NodeId first = tree_.first_child(id);
        if (first != md_ast::ast::kNoNode && tree_.next_sibling(first) == md_ast::ast::kNoNode &&
            tree_[first].is(LeafKind::Text)) {
            content_resources::push_dollar_media_refs(ast_.text_at(tree_[first].range()), scan_.resources, seen_);
        } else {
            // Several leaves are joined first, so a reference split between two of them is seen
            // whole.
            content_resources::push_dollar_media_refs(spaced_text(id), scan_.resources, seen_);
        }
    }

    void leaf(const AstNode& n) {
        if (n.is(LeafKind::Text)) {
            const std::string_view text = ast_.text_at(n.range());
            std::size_t pos = 0;
            while (pos < text.size() && chars_ < options_.summary_limit) {
                // A run of ASCII is taken whole, one character per byte.
                std::size_t end = pos;
                // One ASCII byte is one character, so the characters left also bound the bytes.
                // With a limit of 10, 7 characters taken and pos at 20, the run stops at byte 23
                // at the latest.
                const std::size_t room = std::min(text.size(), pos + (options_.summary_limit - chars_));
                while (end < room && static_cast<unsigned char>(text[end]) < 0x80) ++end;
                if (end > pos) {
                    summary_.append(text.substr(pos, end - pos));
                    chars_ += end - pos;
                    pos = end;
                    continue;
                }
                // A multi-byte character is added whole and counts as one, so the limit never cuts
                // through it.
                const std::size_t len = base::text::decode_utf8(text, pos).length;
                summary_.append(text.substr(pos, len));
                pos += len;
                ++chars_;
            }
        } else if (is_break(n)) {
            if (chars_ < options_.summary_limit && !summary_.empty() && !summary_.ends_with(' ')) add_blank();
        }
    }

    // Adds the blank unconditionally; callers first check the limit and that the summary neither
    // is empty nor ends in a blank.
    void add_blank() {
        summary_ += ' ';
        ++chars_;
    }

    // A text leaf's text, or for a break one blank between words.
    void add_spaced(std::string& text, const AstNode& n) const {
        if (n.is(LeafKind::Text)) {
            text += ast_.text_at(n.range());
        } else if (is_break(n) && !text.empty() && !text.ends_with(' ')) {
            text += ' ';
        }
    }

    // Text leaves below the node, each break one blank between words; trimmed.
    std::string spaced_text(NodeId id) const {
        std::string text;
        tree_.traverse(id, [&](NodeId d, bool opening) {
            if (opening) add_spaced(text, tree_[d]);
        });
        return std::string(base::text::trim(text));
    }

    // The spaced text of a link or image. Links and images nested in it are recorded after it,
    // so its walk keeps where each of theirs lies in its text: nested ones cost no walk of their
    // own (a node's spaced text is the trimmed part of an enclosing node's spaced text that its
    // leaves gave: a break at its start adds at most one blank, which trimming drops).
    std::string link_text(NodeId id) {
        // In a link whose text is "see pic now", an image giving "pic" has the range 4 to 7. The
        // ranges hold only until the next link without one is walked, which document order puts
        // after the nested ones.
        if (auto it = nested_.find(id); it != nested_.end()) {
            const auto [begin, end] = it->second;
            return std::string(base::text::trim(std::string_view(link_text_).substr(begin, end - begin)));
        }
        nested_.clear();
        link_text_.clear();
        tree_.traverse(id, [&](NodeId d, bool opening) {
            const AstNode& n = tree_[d];
            // The range starts at the length of the text on opening and ends at its length on
            // closing, so it covers just what the nested node's leaves added.
            if (d != id && (n.is(ContainerKind::Link) || n.is(ContainerKind::Image))) {
                auto& range = nested_[d];
                (opening ? range.first : range.second) = link_text_.size();
            }
            if (opening) add_spaced(link_text_, n);
        });
        return std::string(base::text::trim(link_text_));
    }

    void record_links_below(NodeId id) {
        tree_.traverse(id, [&](NodeId d, bool opening) {
            if (opening && d != id && (tree_[d].is(ContainerKind::Link) || tree_[d].is(ContainerKind::Image)))
                record(d);
        });
    }

    void record(NodeId id) {
        if (!options_.collect_resources) return;
        const auto& c = *tree_[id].container();
        const auto& link = c.link();
        if (link.link_type == md_parser::LinkType::WikiLink ||
            link.link_type == md_parser::LinkType::WikiLinkWithText) {
            return;
        }
        const auto kind = content_resources::classify_media_kind(link.dest_url);
        // The set is touched last, so only media URLs enter it. The first use of a URL wins, and a
        // later one is dropped even if it has a better title.
        if (!kind || link.dest_url.empty() || !seen_.insert(link.dest_url).second) return;
        const bool image = c.kind == ContainerKind::Image;
        std::string text = link_text(id);
        ContentResourceRef ref{*kind, link.dest_url, image ? ContentResourceVia::Image : ContentResourceVia::Link,
                               std::nullopt, std::nullopt};
        // For an image the inner text is the alt text and the title stays apart. A link has no
        // alt: its text becomes the title, and the link's own title is used only when that text is
        // empty.
        if (image) {
            if (!text.empty()) ref.alt = std::move(text);
            if (!link.title.empty()) ref.title = link.title;
        } else if (!text.empty()) {
            ref.title = std::move(text);
        } else if (!link.title.empty()) {
            ref.title = link.title;
        }
        scan_.resources.push_back(std::move(ref));
    }

    const MdAst& ast_;
    const md_ast::ast::AstTree& tree_;
    const ScanOptions& options_;
    MarkdownScan scan_;
    // URLs already taken, shared by links, images and the references in code blocks.
    content_resources::SeenSources seen_;
    std::string link_text_;  // the last link or image walked for its text
    std::unordered_map<NodeId, std::pair<std::size_t, std::size_t>> nested_;  // their parts of it
    std::string summary_;
    // Characters in summary_, blanks included; not its size in bytes.
    std::size_t chars_ = 0;
    std::size_t h1_count_ = 0;
    std::string first_h1_;
    bool seen_first_block_ = false;
    bool first_block_is_h1_ = false;
};

}  // namespace

MarkdownScan scan_from_ast(const MdAst& ast, const ScanOptions& options) { return Scanner(ast, options).run(); }

MarkdownScan scan_markdown_ast(std::string_view source, const ScanOptions& options,
                               const std::vector<std::string>& exclude_tags) {
    auto ast = MdAst::new_with_options(source, md_parser::Options::note_extensions());
    bool any_tag = false;
    for (const auto& tag : exclude_tags) any_tag = any_tag || !tag.empty();
    // Empty tags alone cause no extra parsing. Pruning has to come before the scan, so that what
    // it removes leaves no text or resource in the result.
    if (any_tag) {
        ast.parse_vantle_ext();
        md_ast::prune::prune_in_place_by_tags(ast, exclude_tags);
    }
    return scan_from_ast(ast, options);
}

}  // namespace vantle_publish_core::md_utils
