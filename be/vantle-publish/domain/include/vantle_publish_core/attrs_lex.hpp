#pragma once
// The attribute-group vocabulary of a post, the kind of token an editor is typing and the
// ranking of completion candidates.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace md_ast::ast {
class MdAst;
}

namespace vantle_publish_core::attrs_lex {

// Sorted, without repeats.
struct PostAttrsLex {
    std::vector<std::string> tags;
    std::vector<std::string> classes;
    std::vector<std::string> keys;
    std::map<std::string, std::vector<std::string>> values;
    friend bool operator==(const PostAttrsLex&, const PostAttrsLex&) = default;
};

// From a tree whose attribute groups are attached (parse_vantle_ext has run).
PostAttrsLex post_attrs_lex_from_ast(const md_ast::ast::MdAst& ast);
PostAttrsLex extract_post_attrs_lex(std::string_view markdown);

struct Tag {
    std::string prefix;
    friend bool operator==(const Tag&, const Tag&) = default;
};
struct Class {
    std::string prefix;
    friend bool operator==(const Class&, const Class&) = default;
};
struct Key {
    std::string prefix;
    friend bool operator==(const Key&, const Key&) = default;
};
struct Value {
    std::string key;
    std::string prefix;
    friend bool operator==(const Value&, const Value&) = default;
};
using AttrsCompletionKind = std::variant<Tag, Class, Key, Value>;

AttrsCompletionKind classify_attrs_token(std::string_view token);

// A candidate name with its number of uses.
using Candidate = std::pair<std::string, std::uint32_t>;

// At most `limit` shown names, best first.
std::vector<std::string> rank_attr_candidates_classes(const std::vector<Candidate>& candidates, std::string_view prefix,
                                                      std::size_t limit);
std::vector<std::string> rank_attr_candidates_keys(const std::vector<Candidate>& candidates, std::string_view prefix,
                                                   std::size_t limit);
std::vector<std::string> rank_attr_candidates_values(const std::vector<Candidate>& candidates, std::string_view prefix,
                                                     std::size_t limit);
std::vector<std::string> rank_attr_candidates_tags(const std::vector<Candidate>& candidates, std::string_view prefix,
                                                   std::size_t limit);

}  // namespace vantle_publish_core::attrs_lex
