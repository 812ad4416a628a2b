#pragma once
// The note's events after the rewrites, pulled one at a time by the event walk: the
// attribute-group plan (pruning, inline sections, group text cut out), then neighbouring text
// events joined into one run and given the text rewrites, then "==" marks paired.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast_html.hpp"
#include "base/mem/arena.hpp"
#include "base/mem/chunked_store.hpp"
#include "mark_events.hpp"
#include "md_parser/event.hpp"
#include "tag_bits.hpp"
#include "text_transform.hpp"
#include "writer_common.hpp"

namespace vantle_markdown {

// Neighbouring text events joined; the run's text rewritten outside code blocks and outside the
// text of resolved wiki links. The run is held in one event of its own, given from there, or, a
// text alone that stays where it is until the run ends, as that event itself; a text joined or
// rewritten is kept by the runs for as long as they live (the walk), and viewed by it.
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
    // The same of a text event that stays where it is, unchanged but by the runs, until the run
    // ends: a run of it alone is held, and given, as the event itself.
    void hold(md_parser::Event& e) {
        if (holding_) return join(e);
        held_ = &e;
        holding_ = true;
    }
    // Whether a text run is held back, waiting for its end.
    bool holding() const { return holding_; }
    // The run held back, its text rewritten; it stays where it is, nothing held, until the next
    // text is added. Inline: most runs keep their text, and their finish then needs no call of
    // its own, only the rewrite's look.
    md_parser::Event& finish() {
        holding_ = false;
        may_hold_equals_ = true;
        md_parser::Event& run = held_ != nullptr ? *std::exchange(held_, nullptr) : run_;
        if (!in_code_block_ && !in_wiki_link_) {
            const std::string_view text = joining_ ? std::string_view(joined_) : run.text.view();
            const RunRewrite rewrite = rewrite_run(text, rewritten_);
            may_hold_equals_ = rewrite.may_hold_equals;
            if (rewrite.rewritten) {
                own_text(run, rewritten_);
                return run_;
            }
        }
        if (joining_) own_text(run_, joined_);
        return run;
    }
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
    // Texts that lie one after the other where they are borrowed from (most often the source)
    // are joined there, without a copy. Inline: most texts joined are such.
    void join(const md_parser::Event& e) {
        if (held_ != nullptr) take_held();
        run_.range.end = std::max(run_.range.end, e.range.end);
        const std::string_view held = run_.text.view();
        const std::string_view next = e.text.view();
        if (!joining_ && !run_.text.is_owned() && !e.text.is_owned() && held.data() + held.size() == next.data()) {
            run_.text = md_parser::CowStr(std::string_view(held.data(), held.size() + next.size()));
            return;
        }
        join_copied(next);
    }
    // `next` joined to a copy of the run's text.
    [[gnu::noinline]] void join_copied(std::string_view next);
    // The run held as the event it is into its own event, the text moved: a text joins it.
    [[gnu::noinline]] void take_held();
    // The run becomes its own event (made from `run` when that is the event held) with a kept
    // copy of `text` (the joined or rewritten text), nothing joined. Out of line: the finish of a
    // run that keeps its text then needs no frame.
    [[gnu::noinline]] void own_text(const md_parser::Event& run, const std::string& text);
    [[gnu::noinline]] void pass_tag(const md_parser::Event& e);

    const std::vector<std::size_t>& resolved_wiki_links_;
    std::size_t next_wiki_ = 0;
    md_parser::Event run_;
    md_parser::Event* held_ = nullptr;  // the run when it is a text alone held where it is
    std::string joined_;                // the run's text once a second text joined it
    std::string rewritten_;             // the run's text rewritten
    base::mem::Arena kept_texts_;
    bool holding_ = false;
    bool joining_ = false;
    bool may_hold_equals_ = true;
    bool in_code_block_ = false;
    bool in_wiki_link_ = false;
};

// The parser's events kept until the walk, given from the front one at a time. Keeping them
// never moves them; an event stays where it is until the one after it is given. The events given
// are destroyed a stretch at a time, while the walk has them at hand, and each chunk's memory is
// given back once the events of the chunk after it are given.
class EventQueue {
public:
    // Into the queue, each event `next()` gives until it gives null, moved from where it is.
    template <class Next>
    void keep_all(Next&& next) {
        events_.append_each(next);
    }
    // How many events are not yet given.
    std::size_t left() const { return events_.size() - taken(); }
    // Each event not yet given, in order, to `f`: a chunk at a time, each event found by a step
    // from the one before.
    template <class F>
    void for_each(F&& f) {
        const std::size_t size = events_.size();
        for (std::size_t i = taken(); i < size;) {
            const std::size_t end = std::min(size, end_of_chunk_at(i));
            for (md_parser::Event* e = &events_[i]; i < end; ++i) f(*e++);
        }
    }
    // The address of each event not yet given, in order, into `out`, which has room for `left()`
    // of them: a chunk's are one step apart, written without a look at the events.
    void addresses(const md_parser::Event** out) const {
        const std::size_t size = events_.size();
        for (std::size_t i = taken(); i < size;) {
            const std::size_t count = std::min(size, end_of_chunk_at(i)) - i;
            const md_parser::Event* e = &events_[i];
            for (const md_parser::Event* const end = e + count; e != end;) *out++ = e++;
            i += count;
        }
    }
    // The front event inside the stretch being given, without taking it; null at the stretch's
    // end, where `next` moves on to the next one.
    md_parser::Event* front() const { return front_ != stretch_end_ ? front_ : nullptr; }
    // Takes the event `front` gave.
    void skip() { ++front_; }
    // The front event, left to the caller to change or move from until the next call. Inline:
    // inside a stretch, the step is a compare.
    md_parser::Event* next() {
        if (front_ == stretch_end_) [[unlikely]]
            return next_stretch();
        return front_++;
    }

private:
    // How many events were given.
    std::size_t taken() const { return stretch_end_index_ - static_cast<std::size_t>(stretch_end_ - front_); }

