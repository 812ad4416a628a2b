/*
 * Joins neighbouring texts into runs and takes finished events through the mark rewrite into
 * ready_, from where they are given by pointer. A run ends at the next event that is not text, or
 * at the end of the source. Events from the group rewrite come in through put.
 */
#include "note_events.hpp"

#include <utility>

namespace vantle_markdown {

using md_parser::CowStr;
using md_parser::Event;
using md_parser::EventKind;
using md_parser::TagKind;

void TextRuns::join_copied(std::string_view next) {
    if (!joining_) {
        joined_.assign(run_.text.view());
        joining_ = true;
    }
    joined_ += next;
}

void TextRuns::pass_tag(const Event& e) {
    if (e.is_start(TagKind::CodeBlock)) {
        in_code_block_ = true;
    } else if (e.is_end(TagKind::CodeBlock)) {
        in_code_block_ = false;
    } else if (e.is_start(TagKind::Link)) {
        // Recorded starts and link events both come in document order, so one index moving forward
        // is enough; starts that no link event matched are skipped.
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

void TextRuns::take_held() {
    run_.kind = EventKind::Text;
    run_.range = held_->range;
    run_.text = std::move(held_->text);
    held_ = nullptr;
}

void TextRuns::own_text(const Event& run, const std::string& text) {
    if (&run != &run_) {
        run_.kind = EventKind::Text;
        run_.range = run.range;
    }
    // The copy is needed because joined_ and rewritten_ are reused by later runs.
    run_.text = CowStr(kept_texts_.keep(text));
    joining_ = false;
}

NoteRewrites::NoteRewrites(std::string_view text, const ast_html::AstHtmlPrep* prep,
                           const std::vector<std::size_t>& resolved_wiki_links)
    : runs_(resolved_wiki_links), marks_(text) {
    if (plan_rewrites(prep)) {
        groups_.emplace(text, *prep);
        prunes_ = !prep->pruned_ranges.empty();
    }
}

void NoteRewrites::put(Event&& e) {
    if (e.kind == EventKind::Text) {
        runs_.add(std::move(e));
        return;
    }
    if (runs_.holding()) {
        // Finished before runs_.pass sees the event, since pass changes the code block and link
        // flags that finish reads.
        Event& run = runs_.finish();
        ready(run, marks_pass_run(run));
    }
    runs_.pass(e);
    ready(e, marks_.passes(e));
}

void NoteRewrites::ready(Event& e, bool passes_marks) {
    if (passes_marks) {
        ready_.push_back(std::move(e));
    } else {
        marks_.push(std::move(e), ready_);
    }
}

Event* NoteRewrites::next_after_ready() {
    // Pointers given earlier lead into ready_, so it is emptied only when the next event is asked
    // for.
    ready_.clear();
    ready_pos_ = 0;
    if (Event* after_ready = std::exchange(after_ready_, nullptr)) {
        queued_ = finished_;
        return after_ready;
    }
    if (!finished_) queued_ = false;
    return nullptr;
}

Event* NoteRewrites::at_end() {
    finished_ = true;
    queued_ = true;
    // The last run goes in before marks_.finish, so that it can still close an open mark or be
    // given back with it.
    if (runs_.holding()) marks_.push(std::move(runs_.finish()), ready_);
    marks_.finish(ready_);
    return next_queued();
}

void NoteRewrites::through_groups(Event&& e) {
    groups_->push_near(std::move(e), *this);
    queued_ = !ready_.empty();
}

}  // namespace vantle_markdown
