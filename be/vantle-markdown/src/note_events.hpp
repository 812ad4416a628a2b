#pragma once
// The note's events after the rewrites, pulled one at a time by the event walk: the
// attribute-group plan (pruning, inline sections, group text cut out), then neighbouring text
// events joined into one run and given the text rewrites, then "==" marks paired.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "ast_html.hpp"
#include "base/mem/chunked_store.hpp"
#include "mark_events.hpp"
#include "md_parser/event.hpp"
#include "writer_common.hpp"

namespace vantle_markdown {

// Neighbouring text events joined; the run's text rewritten outside code blocks and outside the
// text of resolved wiki links. The run is held in one event of its own, given from there.
class TextRuns {
public:
    // `resolved_wiki_links`: the source starts of the resolved wiki links, in document order;
    // it may grow while the runs are made, ahead of the events given to them.
    explicit TextRuns(const std::vector<std::size_t>& resolved_wiki_links)
        : resolved_wiki_links_(resolved_wiki_links) {}
    // A text event, held back or joined to the run held back.
    void add(md_parser::Event&& e) {
        if (holding_) return join(e);
        run_.kind = md_parser::EventKind::Text;
        run_.range = e.range;
        run_.text = std::move(e.text);
        holding_ = true;
    }
    // Whether a text run is held back, waiting for its end.
    bool holding() const { return holding_; }
    // The run held back, its text rewritten; it stays where it is, nothing held, until the next
    // text is added.
    md_parser::Event& finish();
    // False when the run last finished holds no "=", as its rewrite found.
    bool may_hold_equals() const { return may_hold_equals_; }
    // Takes note of an event other than text, once the run before it is finished: only code
    // blocks and links concern the runs.
    void pass(const md_parser::Event& e) {
        using md_parser::EventKind;
        using md_parser::TagKind;
        if ((e.kind == EventKind::Start || e.kind == EventKind::End) &&
            (e.tag.kind == TagKind::CodeBlock || e.tag.kind == TagKind::Link))
            pass_tag(e);
    }

private:
    [[gnu::noinline]] void join(const md_parser::Event& e);
    [[gnu::noinline]] void pass_tag(const md_parser::Event& e);

    const std::vector<std::size_t>& resolved_wiki_links_;
    std::size_t next_wiki_ = 0;
    md_parser::Event run_;
    std::string joined_;     // the run's text once a second text joined it
    std::string rewritten_;  // the run's text rewritten
    bool holding_ = false;
    bool joining_ = false;
    bool may_hold_equals_ = true;
    bool in_code_block_ = false;
    bool in_wiki_link_ = false;
};

// The parser's events kept until the walk, given from the front one at a time. Keeping them
// never moves them, and each chunk's memory is given back once its events are given.
class EventQueue {
public:
    void push_back(md_parser::Event&& e) { events_.push_back(std::move(e)); }
    // Each event not yet given, in order, to `f`.
    template <class F>
    void for_each(F&& f) {
        for (std::size_t i = taken_; i < events_.size(); ++i) f(events_[i]);
    }
    // The front event, left to the caller to change or move from until the next call.
    md_parser::Event* next() {
        if (taken_ == events_.size()) return nullptr;
        if (front_ == chunk_end_) enter_chunk();
        ++taken_;
        return front_++;
    }

private:
    // At the first event of a chunk: the chunks wholly below it given back, and the front walked
    // through the chunk's events without looking each one up. A chunk starting at index i holds
    // i + first_chunk events (the store's chunks double in size). Out of line: the step to the
    // next event then needs no frame.
    [[gnu::noinline]] void enter_chunk() {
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

// The rewrites of the note's events, without the source they come from.
class NoteRewrites {
protected:
    // `prep`: the attribute-group plan, or none when the note has no groups.
    NoteRewrites(std::string_view text, const ast_html::AstHtmlPrep* prep,
                 const std::vector<std::size_t>& resolved_wiki_links);

    // An event of the source through the rewrites: the event to give now, or null when the
    // next is to be taken, or what they queued given (`queued_`).
    md_parser::Event* take(md_parser::Event& e) {
        using md_parser::EventKind;
        if (groups_ && !groups_->passes(e)) {
            through_groups(std::move(e));
            return nullptr;
        }
        if (e.kind == EventKind::Text) {
            runs_.add(std::move(e));
            return nullptr;
        }
        // The text run it ends goes first.
        if (runs_.holding()) return after_run(e);
        runs_.pass(e);
        if (marks_.passes(e)) return &e;
        marks_.push(std::move(e), ready_);
        queued_ = !ready_.empty();
        return nullptr;
    }
    // The event a text run was given before, when nothing else is queued ahead of it, as
    // `next_queued` gives it; else null. Inline: it follows most runs.
    md_parser::Event* after_run_alone() {
        if (after_ready_ == nullptr || !ready_.empty()) return nullptr;
        queued_ = finished_;
        return std::exchange(after_ready_, nullptr);
    }
    // The next event queued, or null when none is left (then `queued_` is false unless the
    // events are at their end).
    [[gnu::noinline]] md_parser::Event* next_queued();
    // What the rewrites hold back once the source is at its end, queued, and the first of it.
    [[gnu::noinline]] md_parser::Event* at_end();

    // Whether `ready_` or `after_ready_` holds an event to give, or the source is at its end.
    bool queued_ = false;
    bool finished_ = false;

private:
    // The run ended by `e`, which the runs have not yet taken note of, and `e` after it: the
    // run when it is given at once, else null.
    [[gnu::noinline]] md_parser::Event* after_run(md_parser::Event& e);
    // An event the group rewrite changes or takes, through it, the runs and the marks.
    [[gnu::noinline]] void through_groups(md_parser::Event&& e);
    // An event of the group rewrite through the runs and the marks, into `ready_`.
    void through_runs(md_parser::Event&& e);

    std::optional<ast_html::EventRewriter> groups_;
    TextRuns runs_;
    mark_events::MarkRewriter marks_;
    std::vector<md_parser::Event> grouped_, ready_;
    std::size_t ready_pos_ = 0;
    // An event of the source given as it is once `ready_` is given.
    md_parser::Event* after_ready_ = nullptr;
};

// The rewritten events of `Source`, whose `next` is called directly: a final class's is then
// inlined into this one's.
template <class Source>
class NoteEvents final : public writer::EventSource, NoteRewrites {
public:
    // `events`: the parser's events after the link step, kept or as they are made; `prep`: the
    // attribute-group plan, or none when the note has no groups.
    NoteEvents(std::string_view text, Source& events, const ast_html::AstHtmlPrep* prep,
               const std::vector<std::size_t>& resolved_wiki_links)
        : NoteRewrites(text, prep, resolved_wiki_links), events_(events) {}

    md_parser::Event* next() override {
        if (queued_) {
            if (md_parser::Event* e = after_run_alone()) return e;
            if (md_parser::Event* e = next_queued()) return e;
            if (finished_) return nullptr;
        }
        return pulled();
    }

private:
    // The next event given from those of the source. Out of line: an event given from the
    // queue then needs none of the registers this saves.
    [[gnu::noinline]] md_parser::Event* pulled() {
        while (md_parser::Event* taken = events_.next()) {
            if (md_parser::Event* given = take(*taken)) return given;
            if (queued_) return next_queued();
        }
        return at_end();
    }

    Source& events_;
};

}  // namespace vantle_markdown