    // At the end of a stretch: none left, or the next stretch's first event. A stretch is at
    // most `stretch_size` events of one chunk, up to the last event kept; the events given before
    // the one before it are destroyed, and the chunks wholly below that one given back.
    // Out of line: the step inside a stretch then needs no frame.
    [[gnu::noinline]] md_parser::Event* next_stretch() {
        const std::size_t first = stretch_end_index_;
        if (first == events_.size()) return nullptr;
        if (first > 0) {
            events_.destroy_below(first - 1);
            events_.release_below(first - 1);
        }
        stretch_end_index_ = std::min({events_.size(), end_of_chunk_at(first), first + stretch_size});
        front_ = &events_[first];
        stretch_end_ = front_ + (stretch_end_index_ - first);
        return front_++;
    }

    // The index past the chunk holding index `i`: that chunk starts at first_chunk * (2^c - 1)
    // and holds first_chunk * 2^c events (the store's chunks double in size).
    static std::size_t end_of_chunk_at(std::size_t i) {
        const std::size_t start = (std::bit_floor((i >> first_chunk_shift) + 1) - 1) << first_chunk_shift;
        return 2 * start + first_chunk;
    }

    static constexpr std::size_t first_chunk_shift = 10;
    static constexpr std::size_t first_chunk = std::size_t{1} << first_chunk_shift;
    // Few enough that the events given in a stretch are still in the data cache at its end.
    static constexpr std::size_t stretch_size = 256;
    base::mem::ChunkedStore<md_parser::Event, first_chunk_shift> events_;
    // The stretch being given: its next event, its end and the index of its end.
    md_parser::Event* front_ = nullptr;
    md_parser::Event* stretch_end_ = nullptr;
    std::size_t stretch_end_index_ = 0;
};

// The rewrites of the note's events, without the source they come from. The group rewrite
// gives its events straight to the runs (`put`).
class NoteRewrites : ast_html::EventSink {
public:
    // Whether the attribute-group plan `prep` (none when the note has no groups) changes any
    // event: else the events pass it without a look.
    static bool plan_rewrites(const ast_html::AstHtmlPrep* prep) {
        return prep != nullptr &&
               !(prep->pruned_ranges.empty() && prep->span_plans.empty() && prep->cut_ranges.empty());
    }

protected:
    // `prep`: the attribute-group plan, or none when the note has no groups.
    NoteRewrites(std::string_view text, const ast_html::AstHtmlPrep* prep,
                 const std::vector<std::size_t>& resolved_wiki_links);

