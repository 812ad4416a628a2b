#include "note_events.hpp"

#include <utility>

#include "text_transform.hpp"

namespace vantle_markdown {

using md_parser::CowStr;
using md_parser::Event;
using md_parser::EventKind;
using md_parser::TagKind;

void TextRuns::push(Event&& e, std::vector<Event>& out) {
    if (e.kind == EventKind::Text) {
        if (!run_) {
            run_ = std::move(e);
            return;
        }
        if (!joining_) {
            joined_.assign(run_->text.view());
            joining_ = true;
        }
        joined_ += e.text.view();
        run_->range.end = std::max(run_->range.end, e.range.end);
        return;
    }
    flush(out);
    pass(e);
    out.push_back(std::move(e));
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

void TextRuns::finish(std::vector<Event>& out) { flush(out); }

void TextRuns::flush(std::vector<Event>& out) {
    if (!run_) return;
    Event& e = out.emplace_back(std::move(*run_));
    run_.reset();
    const std::string_view text = joining_ ? std::string_view(joined_) : e.text.view();
    std::optional<std::string> rewritten;
    if (!in_code_block_ && !in_wiki_link_) rewritten = rewritten_text(text);
    if (rewritten) {
        e.text = CowStr::owned(*rewritten);
    } else if (joining_) {
        e.text = CowStr::owned(joined_);
    }
    joining_ = false;
}

NoteEvents::NoteEvents(std::string_view text, writer::EventSource& events, const ast_html::AstHtmlPrep* prep,
                       const std::vector<std::size_t>& resolved_wiki_links)
    : events_(events), runs_(resolved_wiki_links), marks_(text) {
    const bool plan =
        prep != nullptr && !(prep->pruned_ranges.empty() && prep->span_plans.empty() && prep->cut_ranges.empty());
    if (plan) groups_.emplace(text, *prep);
}

void NoteEvents::through_runs(Event&& e) {
    joined_.clear();
    runs_.push(std::move(e), joined_);
    through_marks();
}

void NoteEvents::through_marks() {
    // The events that the marks pass on unchanged are given from where the runs put them.
    std::size_t passed = 0;
    while (passed < joined_.size() && marks_.passes(joined_[passed])) ++passed;
    if (passed == joined_.size() && ready_.empty()) {
        ready_.swap(joined_);
        return;
    }
    for (std::size_t i = 0; i < passed; ++i) ready_.push_back(std::move(joined_[i]));
    for (std::size_t i = passed; i < joined_.size(); ++i) marks_.push(std::move(joined_[i]), ready_);
}

Event* NoteEvents::next() {
    while (ready_pos_ == ready_.size()) {
        if (Event* after_ready = std::exchange(after_ready_, nullptr)) return after_ready;
        ready_.clear();
        ready_pos_ = 0;
        if (Event* taken = events_.next()) {
            Event& e = *taken;
            const bool passes_groups = e.kind != EventKind::Text && (!groups_ || groups_->passes(e));
            if (passes_groups) {
                // The text run it ends goes first; the event itself stays where it was made
                // (its tag's payload goes back to the parser) when the marks pass it on.
                if (runs_.holding()) {
                    joined_.clear();
                    runs_.finish(joined_);
                    through_marks();
                }
                if (marks_.passes(e)) {
                    runs_.pass(e);
                    if (ready_.empty()) return &e;
                    after_ready_ = &e;
                    continue;
                }
            }
            if (groups_ && !passes_groups) {
                grouped_.clear();
                groups_->push(std::move(e), grouped_);
                for (Event& g : grouped_) through_runs(std::move(g));
            } else {
                through_runs(std::move(e));
            }
        } else if (!finished_) {
            finished_ = true;
            joined_.clear();
            runs_.finish(joined_);
            for (Event& j : joined_) marks_.push(std::move(j), ready_);
            marks_.finish(ready_);
        } else {
            return nullptr;
        }
    }
    return &ready_[ready_pos_++];
}

}  // namespace vantle_markdown
