#pragma once
// The event parser: the block pass runs when the parser is made (so the reference
// definitions are known at once); inline events are produced as the caller pulls them.

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "md_parser/cow_str.hpp"
#include "md_parser/event.hpp"
#include "md_parser/options.hpp"

namespace md_parser {

// A reference-style link whose label has no definition.
struct BrokenLink {
    Range range;                 // the whole link text and label
    LinkType link_type;          // ReferenceUnknown, CollapsedUnknown or ShortcutUnknown
    std::string_view reference;  // the label as written
};

// Answers a destination and a title for a broken link, or nothing to leave it as text.
using BrokenLinkCallback = std::function<std::optional<std::pair<CowStr, CowStr>>(const BrokenLink&)>;

class Parser {
public:
    // `text` must outlive the parser and every event taken from it. A text of 4 GiB or more is
    // given as one code block of the text as written: the block pass reads shorter texts only.
    // The rows of the text's tables hold at most 65,536 cells and one more per byte of the text
    // (a short row is filled up with empty cells): the row that finds no room ends its table.
    explicit Parser(std::string_view text, Options options = Options(), BrokenLinkCallback broken_link = {});
    Parser(Parser&&) noexcept;
    Parser& operator=(Parser&&) noexcept;
    ~Parser();

    // The next event, or null at the end. The event belongs to the parser and lasts until the
    // next call; its members may be moved out.
    Event* next_event();
    // The next event as a value of its own, or nothing at the end.
    std::optional<Event> next();
    // Starts the events over from the first, without a second block pass: a caller that
    // finds, partway through, that it needs them all again asks for them once more. Events
    // taken before are no longer valid.
    void rewind();
    // The events taken from now on borrow their tags' payloads from the parser instead of each
    // owning one: for a caller that keeps the events, each payload then costs no allocation. The
    // events moved from them must end before the parser; copies own their payloads.
    void lend_payloads();

    // Every link reference definition, in document order (first definition of a label wins).
    const std::vector<ReferenceDefinition>& reference_definitions() const noexcept;
    // The definition of `label` as written in the source (matched as CommonMark matches labels), or null.
    const ReferenceDefinition* find_reference(std::string_view label) const;

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Event;
        using difference_type = std::ptrdiff_t;
        using pointer = Event*;
        using reference = Event&;

        iterator() = default;
        explicit iterator(Parser* parser) : parser_(parser) { ++*this; }
        Event& operator*() { return *current_; }
        Event* operator->() { return &*current_; }
        iterator& operator++() {
            current_ = parser_->next();
            if (!current_) parser_ = nullptr;
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator& a, const iterator& b) { return a.parser_ == b.parser_; }

    private:
        Parser* parser_ = nullptr;
        std::optional<Event> current_;
    };

    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// All events of `text` at once.
std::vector<Event> parse_all(std::string_view text, Options options = Options());

}  // namespace md_parser
