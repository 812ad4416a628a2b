/*
 * Applies the whitespace marks of tags in one forward pass that compacts the node list in place
 * and recurses into nested bodies. Two flags carry state between neighbours: `after_text`
 * remembers a text already passed, and `strip_next` holds a right mark until the next text
 * arrives. A left mark therefore works backwards on the output kept so far, and a right mark
 * forwards on nodes still to be read.
 */
#include "parser/whitespace.hpp"

#include <string>
#include <string_view>

#include "base/text/white_space.hpp"

namespace vexa::parser::whitespace {
namespace {

using namespace ast;

// The trimmed view is measured first and the difference erased from the front: three leading
// spaces before "ab" give 5 - 2 = 3.
void trim_start(std::string& s) { s.erase(0, s.size() - base::text::trim_start(s).size()); }

void trim_end(std::string& s) { s.resize(base::text::trim_end(s).size()); }

// Trims the last of the first `size` nodes when it is a text, dropping it when it empties.
void trim_tail(Body& body, std::size_t& size) {
    if (size == 0) return;
    auto* text = std::get_if<node::Text>(&body[size - 1].v);
    if (!text) return;
    trim_end(text->text);
    // Only the count drops; the emptied node stays in the vector until the caller overwrites or
    // erases it.
    if (text->text.empty()) --size;
}

void trim_tail(Body& body) {
    std::size_t size = body.size();
    trim_tail(body, size);
    body.erase(body.begin() + static_cast<std::ptrdiff_t>(size), body.end());
}

// The flags of the tags with one set of marks.
const WS* single_flags(const Node& node) {
    // The pointer leads into `node` itself, so it must be used before the node is moved.
    return std::visit(
        [](const auto& n) -> const WS* {
            if constexpr (requires { n.ws; }) return &n.ws;
            return nullptr;
        },
        node.v);
}

}  // namespace

// The nodes kept move to the front of the list, in order; the output is the first `kept`.
Body remove_whitespace(Body nodes, std::optional<WS> body_flags) {
    std::size_t kept = 0;
    auto keep = [&](Node& node) {
        // `kept` never passes the index being read, so no unread node is overwritten. The test
        // avoids moving a node onto itself.
        if (&nodes[kept] != &node) nodes[kept] = std::move(node);
        ++kept;
    };
    auto trim_output = [&] { trim_tail(nodes, kept); };
    bool after_text = false;
    bool strip_next = body_flags && body_flags->left;

    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Node& node = nodes[i];
        if (auto* text = std::get_if<node::Text>(&node.v)) {
            after_text = true;
            if (strip_next) {
                strip_next = false;
                trim_start(text->text);
                // The mark is used up even when the text empties and is left out of the output.
                if (text->text.empty()) continue;
            }
            keep(node);
            continue;
        }
        if (auto* raw = std::get_if<node::Raw>(&node.v)) {
            if (after_text && raw->start.left) trim_output();
            after_text = false;
            strip_next = raw->end.right;
            // The inner marks trim the raw block's own text; the node is kept even if that text
            // becomes empty.
            if (raw->start.right) trim_start(raw->text);
            if (raw->end.left) trim_end(raw->text);
            keep(node);
            continue;
        }
        if (std::holds_alternative<node::Super>(node.v)) {
            after_text = false;
            keep(node);
            continue;
        }
        if (auto* chain = std::get_if<node::If>(&node.v)) {
            strip_next = chain->end.right;
            auto& branches = chain->chain.branches;
            for (std::size_t i = 0; i < branches.size(); ++i) {
                auto& branch = branches[i];
                // A left mark on a later branch trims the end of the branch before it, whose body
                // has already been through the recursion. On the first branch it trims the text
                // before the whole chain.
                if (branch.ws.left) {
                    if (i == 0) {
                        if (after_text) trim_output();
                    } else {
                        trim_tail(branches[i - 1].body);
                    }
                }
                // The right flag is false because the end of this body belongs to the next tag of
                // the chain: another branch, the else or the closing tag.
                branch.body = remove_whitespace(std::move(branch.body), WS{branch.ws.right, false});
            }
            after_text = false;
            if (auto& otherwise = chain->chain.else_branch) {
                if (otherwise->ws.left && !branches.empty()) trim_tail(branches.back().body);
                otherwise->body = remove_whitespace(std::move(otherwise->body), WS{otherwise->ws.right, false});
                if (chain->end.left) trim_tail(otherwise->body);
            } else if (chain->end.left && !branches.empty()) {
                trim_tail(branches.back().body);
            }
            keep(node);
            continue;
        }

        // Structures with an opening and a closing tag.
        auto structure = [&](const WS& start, const WS& end, Body& body) {
            // The outer marks act on the surrounding list and the inner ones are handed to the
            // body. With all four set, both neighbouring texts and both ends of the body are
            // trimmed.
            if (after_text && start.left) trim_output();
            after_text = false;
            strip_next = end.right;
            body = remove_whitespace(std::move(body), WS{start.right, end.left});
        };
        if (auto* block = std::get_if<node::Block>(&node.v)) {
            structure(block->start, block->end, block->block.body);
        } else if (auto* loop = std::get_if<node::Forloop>(&node.v)) {
            structure(loop->start, loop->end, loop->forloop->body);
        } else if (auto* macro = std::get_if<node::MacroDefinition>(&node.v)) {
            structure(macro->start, macro->end, macro->definition.body);
        } else if (auto* section = std::get_if<node::FilterSection>(&node.v)) {
            structure(section->start, section->end, section->section.body);
        } else if (const WS* ws = single_flags(node)) {
            if (after_text && ws->left) trim_output();
            strip_next = ws->right;
            after_text = false;
        }
        keep(node);
    }

    // The last text of the output is known only after the loop, so the closing mark is applied
    // here.
    if (body_flags && body_flags->right) trim_output();
    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(kept), nodes.end());
    return nodes;
}

}  // namespace vexa::parser::whitespace