    // An event of the source through the rewrites: the event to give now, or null when the
    // next is to be taken, or what they queued given (`queued_`). `grouped`: the plan rewrites
    // events (`plan_rewrites`); `in_place`: the source's events stay where they are, unchanged
    // but by the rewrites, until the one after them is given (a text run may be held as it is).
    template <bool grouped, bool in_place>
    md_parser::Event* take(md_parser::Event& e) {
        using md_parser::EventKind;
        if (passes_all<grouped>(e)) return &e;
        if constexpr (grouped) {
            if (!groups_->passes(e)) {
                through_groups(std::move(e));
                return nullptr;
            }
        }
        if (e.kind == EventKind::Text) {
            if constexpr (in_place) {
                runs_.hold(e);
            } else {
                runs_.add(std::move(e));
            }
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
    // events are at their end). Inline: most are given from `ready_`, at a compare.
    md_parser::Event* next_queued() {
        if (ready_pos_ < ready_.size()) return &ready_[ready_pos_++];
        return next_after_ready();
    }
    // The same once `ready_` is given: it is emptied for the next events.
    [[gnu::noinline]] md_parser::Event* next_after_ready();
    // What the rewrites hold back once the source is at its end, queued, and the first of it.
    [[gnu::noinline]] md_parser::Event* at_end();

    // Starts and ends of the tags the runs and the marks look at; the group plan changes no start
    // or end but by pruning.
    static constexpr std::uint32_t noted_tags =
        tag_bit(md_parser::TagKind::CodeBlock) | tag_bit(md_parser::TagKind::Link);
    // Whether `e` passes every rewrite as it is, told at one look, as most starts and ends do: its
    // tag is none they look at, no run is held back, no mark is open and the plan prunes nothing.
    // (Else `take` asks each rewrite in turn.)
    template <bool grouped>
    bool passes_all(const md_parser::Event& e) const {
        return e.kind <= md_parser::EventKind::End && (tag_bit(e.tag.kind) & noted_tags) == 0 && !runs_.holding() &&
               !marks_.holds_open_mark() && (!grouped || !prunes_);
    }

    // Whether `ready_` or `after_ready_` holds an event to give, or the source is at its end.
    bool queued_ = false;
    bool finished_ = false;

private:
    // The run ended by `e`, which the runs have not yet taken note of, and `e` after it: the
    // run when it is given at once, else null. Inline: the walk's loop, which ends most runs,
    // then makes no call and no frame for it.
    md_parser::Event* after_run(md_parser::Event& e);
    // An event the group rewrite changes or takes, through it, the runs and the marks.
    [[gnu::noinline]] void through_groups(md_parser::Event&& e);
    // An event of the group rewrite through the runs and the marks, into `ready_`.
    void put(md_parser::Event&& e) override;
    // `e` into `ready_`: as it is when the marks pass it (`passes_marks`, which has taken note of
    // it), else through them.
    void ready(md_parser::Event& e, bool passes_marks);
    // Whether the marks pass the run just finished as it is (taking note of it): a run its
    // rewrite found without "=" is told without a look at its text.
    bool marks_pass_run(const md_parser::Event& run) {
        return runs_.may_hold_equals() ? marks_.passes(run) : marks_.passes_text_without_equals();
    }

    std::optional<ast_html::EventRewriter> groups_;
    bool prunes_ = false;  // the plan prunes a range
    TextRuns runs_;
    mark_events::MarkRewriter marks_;
    std::vector<md_parser::Event> ready_;
    std::size_t ready_pos_ = 0;
    // An event of the source given as it is once `ready_` is given.
    md_parser::Event* after_ready_ = nullptr;
};

// Events the marks pass on unchanged are given from where they are: the run from its own
// event, the event itself where it was made (its tag's payload goes back to the parser).
inline md_parser::Event* NoteRewrites::after_run(md_parser::Event& e) {
    md_parser::Event* run = &runs_.finish();
    runs_.pass(e);
    if (!marks_pass_run(*run)) {
        marks_.push(std::move(*run), ready_);
        run = nullptr;
    }
    if (marks_.passes(e)) {
        after_ready_ = &e;
    } else {
        marks_.push(std::move(e), ready_);
    }
    queued_ = after_ready_ != nullptr || !ready_.empty();
    return run;
}

// The rewritten events of `Source`, whose `next` is called directly and so inlined into this
// one's; once it gives the end (null), it is not asked again. `grouped`: the plan rewrites
// events (`plan_rewrites`).
template <class Source, bool grouped>
class NoteEvents final : public writer::EventSource, NoteRewrites {
public:
    // `events`: the parser's events after the link step, kept or as they are made, copied (a
    // source is a handle on the place they are taken from: reached with one load fewer at each
    // event); `prep`: the attribute-group plan, or none when the note has no groups.
    NoteEvents(std::string_view text, const Source& events, const ast_html::AstHtmlPrep* prep,
               const std::vector<std::size_t>& resolved_wiki_links)
        : NoteRewrites(text, prep, resolved_wiki_links), events_(events) {}

    // A source that shows its front event before the link step (`passing`) gives those that pass
    // every rewrite as they are without the loop's call and the registers it saves.
    md_parser::Event* next() override {
        if (queued_) {
            if (md_parser::Event* e = after_run_alone()) return e;
            if (md_parser::Event* e = next_queued()) return e;
            if (finished_) return nullptr;
        }
        if constexpr (requires { events_.passing(); }) {
            if (md_parser::Event* e = events_.passing(); e != nullptr && passes_all<grouped>(*e)) {
                events_.skip();
                return e;
            }
        }
        return pulled();
    }

private:
    // The next event given from those of the source. Out of line: an event given from the
    // queue then needs none of the registers this saves.
    [[gnu::noinline]] md_parser::Event* pulled() {
        while (md_parser::Event* taken = events_.next()) {
            if (md_parser::Event* given = take<grouped, requires { Source::stays_in_place; }>(*taken)) return given;
            if (queued_) return next_queued();
        }
        return at_end();
    }

    Source events_;
};

// `walk(events)` with the note's rewritten events of `source` (see `NoteEvents`): whether the
// plan rewrites any event is asked once here, not at each event.
template <class Source, class Walk>
auto walk_note_events(std::string_view text, Source& source, const ast_html::AstHtmlPrep* prep,
                      const std::vector<std::size_t>& resolved_wiki_links, Walk&& walk) {
    if (NoteRewrites::plan_rewrites(prep)) {
        NoteEvents<Source, true> events(text, source, prep, resolved_wiki_links);
        return walk(events);
    }
    NoteEvents<Source, false> events(text, source, prep, resolved_wiki_links);
    return walk(events);
}

}  // namespace vantle_markdown
