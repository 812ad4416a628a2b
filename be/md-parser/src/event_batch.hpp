#pragma once
// The events of one batch of the walk, made in place one after the other. A cleared batch keeps
// its events made: the next ones are written over them instead of being made and destroyed. An
// event past the batch's end holds no tag payload (clear() takes them back), so writing one over
// needs no test for a payload to free.

#include <cstddef>
#include <vector>

#include "md_parser/event.hpp"
#include "payload_pool.hpp"

namespace md_parser::detail {

class EventBatch {
public:
    // Room for the events of most batches, taken at once instead of growing to it.
    EventBatch() { events_.reserve(16); }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    Event& operator[](std::size_t i) noexcept { return events_[i]; }
    Event& back() noexcept { return events_[size_ - 1]; }
    // The last event, as push() made it, is taken off.
    void pop_back() noexcept { --size_; }

    // An event of `kind` over `range` at the end, its other members default, written over a
    // cleared one where the batch has one.
    Event& push(EventKind kind = EventKind::Text, Range range = Range{}) {
        if (size_ == made_) [[unlikely]]
            return grow(kind, range);
        Event& ev = events_[size_++];
        ev.kind = kind;
        ev.checked = false;
        ev.range = range;
        ev.tag.reset_fields();
        ev.text = CowStr();
        return ev;
    }

    // Empties the batch; the payloads of its tags go back to `payloads`. Most batches were given
    // none since the last clearing: their events are not looked at.
    void clear(PayloadPool& payloads) noexcept {
        if (payloads.given() != given_when_cleared_) {
            for (std::size_t i = 0; i < size_; ++i) payloads.recycle(events_[i].tag);
            given_when_cleared_ = payloads.given();
        }
        size_ = 0;
    }

private:
    [[gnu::noinline]] Event& grow(EventKind kind, Range range) {
        ++size_;
        Event& ev = events_.emplace_back();
        made_ = events_.size();
        ev.kind = kind;
        ev.range = range;
        return ev;
    }

    // Every event is made; the first size_ are the batch's.
    std::vector<Event> events_;
    std::size_t made_ = 0;  // events_.size(), kept to spare the division
    std::size_t size_ = 0;
    std::size_t given_when_cleared_ = 0;  // payloads.given() at the last clearing
};

}  // namespace md_parser::detail
