#include "vexa/parser/whitespace.hpp"

#include <string>
#include <string_view>

namespace vexa::parser::whitespace {
namespace {

using namespace ast;

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point of the well-formed UTF-8 character of `length` bytes at `at`, or none.
std::optional<char32_t> code_point(std::string_view s, std::size_t at, std::size_t length) {
    if (at + length > s.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(s[at]);
    if (length == 1) return lead < 0x80 ? std::optional<char32_t>(lead) : std::nullopt;
    const unsigned char lead_mask = length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07;
    const unsigned char lead_bits = length == 2 ? 0xC0 : length == 3 ? 0xE0 : 0xF0;
    if ((lead & ~lead_mask) != lead_bits) return std::nullopt;
    char32_t cp = lead & lead_mask;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[at + i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    return cp;
}

void trim_start(std::string& s) {
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t length = 0;
        for (std::size_t n = 1; n <= 3 && !length; ++n) {
            if (auto cp = code_point(s, at, n); cp && is_white_space(*cp)) length = n;
        }
        if (!length) break;
        at += length;
    }
    s.erase(0, at);
}

void trim_end(std::string& s) {
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t length = 0;
        for (std::size_t n = 1; n <= 3 && n <= end && !length; ++n) {
            if (auto cp = code_point(s, end - n, n); cp && is_white_space(*cp)) length = n;
        }
        if (!length) break;
        end -= length;
    }
    s.resize(end);
}

void trim_tail(Body& body) {
    if (body.empty()) return;
    auto* text = std::get_if<node::Text>(&body.back().v);
    if (!text) return;
    trim_end(text->text);
    if (text->text.empty()) body.pop_back();
}

// The flags of the tags with one set of marks.
const WS* single_flags(const Node& node) {
    return std::visit(
        [](const auto& n) -> const WS* {
            if constexpr (requires { n.ws; }) return &n.ws;
            return nullptr;
        },
        node.v);
}

}  // namespace

Body remove_whitespace(Body nodes, std::optional<WS> body_flags) {
    Body out;
    out.reserve(nodes.size());
    bool after_text = false;
    bool strip_next = body_flags && body_flags->left;

    for (auto& node : nodes) {
        if (auto* text = std::get_if<node::Text>(&node.v)) {
            after_text = true;
            if (strip_next) {
                strip_next = false;
                trim_start(text->text);
                if (text->text.empty()) continue;
            }
            out.push_back(std::move(node));
            continue;
        }
        if (auto* raw = std::get_if<node::Raw>(&node.v)) {
            if (after_text && raw->start.left) trim_tail(out);
            after_text = false;
            strip_next = raw->end.right;
            if (raw->start.right) trim_start(raw->text);
            if (raw->end.left) trim_end(raw->text);
            out.push_back(std::move(node));
            continue;
        }
        if (std::holds_alternative<node::Super>(node.v)) {
            after_text = false;
            out.push_back(std::move(node));
            continue;
        }
        if (auto* chain = std::get_if<node::If>(&node.v)) {
            strip_next = chain->end.right;
            auto& branches = chain->chain.branches;
            for (std::size_t i = 0; i < branches.size(); ++i) {
                auto& branch = branches[i];
                if (branch.ws.left) {
                    if (i == 0) {
                        if (after_text) trim_tail(out);
                    } else {
                        trim_tail(branches[i - 1].body);
                    }
                }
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
            out.push_back(std::move(node));
            continue;
        }

        // Structures with an opening and a closing tag.
        auto structure = [&](const WS& start, const WS& end, Body& body) {
            if (after_text && start.left) trim_tail(out);
            after_text = false;
            strip_next = end.right;
            body = remove_whitespace(std::move(body), WS{start.right, end.left});
        };
        if (auto* block = std::get_if<node::Block>(&node.v)) {
            structure(block->start, block->end, block->block.body);
        } else if (auto* loop = std::get_if<node::Forloop>(&node.v)) {
            structure(loop->start, loop->end, loop->forloop.body);
        } else if (auto* macro = std::get_if<node::MacroDefinition>(&node.v)) {
            structure(macro->start, macro->end, macro->definition.body);
        } else if (auto* section = std::get_if<node::FilterSection>(&node.v)) {
            structure(section->start, section->end, section->section.body);
        } else if (const WS* ws = single_flags(node)) {
            if (after_text && ws->left) trim_tail(out);
            strip_next = ws->right;
            after_text = false;
        }
        out.push_back(std::move(node));
    }

    if (body_flags && body_flags->right) trim_tail(out);
    return out;
}

}  // namespace vexa::parser::whitespace
