#pragma once
// Attribute groups as stored on tree nodes: tags, classes and an attribute map in which the
// shorthand vocabulary (w, h, tc, new-tab, ...) has become CSS in one "style" entry.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "md_ext_attr/extend_attr.hpp"
#include "md_parser/event.hpp"

namespace md_ast {

// Byte offsets into the note, end exclusive.
using ByteRange = md_parser::Range;

}  // namespace md_ast

namespace md_ast::ext_attrs {

// The words of a group's tag or class list in written order, kept as one text with a space
// between each two, as an HTML attribute lists them: a group's words hold no white space, and
// the few short words of most lists fit in the string's own room, with no allocation per list.
class WordList {
public:
    // The words in order, each a view into the list.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view*;
        using reference = std::string_view;

        const_iterator() = default;
        std::string_view operator*() const { return rest_.substr(0, rest_.find(' ')); }
        const_iterator& operator++() {
            const std::size_t space = rest_.find(' ');
            rest_ = space == std::string_view::npos ? std::string_view() : rest_.substr(space + 1);
            --left_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.left_ == b.left_; }

    private:
        friend class WordList;
        const_iterator(std::string_view rest, std::size_t left) : rest_(rest), left_(left) {}
        std::string_view rest_;  // the words from this one on
        std::size_t left_ = 0;   // how many they are
    };
    using iterator = const_iterator;
    using value_type = std::string_view;

    WordList() = default;
    WordList(std::initializer_list<std::string_view> words) {
        for (const std::string_view word : words) push_back(word);
    }

    // `word` holds no space.
    void push_back(std::string_view word) {
        if (count_ > 0) text_ += ' ';
        text_ += word;
        ++count_;
    }
    // The other list's words after these.
    void append(const WordList& other) {
        if (other.count_ == 0) return;
        if (count_ > 0) text_ += ' ';
        text_ += other.text_;
        count_ += other.count_;
    }
    void clear() {
        text_.clear();
        count_ = 0;
    }

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    std::string_view front() const { return *begin(); }
    const_iterator begin() const { return {text_, count_}; }
    const_iterator end() const { return {}; }
    // The words with a space between each two.
    std::string_view text() const { return text_; }

    friend bool operator==(const WordList&, const WordList&) = default;

private:
    std::string text_;
    std::uint32_t count_ = 0;
};

struct ExtAttrs {
    WordList tags;     // without "#", in written order
    WordList classes;  // without "."
    std::map<std::string, std::string> attrs;
    ByteRange group_range;     // the group's own text (for an inline section, the whole section)
    ByteRange consumed_range;  // what applying the group removed from its host

    friend bool operator==(const ExtAttrs&, const ExtAttrs&) = default;
};

// One raw item: a key and an optional value.
using ExtPair = std::pair<std::string, std::optional<std::string>>;

// Items to attributes; start..end becomes both ranges. Unknown bare words are logged and dropped.
ExtAttrs normalize_ext_pairs(const std::vector<ExtPair>& pairs, std::size_t start, std::size_t end);
// The same for items as the group grammar reads them, without owned copies of their texts.
ExtAttrs normalize_ext_items(const std::vector<md_ext_attr::extend_attr::Item>& items, std::size_t start,
                             std::size_t end);
// The same into `out`, an empty ExtAttrs, for a caller that keeps it where it is made.
void normalize_ext_items_into(ExtAttrs& out, const std::vector<md_ext_attr::extend_attr::Item>& items,
                              std::size_t start, std::size_t end);

// A group that was found but not applied.
struct SkippedGroup {
    std::size_t start = 0;
    std::size_t end = 0;
    bool block = false;  // true: a paragraph holding only a group with no block to take it
    friend bool operator==(const SkippedGroup&, const SkippedGroup&) = default;
};

// What the attribute-group pass did.
struct ParseExtReport {
    std::vector<SkippedGroup> skipped;
    std::vector<ByteRange> hidden_ranges;  // removed group-only paragraphs, in removal order
    std::size_t attached = 0;
    std::size_t skipped_count = 0;
};

// What pruning by tags removed.
struct PruneReport {
    std::vector<std::string> matched_tags;
    std::size_t removed_roots = 0;
    std::size_t removed_nodes = 0;
};

}  // namespace md_ast::ext_attrs
