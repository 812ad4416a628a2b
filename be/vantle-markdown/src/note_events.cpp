#include "note_events.hpp"

#include <utility>

#include "text_transform.hpp"

namespace vantle_markdown {

using md_parser::CowStr;
using md_parser::Event;
using md_parser::EventKind;
using md_parser::TagKind;

void TextRuns::add(Event&& e) {
    if (!holding_) {
        run_.kind = EventKind::Text;
        run_.range = e.range;
        run_.text = std::move(e.text);
        holding_ = true;
        return;
    }
    if (!joining_) {
        joined_.assign(run_.text.view());
        joining_ = true;
    }
    joined_ += e.text.view();
    run_.range.end = std::max(run_.range.end, e.range.end);
}

void TextRuns::pass(const Event& e) {
    if (e.is_start(TagKind::CodeBlock)) {
        in_code_block_ = true;
    } else if (e.is_end(TagKind::CodeBlock)) {
        in_code_block_ = false;
    } else if (e.is_start(TagKind::Link)) {
        while (next_wiki_ < resolved_wiki_links_.size() && resolved_wiki_links_[next_wiki_] < e.range.start)
            ++next_wiki_;
        if (next_wiki_ < resolved_wiki_links_.size() && resolved_wiki_links_[next_wiki_] == e.range.start) {
            in_wiki_link_ = true;
            ++next_wiki_;
        }
    } else if (e.is_end(TagKind::Link)) {
        in_wiki_link_ = false;
    }
}

Event& TextRuns::finish() {
    holding_ = false;
    const std::string_view text = joining_ ? std::string_view(joined_) : run_.text.view();
    std::optional<std::string> rewritten;
    if (!in_code_block_ && !in_wiki_link_) rewritten = rewritten_text(text);
    if (rewritten) {
        run_.text = CowStr::owned(*rewritten);
    } else if (joining_) {
        run_.text = CowStr::owned(joined_);
    }
    joining_ = false;
    return run_;
}

NoteEvents::NoteEvents(std::string_view text, writer::EventSource& events, const ast_html::AstHtmlPrep* prep,
                       const std::vector<std::size_t>& resolved_wiki_links)
    : events_(events), runs_(resolved_wiki_links), marks_(text) {
    const bool plan =
        prep != nullptr && !(prep->pruned_ranges.empty() && prep->span_plans.empty() && prep->cut_ranges.empty());
    if (plan) groups_.emplace(text, *prep);
}

void NoteEvents::through_runs(Event&& e) {
    if (e.kind == EventKind::Text) {
        runs_.add(std::move(e));
        return;
    }
    if (runs_.holding()) marks_.push(std::move(runs_.finish()), ready_);
    runs_.pass(e);
    marks_.push(std::move(e), ready_);
}

Event* NoteEvents::next() {
    while (true) {
        if (ready_pos_ < ready_.size()) return &ready_[ready_pos_++];
        if (Event* after_ready = std::exchange(after_ready_, nullptr)) return after_ready;
        if (!ready_.empty()) {
            ready_.clear();
            ready_pos_ = 0;
        }
        if (finished_) return nullptr;
        Event* taken = events_.next();
        if (taken == nullptr) {
            finished_ = true;
            if (runs_.holding()) marks_.push(std::move(runs_.finish()), ready_);
            marks_.finish(ready_);
            continue;
        }
        Event& e = *taken;
        if (groups_ && (e.kind == EventKind::Text || !groups_->passes(e))) {
            grouped_.clear();
            groups_->push(std::move(e), grouped_);
            for (Event& g : grouped_) through_runs(std::move(g));
            continue;
        }
        if (e.kind == EventKind::Text) {
            runs_.add(std::move(e));
            continue;
        }
        // The text run it ends goes first. Events the marks pass on unchanged are given from
        // where they are: the run from its own event, the event itself where it was made (its
        // tag's payload goes back to the parser).
        Event* run = runs_.holding() ? &runs_.finish() : nullptr;
        runs_.pass(e);
        if (run != nullptr && !marks_.passes(*run)) {
            marks_.push(std::move(*run), ready_);
            run = nullptr;
        }
        if (marks_.passes(e)) {
            if (run == nullptr && ready_.empty()) return &e;
            after_ready_ = &e;
        } else {
            marks_.push(std::move(e), ready_);
        }
        if (run != nullptr) return run;
    }
}

}  // namespace vantle_markdown
