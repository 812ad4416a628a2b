#pragma once
// The note's events after the rewrites, pulled one at a time by the event walk: the
// attribute-group plan (pruning, inline sections, group text cut out), then neighbouring text
// events joined into one run and given the text rewrites, then "==" marks paired.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ast_html.hpp"
#include "base/mem/chunked_store.hpp"
#include "mark_events.hpp"
#include "md_parser/event.hpp"
#include "writer_common.hpp"

namespace vantle_markdown {

// Neighbouring text events joined; the run's text rewritten outside code blocks and outside the
// text of resolved wiki links.
class TextRuns {
public:
    // `resolved_wiki_links`: the source starts of the resolved wiki links, in document order;
    // it may grow while the runs are made, ahead of the events given to them.
    explicit TextRuns(const std::vector<std::size_t>& resolved_wiki_links)
        : resolved_wiki_links_(resolved_wiki_links) {}
    void push(md_parser::Event&& e, std::vector<md_parser::Event>& out);
    void finish(std::vector<md_parser::Event>& out);
    // Whether a text run is held back, waiting for its end.
    bool holding() const { return run_.has_value(); }
    // What push does for an event other than text while nothing is held back, without taking it.
    void pass(const md_parser::Event& e);

private:
    void flush(std::vector<md_parser::Event>& out);

    const std::vector<std::size_t>& resolved_wiki_links_;
    std::size_t next_wiki_ = 0;
    std::optional<md_parser::Event> run_;
    std::string joined_;  // the run's text once a second piece joined it
    bool joining_ = false;
    bool in_code_block_ = false;
    bool in_wiki_link_ = false;
};

// The parser's events kept until the walk, given from the front one at a time. Keeping them
// never moves them, and each chunk's memory is given back once its events are given.
class EventQueue final : public writer::EventSource {
public:
    void push_back(md_parser::Event&& e) { events_.push_back(std::move(e)); }
    // Each event not yet given, in order, to `f`.
    template <class F>
    void for_each(F&& f) {
        for (std::size_t i = taken_; i < events_.size(); ++i) f(events_[i]);
    }
    // The front event, left to the caller to change or move from until the next call.
    md_parser::Event* next() override {
        if (taken_ == events_.size()) return nullptr;
        if (front_ == chunk_end_) enter_chunk();
        ++taken_;
        return front_++;
    }

private:
    // At the first event of a chunk: the chunks wholly below it given back, and the front walked
    // through the chunk's events without looking each one up. A chunk starting at index i holds
    // i + first_chunk events (the store's chunks double in size).
    void enter_chunk() {
        events_.release_below(taken_);
        front_ = &events_[taken_];
        chunk_end_ = front_ + (taken_ + first_chunk);
    }

    static constexpr std::size_t first_chunk_shift = 10;
    static constexpr std::size_t first_chunk = std::size_t{1} << first_chunk_shift;
    base::mem::ChunkedStore<md_parser::Event, first_chunk_shift> events_;
    std::size_t taken_ = 0;
    md_parser::Event* front_ = nullptr;
    md_parser::Event* chunk_end_ = nullptr;
};

class NoteEvents final : public writer::EventSource {
public:
    // `events`: the parser's events after the link step, kept or as they are made; `prep`: the
    // attribute-group plan, or none when the note has no groups.
    NoteEvents(std::string_view text, writer::EventSource& events, const ast_html::AstHtmlPrep* prep,
               const std::vector<std::size_t>& resolved_wiki_links);
    md_parser::Event* next() override;

private:
    void through_runs(md_parser::Event&& e);
    // `joined_` through the mark pairing, into `ready_`.
    void through_marks();

    writer::EventSource& events_;
    std::optional<ast_html::EventRewriter> groups_;
    TextRuns runs_;
    mark_events::MarkRewriter marks_;
    std::vector<md_parser::Event> grouped_, joined_, ready_;
    std::size_t ready_pos_ = 0;
    // An event of the source given as it is once `ready_` is given.
    md_parser::Event* after_ready_ = nullptr;
    bool finished_ = false;
};

}  // namespace vantle_markdown
